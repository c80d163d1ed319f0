cmake_minimum_required(VERSION 3.20)
# cmake -DKELV_ROOT=<tree> -P check_layers.cmake: fails, naming each line, when a source
# of the settings core includes a header of a layer above it, a source of graphics/render
# includes a private header of graphics/device, or a source of graphics/device includes
# a header of graphics/render.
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

set(faults "")

# Quoted includes of `file` as "line<TAB>path" entries.
macro(read_includes file)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(includes "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${line}")
    list(APPEND includes "${path}")
  endforeach()
endmacro()

file(GLOB_RECURSE settings_files ${KELV_ROOT}/settings/*.h ${KELV_ROOT}/settings/*.cpp ${KELV_ROOT}/settings/*.inc)
foreach(file ${settings_files})
  read_includes(${file})
  foreach(path ${includes})
    string(REGEX REPLACE "/.*" "" first "${path}")
    if((path MATCHES "/" AND first IN_LIST forbidden_prefixes) OR path MATCHES "^\\.\\./")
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
    if(path MATCHES "^device/" OR path MATCHES "(^|/)\\.\\./" OR path MATCHES "(^|/)(graphics/)?device/"
       OR (NOT path MATCHES "/" AND name IN_LIST device_private_names))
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
    if((path MATCHES "^graphics/" AND name IN_LIST render_headers) OR path MATCHES "(^|/)render/"
       OR path MATCHES "(^|/)\\.\\./")
      file(RELATIVE_PATH shown ${KELV_ROOT} ${file})
      list(APPEND faults "${shown}: includes \"${path}\" of the drawing side (graphics/render)")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Layers point down; these includes break the rule:\n${text}")
endif()
list(LENGTH settings_files n_settings)
list(LENGTH render_files n_render)
list(LENGTH device_files n_device)
message(STATUS "layering: ${n_settings} settings, ${n_render} drawing and ${n_device} device sources keep to their layers")
