# Layers point down: the settings core reaches nothing above it (user interface,
# graphics, tools, printer management, settings access), the drawing side of the
# graphics module uses the device side's public headers only, the device side none of
# the drawing side's, and the dialog framework none of the pages built on it. Two checks
# hold the rule:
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

set(_libraries "")
kelv_tree_targets(${PROJECT_SOURCE_DIR} "LIBRARY$" _libraries)

# No library exports the repository root: each exports its own include folder, so a
# header of another folder is reachable only through the library that owns it.
foreach(target ${_libraries})
  get_target_property(exported ${target} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(entry ${exported})
    string(REGEX REPLACE "/+$" "" entry "${entry}")
    if(entry STREQUAL "${PROJECT_SOURCE_DIR}" OR entry STREQUAL "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>")
      message(FATAL_ERROR "${target} exports the repository root as an include folder: export its own folder")
    endif()
  endforeach()
endforeach()

# What each library of the tree links, for the test: one line per link, "library
# folder|linked library|its folder" (folders relative to the root). Programs are left
# out: a test or tool may link any layer.
set(_links "")
foreach(target ${_libraries})
  get_target_property(from ${target} SOURCE_DIR)
  file(RELATIVE_PATH from ${PROJECT_SOURCE_DIR} ${from})
  set(linked "")
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(entries ${target} ${property})
    if(entries)
      list(APPEND linked ${entries})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES linked)  # a PUBLIC link is in both lists
  foreach(entry ${linked})
    # "$<LINK_LIBRARY:FEATURE,name>" and "$<LINK_ONLY:name>" name a library too.
    string(REGEX REPLACE "^\\$<LINK_LIBRARY:[^,]*,(.*)>$" "\\1" entry "${entry}")
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" entry "${entry}")
    if(NOT TARGET ${entry})
      continue()
    endif()
    get_target_property(imported ${entry} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(to ${entry} SOURCE_DIR)
    file(RELATIVE_PATH to ${PROJECT_SOURCE_DIR} ${to})
    list(APPEND _links "${target} ${from}|${entry} ${to}")
  endforeach()
endforeach()

if(KELV_TESTS)
  list(JOIN _links "\n" _links)
  file(WRITE ${CMAKE_BINARY_DIR}/layers/library_links.txt "${_links}\n")
  add_test(NAME layering COMMAND ${CMAKE_COMMAND} -DKELV_ROOT=${_root}
           -DKELV_LINKS=${CMAKE_BINARY_DIR}/layers/library_links.txt -P ${_root}/cmake/check_layers.cmake)
endif()
