# Layers point down: the settings core reaches nothing above it (user interface,
# graphics, tools, printer management, settings access), the drawing side of the
# graphics module uses the device side's public headers only, and the device side none
# of the drawing side's. Two checks hold the rule:
# the include folders the targets are given (here, when the build is configured) and
# the include lines of the sources (the test "layering", cmake/check_layers.cmake).

# Fails the configuration when `target` is given an include folder under one of `dirs`.
function(kelv_forbid_include_dirs target)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(own ${target} INCLUDE_DIRECTORIES)
  get_target_property(exported ${target} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir ${own} ${exported})
    if(NOT dir)
      continue()
    endif()
    foreach(forbidden ${ARGN})
      string(FIND "${dir}/" "${forbidden}/" at)
      if(at EQUAL 0)
        message(FATAL_ERROR "${target} may not include from ${dir}: layers point down")
      endif()
    endforeach()
  endforeach()
endfunction()

set(_root ${PROJECT_SOURCE_DIR})
kelv_forbid_include_dirs(kelvsettings ${_root}/ui ${_root}/graphics ${_root}/tools ${_root}/printmgmt
                         ${_root}/settingsaccess)
# The two sides of the graphics module reach each other's headers only through the
# targets they link: the drawing side those of the device side, never the other way.
kelv_forbid_include_dirs(kelvgr_render ${_root}/graphics/device)
foreach(device_target kelvgr_korva kelvgr_korva_decode kelvgr_device)
  kelv_forbid_include_dirs(${device_target} ${_root}/graphics/render)
endforeach()

# No library exports the repository root: each exports its own include folder, so a
# header of another folder is reachable only through the library that owns it.
function(kelv_forbid_root_export dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "LIBRARY$")
      continue()
    endif()
    get_target_property(exported ${target} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(entry ${exported})
      string(REGEX REPLACE "/+$" "" entry "${entry}")
      if(entry STREQUAL "${PROJECT_SOURCE_DIR}" OR entry STREQUAL "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>")
        message(FATAL_ERROR "${target} exports the repository root as an include folder: export its own folder")
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kelv_forbid_root_export(${sub})
  endforeach()
endfunction()
kelv_forbid_root_export(${PROJECT_SOURCE_DIR})

if(KELV_TESTS)
  add_test(NAME layering COMMAND ${CMAKE_COMMAND} -DKELV_ROOT=${_root} -P ${_root}/cmake/check_layers.cmake)
endif()
