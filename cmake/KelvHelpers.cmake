# kelv_test(NAME SOURCES... [LIBS ...]): one GoogleTest program whose cases
# ctest runs one by one, each in its own process (and so its own root).
function(kelv_test name)
  if(NOT KELV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kelv_testing GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KELV_BUILD_OUT=${CMAKE_BINARY_DIR}/out")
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
