# The release build's print path: kelv, the stand-in, the settings, the three driver
# modules and the SVG reader, which every `kelv print` loads and runs once. A short print
# costs little work but many first touches of pages of code, so the release build makes
# that code small and close together:
# - each module is optimised whole when it is linked (what one file calls of another is
#   inlined or dropped);
# - it is compiled from the counts of training prints: a build of its own in
#   <build>/print-training is instrumented, scripts/print-training.sh prints text jobs
#   through it into <build>/print-profile, and this build's compiler reads those counts.
#   It then puts the code a print runs together, apart from the code it never runs, and
#   makes for speed what runs often. Code no training print ran is compiled as without
#   the counts.

option(KELV_PRINT_PROFILE "Compile the print path from the counts of training prints (the release preset)" OFF)
set(KELV_PROFILE_GENERATE "" CACHE PATH "The training build: instrument the code, counts to this folder")
mark_as_advanced(KELV_PROFILE_GENERATE)

# The folders whose code a print runs.
set(KELV_PRINT_PATH_DIRS platform settings settingsaccess graphics ui tools/kelv tools/document)
# Left out of the whole-module optimisation: the stand-in's network calls give the host's
# socket structures and the stand-in's own, of the same names, to different files.
set(KELV_PRINT_PATH_NOT_WHOLE platform_net)
# What the training prints need built: the programs, the driver modules and their files.
set(KELV_PRINT_PATH_TARGETS kelv kelvgr kelvui kelvdq kelvgr_strings kelvui_strings kelvdq_strings kelvrs
    kelv_models)

# Before the subfolders: the training build instruments everything it builds.
macro(kelv_print_path_begin)
  if(KELV_PROFILE_GENERATE)
    # The counts are named by the object's path below the build folder, so the two
    # builds, in different folders, name them alike.
    add_compile_options(-fprofile-generate "-fprofile-dir=${KELV_PROFILE_GENERATE}"
                        "-fprofile-prefix-path=${CMAKE_BINARY_DIR}")
    add_link_options(-fprofile-generate)
  endif()
endmacro()

# After the subfolders.
function(kelv_print_path_finish)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    return()
  endif()
  set(whole OFF)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT whole LANGUAGES C CXX)
  set(use "")
  # The counts' files and the options that name their folder are GCC's.
  if(KELV_PRINT_PROFILE AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(STATUS "The print path is compiled without training counts: they need GCC")
  elseif(KELV_PRINT_PROFILE AND NOT KELV_PROFILE_GENERATE)
    include(ExternalProject)
    set(training ${CMAKE_BINARY_DIR}/print-training)
    set(profile ${CMAKE_BINARY_DIR}/print-profile)
    set(build_targets)
    foreach(t ${KELV_PRINT_PATH_TARGETS})
      list(APPEND build_targets --target ${t})
    endforeach()
    # Its warnings are those of instrumented code, thrown away after the prints.
    ExternalProject_Add(kelv_print_training
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${training}
      CMAKE_GENERATOR Ninja
      CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
                 -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DKELV_WERROR=OFF -DCMAKE_CXX_FLAGS=-w -DCMAKE_C_FLAGS=-w
                 -DKELV_TESTS=OFF -DKELV_BENCH=OFF -DKELV_PRINT_PROFILE=OFF -DKELV_PROFILE_GENERATE=${profile}
                 -DKELV_EXPORTED_DIR=${KELV_EXPORTED_DIR}
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${training} ${build_targets}
      INSTALL_COMMAND ${PROJECT_SOURCE_DIR}/scripts/print-training.sh ${training}/out ${profile}
      BUILD_ALWAYS ON)
    # Counts that no longer fit a function changed since its training are left unused.
    set(use -fprofile-use -fprofile-partial-training -Wno-missing-profile -Wno-coverage-mismatch
        "-fprofile-dir=${profile}" "-fprofile-prefix-path=${CMAKE_BINARY_DIR}")
  endif()
  set(targets "")
  foreach(dir ${KELV_PRINT_PATH_DIRS})
    kelv_tree_targets(${PROJECT_SOURCE_DIR}/${dir}
                      "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" targets)
  endforeach()
  foreach(t ${targets})
    if(whole AND NOT t IN_LIST KELV_PRINT_PATH_NOT_WHOLE)
      set_property(TARGET ${t} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
    endif()
    if(use)
      target_compile_options(${t} PRIVATE ${use})
      add_dependencies(${t} kelv_print_training)
    endif()
  endforeach()
endfunction()
