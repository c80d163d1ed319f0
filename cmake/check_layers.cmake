cmake_minimum_required(VERSION 3.20)
# cmake -DKELV_ROOT=<tree> -P check_layers.cmake: fails, naming each line, when a source
# of the settings core includes a header of a layer above it, or a source of
# graphics/render includes a private header of graphics/device.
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
list(REMOVE_DUPLICATES forbidden_prefixes)
list(REMOVE_ITEM forbidden_prefixes settings platform win testing)

# The device side's private headers: those beside its sources, not under include/.
file(GLOB device_private RELATIVE ${KELV_ROOT}/graphics/device ${KELV_ROOT}/graphics/device/*.h)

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
    get_filename_component(name ${path} NAME)
    if(path MATCHES "(^|/)device/[^/]+\\.h$" AND NOT path MATCHES "^device/")
      set(private TRUE)
    elseif(path MATCHES "\\.\\./" OR (NOT path MATCHES "/" AND name IN_LIST device_private))
      set(private TRUE)
    else()
      set(private FALSE)
    endif()
    if(private)
      file(RELATIVE_PATH shown ${KELV_ROOT} ${file})
      list(APPEND faults "${shown}: includes \"${path}\", a private header of graphics/device")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Layers point down; these includes break the rule:\n${text}")
endif()
list(LENGTH settings_files n_settings)
list(LENGTH render_files n_render)
message(STATUS "layering: ${n_settings} settings and ${n_render} drawing sources include nothing above them")
