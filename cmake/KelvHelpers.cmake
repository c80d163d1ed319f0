# kelv_test(NAME SOURCES... [LIBS ...] [INCLUDES ...] [DEPENDS ...]): one GoogleTest
# program, which ctest runs whole in one process as the test NAME.whole (label "whole"):
# its cases share the program's set-up, and a case that leaves process-wide state behind
# (loggers, scripted answers, hooks) fails the cases after it. Each run writes its cases'
# results to <build>/test-results/NAME.xml, where scripts/slowest-tests.sh finds the slow
# ones. Every case is also a test of its own in its own process (and so its own root),
# label "case", which the dev-cases test preset runs: it shows a case that passes only
# after another. Without tests (the release preset) it does nothing, so callers never
# touch the test target themselves.
function(kelv_test name)
  if(NOT KELV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;INCLUDES;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kelv_testing GTest::gtest_main GTest::gmock)
  if(T_INCLUDES)
    target_include_directories(${name} PRIVATE ${T_INCLUDES})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KELV_BUILD_OUT=${CMAKE_BINARY_DIR}/out" LABELS case)
  add_test(NAME ${name}.whole
           COMMAND ${name} --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${name}.xml)
  # A whole program runs every case in turn: a limit of its own, above the per-case one,
  # so a loaded machine slows it without stopping it (the slowest-tests table shows it).
  set_tests_properties(${name}.whole PROPERTIES ENVIRONMENT "KELV_BUILD_OUT=${CMAKE_BINARY_DIR}/out"
                       LABELS whole TIMEOUT 900)
endfunction()

# Adds the listed subfolders that have a CMakeLists.txt (rooms are filled in as
# the system grows).
macro(kelv_add_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# kelv_platform_component(NAME SOURCES...): one area of the stand-in, bundled into
# libkelvplatform.so.
function(kelv_platform_component name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${KELV_PLATFORM_DIR}/include PRIVATE ${KELV_PLATFORM_DIR})
  set_property(GLOBAL APPEND PROPERTY KELV_PLATFORM_COMPONENTS ${name})
endfunction()

# kelv_resources(TARGET name SCRIPT file.rc OUTPUT path.xrs): compiles a resource
# script with tools/rescomp at build time; included headers and data files are
# tracked through the compiler's dependency file.
# MORE names further scripts (generated ones) whose resources join the same container.
function(kelv_resources)
  cmake_parse_arguments(R "" "TARGET;SCRIPT;OUTPUT" "MORE" ${ARGN})
  get_filename_component(script ${R_SCRIPT} ABSOLUTE)
  add_custom_command(
    OUTPUT ${R_OUTPUT}
    COMMAND $<TARGET_FILE:rescomp> -o ${R_OUTPUT} -d ${R_OUTPUT}.d ${script} ${R_MORE}
    DEPENDS ${script} ${R_MORE} rescomp
    DEPFILE ${R_OUTPUT}.d
    COMMENT "Compiling resources ${R_SCRIPT}"
    VERBATIM)
  add_custom_target(${R_TARGET} ALL DEPENDS ${R_OUTPUT})
endfunction()

# kelv_tree_targets(DIR TYPES OUT_VAR): every target of the tree below DIR whose type
# (STATIC_LIBRARY, EXECUTABLE...) matches the pattern TYPES, appended to OUT_VAR.
function(kelv_tree_targets dir types out_var)
  set(found ${${out_var}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "${types}")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kelv_tree_targets(${sub} "${types}" found)
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Where kelv_export_headers makes its folders of links. The print path's training build
# (KelvPrintPath.cmake) uses the release build's own: a function in a header is then
# known by the same path in both.
set(KELV_EXPORTED_DIR ${CMAKE_BINARY_DIR}/exported CACHE PATH "The folders of links to exported headers")
mark_as_advanced(KELV_EXPORTED_DIR)

# kelv_export_link(TARGET LINK): LINK, in a folder of exported headers, points to TARGET.
# A link already right is left alone: the print path's training build (KelvPrintPath.cmake)
# makes the same links while this build compiles through them.
function(kelv_export_link target link)
  set(now "")
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} now)
  endif()
  if(NOT now STREQUAL target)
    file(CREATE_LINK ${target} ${link} SYMBOLIC)
  endif()
endfunction()

# kelv_export_headers(TARGET PREFIX FOLDER...): the target's headers are included as
# "PREFIX/FOLDER/name.h" ("FOLDER/name.h" with the prefix "."). The target exports a
# folder of the build tree that holds only links to the given folders, so nothing beside
# them (the repository root, a neighbour's sources) is reachable through it.
function(kelv_export_headers target prefix)
  set(dir ${KELV_EXPORTED_DIR}/${target})
  set(into ${dir})
  if(NOT prefix STREQUAL ".")
    set(into ${dir}/${prefix})
  endif()
  file(MAKE_DIRECTORY ${into})
  foreach(folder ${ARGN})
    get_filename_component(abs ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(name ${abs} NAME)
    kelv_export_link(${abs} ${into}/${name})
  endforeach()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# kelv_fast_code([TARGET...]): the named targets' code, or without names the folder's
# (and its subfolders'), runs over and over within one process (per page or glyph of a
# print, per SNMP packet): made for speed in the release build, whose default is size
# (see the top CMakeLists), and in the dev build optimised as far as a debugger still
# follows it (-Og), so that tests drawing megapixels do not spend their time calling
# each pixel's accessors.
macro(kelv_fast_code)
  if(${ARGC} EQUAL 0)
    add_compile_options($<$<CONFIG:Release>:-O3> $<$<CONFIG:Debug>:-Og>)
  else()
    foreach(fast_target ${ARGN})
      target_compile_options(${fast_target} PRIVATE $<$<CONFIG:Release>:-O3> $<$<CONFIG:Debug>:-Og>)
    endforeach()
  endif()
endmacro()
