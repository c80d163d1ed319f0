cmake_minimum_required(VERSION 3.20)
# cmake -DKELV_ROOT=<tree> [-DKELV_LINKS=<file>] -P check_layers.cmake: fails, naming
# each line, when a source of the settings core includes a header of a layer above it, a
# source of graphics/render a private header of graphics/device, a source of
# graphics/device a header of graphics/render, a source of printmgmt/snmp one of
# printmgmt/snmpv3, or a source of the dialog framework (ui/framework) one of the pages
# built on it (ui/sheets, ui/fax): in quotes or angle brackets, by its path or by its
# bare name. With KELV_LINKS (the library links the configuration wrote) it also fails
# when a library links a library of a layer above its own, or the dialog framework one
# of those pages.
if(NOT KELV_ROOT)
  message(FATAL_ERROR "KELV_ROOT not given")
endif()

# What the layers above the settings core export, by the first part of the include
# path ("framework/...", "ui/...", "graphics/...", "device/..."), and their own folders.
set(upper ui graphics tools printmgmt settingsaccess)
set(forbidden_prefixes ${upper})
foreach(layer ${upper})
  file(GLOB exported LIST_DIRECTORIES true ${KELV_ROOT}/${layer}/include/* ${KELV_ROOT}/${layer}/*/include/*)
  foreach(dir ${exported})
    if(IS_DIRECTORY ${dir})
      get_filename_component(name ${dir} NAME)
      list(APPEND forbidden_prefixes ${name})
    endif()
  endforeach()
endforeach()
# The device side's headers are included by topic: "device/korva/...".
list(APPEND forbidden_prefixes device)
list(REMOVE_DUPLICATES forbidden_prefixes)
list(REMOVE_ITEM forbidden_prefixes settings platform win testing)

# The device side's private headers: what only its own files share (`*_internal.h`) and
# its test support, which the drawing side's tests may use but never its library.
set(device_private_pattern "(_internal|_test_support|_fixture)\\.h$")
file(GLOB_RECURSE device_private_names RELATIVE ${KELV_ROOT}/graphics/device ${KELV_ROOT}/graphics/device/*.h)
list(FILTER device_private_names INCLUDE REGEX "${device_private_pattern}")
list(TRANSFORM device_private_names REPLACE ".*/" "")
# The drawing side's headers ("graphics/name.h"), which the device side never includes.
file(GLOB render_headers RELATIVE ${KELV_ROOT}/graphics/render/include/graphics
     ${KELV_ROOT}/graphics/render/include/graphics/*.h)

# The names of the headers of the layers above the settings core: a bare "name.h"
# reaches one of them through an include folder the target was given.
set(upper_header_names "")
foreach(layer ${upper})
  file(GLOB_RECURSE headers ${KELV_ROOT}/${layer}/*.h)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    list(APPEND upper_header_names ${name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES upper_header_names)

set(faults "")

# The included paths of `file`, in quotes or angle brackets, as `includes`.
macro(read_includes file)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(includes "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" path "${line}")
    list(APPEND includes "${path}")
  endforeach()
endmacro()

# True in `var` when `path` is a bare name of a header beside `file` (found without an
# include folder).
macro(beside file path var)
  get_filename_component(folder ${file} DIRECTORY)
  if(NOT "${path}" MATCHES "/" AND EXISTS ${folder}/${path})
    set(${var} TRUE)
  else()
    set(${var} FALSE)
  endif()
endmacro()

file(GLOB_RECURSE settings_files ${KELV_ROOT}/settings/*.h ${KELV_ROOT}/settings/*.cpp ${KELV_ROOT}/settings/*.inc)
foreach(file ${settings_files})
  read_includes(${file})
  foreach(path ${includes})
    string(REGEX REPLACE "/.*" "" first "${path}")
    beside(${file} ${path} own)
    if((path MATCHES "/" AND first IN_LIST forbidden_prefixes) OR path MATCHES "^\\.\\./"
       OR (NOT path MATCHES "/" AND NOT own AND path IN_LIST upper_header_names))
      file(RELATIVE_PATH shown ${KELV_ROOT} ${file})
      list(APPEND faults "${shown}: includes \"${path}\" from a layer above the settings core")
    endif()
  endforeach()
endforeach()

# The drawing side's library sources; its tests may share the device side's test support.
file(GLOB_RECURSE render_files ${KELV_ROOT}/graphics/render/*.h ${KELV_ROOT}/graphics/render/*.cpp)
list(FILTER render_files EXCLUDE REGEX "(_test|_fuzz|_seeds)\\.cpp$")
foreach(file ${render_files})
  read_includes(${file})
  foreach(path ${includes})
    if(path MATCHES "^device/[^/]+/" AND NOT path MATCHES "${device_private_pattern}")
      continue()  # a public header of a device topic
    endif()
    get_filename_component(name ${path} NAME)
    beside(${file} ${path} own)
    if(path MATCHES "^device/" OR path MATCHES "(^|/)\\.\\./" OR path MATCHES "(^|/)(graphics/)?device/"
       OR (NOT path MATCHES "/" AND NOT own AND name IN_LIST device_private_names))
      file(RELATIVE_PATH shown ${KELV_ROOT} ${file})
      list(APPEND faults "${shown}: includes \"${path}\", a private header of graphics/device")
    endif()
  endforeach()
endforeach()

# The device side's library sources and headers; its tests of whole jobs may look at
# what the drawing side did.
file(GLOB_RECURSE device_files ${KELV_ROOT}/graphics/device/*.h ${KELV_ROOT}/graphics/device/*.cpp)
list(FILTER device_files EXCLUDE REGEX "(_test|_fuzz|_seeds)\\.cpp$|${device_private_pattern}")
foreach(file ${device_files})
  read_includes(${file})
  foreach(path ${includes})
    get_filename_component(name ${path} NAME)
    beside(${file} ${path} own)
    if((path MATCHES "^graphics/" AND name IN_LIST render_headers) OR path MATCHES "(^|/)render/"
       OR path MATCHES "(^|/)\\.\\./" OR (NOT path MATCHES "/" AND NOT own AND name IN_LIST render_headers))
      file(RELATIVE_PATH shown ${KELV_ROOT} ${file})
      list(APPEND faults "${shown}: includes \"${path}\" of the drawing side (graphics/render)")
    endif()
  endforeach()
endforeach()

# Inside printer management SNMPv3 builds on SNMP: the SNMP topic includes none of its headers.
file(GLOB snmpv3_headers RELATIVE ${KELV_ROOT}/printmgmt/snmpv3 ${KELV_ROOT}/printmgmt/snmpv3/*.h)
file(GLOB_RECURSE snmp_files ${KELV_ROOT}/printmgmt/snmp/*.h ${KELV_ROOT}/printmgmt/snmp/*.cpp)
foreach(file ${snmp_files})
  read_includes(${file})
  foreach(path ${includes})
    beside(${file} ${path} own)
    if(path MATCHES "(^|/)snmpv3/" OR (NOT path MATCHES "/" AND NOT own AND path IN_LIST snmpv3_headers))
      file(RELATIVE_PATH shown ${KELV_ROOT} ${file})
      list(APPEND faults "${shown}: includes \"${path}\" of printmgmt/snmpv3, which builds on printmgmt/snmp")
    endif()
  endforeach()
endforeach()

# The dialog framework knows the pages built on it only through the tables they register
# (framework/page_services.h): its library includes none of their headers. Its tests may
# try the framework with the pages' own tables.
file(GLOB_RECURSE page_headers ${KELV_ROOT}/ui/sheets/*.h ${KELV_ROOT}/ui/fax/*.h)
set(page_header_names "")
foreach(header ${page_headers})
  get_filename_component(name ${header} NAME)
  list(APPEND page_header_names ${name})
endforeach()
file(GLOB_RECURSE framework_files ${KELV_ROOT}/ui/framework/*.h ${KELV_ROOT}/ui/framework/*.cpp)
list(FILTER framework_files EXCLUDE REGEX "(_test|_fuzz)\\.cpp$")
foreach(file ${framework_files})
  read_includes(${file})
  foreach(path ${includes})
    get_filename_component(name ${path} NAME)
    beside(${file} ${path} own)
    if(path MATCHES "(^|/)(sheets|fax)/" OR path MATCHES "(^|/)\\.\\./"
       OR (path MATCHES "^ui/[^/]+$" AND name IN_LIST page_header_names)
       OR (NOT path MATCHES "/" AND NOT own AND name IN_LIST page_header_names))
      file(RELATIVE_PATH shown ${KELV_ROOT} ${file})
      list(APPEND faults "${shown}: includes \"${path}\" of the pages built on the dialog framework")
    endif()
  endforeach()
endforeach()

# Libraries link down. A folder's layer is that of its longest listed prefix; the
# platform stand-in at the bottom, test support, tools and benchmarks on top.
set(layer_ranks platform=0 settings=1 graphics/device=2 printmgmt=2 settingsaccess=2 graphics=3
    ui=4 resources=4 models=4 testing=5 tools=5 bench=6)
function(rank_of folder var)
  set(best_length -1)
  set(best "")
  foreach(entry ${layer_ranks})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 prefix)
    list(GET pair 1 rank)
    string(LENGTH "${prefix}" length)
    if((folder STREQUAL prefix OR folder MATCHES "^${prefix}/") AND length GREATER best_length)
      set(best_length ${length})
      set(best ${rank})
    endif()
  endforeach()
  set(${var} "${best}" PARENT_SCOPE)
endfunction()
# The device side's archive needs the drawing services the drawing side defines
# (declared in device/jobs/drawing_services.h, so includes still point down): the
# one upward link, which only the linker sees.
set(link_exceptions "kelvgr_device>kelvgr_render")
set(n_links 0)
if(KELV_LINKS)
  file(STRINGS ${KELV_LINKS} links)
  foreach(link ${links})
    string(REPLACE "|" ";" link "${link}")
    list(GET link 0 from)
    list(GET link 1 to)
    string(REPLACE " " ";" from "${from}")
    string(REPLACE " " ";" to "${to}")
    list(GET from 0 from_target)
    list(GET from 1 from_folder)
    list(GET to 0 to_target)
    list(GET to 1 to_folder)
    rank_of(${from_folder} from_rank)
    rank_of(${to_folder} to_rank)
    if("${from_target}>${to_target}" IN_LIST link_exceptions)
      math(EXPR n_links "${n_links} + 1")
      continue()
    endif()
    if(from_folder MATCHES "^ui/framework(/|$)" AND to_folder MATCHES "^ui/(sheets|fax)(/|$)")
      list(APPEND faults "${from_target} (${from_folder}) links ${to_target} (${to_folder}), a library of the pages built on it")
    elseif(from_rank STREQUAL "" OR to_rank STREQUAL "")
      list(APPEND faults "${from_target} (${from_folder}) links ${to_target} (${to_folder}): a folder of no known layer")
    elseif(to_rank GREATER from_rank)
      list(APPEND faults "${from_target} (${from_folder}) links ${to_target} (${to_folder}) of a layer above it")
    endif()
    math(EXPR n_links "${n_links} + 1")
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Layers point down; these includes and links break the rule:\n${text}")
endif()
list(LENGTH settings_files n_settings)
list(LENGTH render_files n_render)
list(LENGTH device_files n_device)
list(LENGTH snmp_files n_snmp)
list(LENGTH framework_files n_framework)
message(STATUS "layering: ${n_settings} settings, ${n_render} drawing, ${n_device} device, ${n_snmp} SNMP and ${n_framework} dialog framework sources and ${n_links} library links keep to their layers")
