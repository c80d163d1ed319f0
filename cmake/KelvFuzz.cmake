# libFuzzer targets. libFuzzer needs clang while the dev build uses gcc, so the dev
# build configures one clang build of the tree in <build>/fuzz (KELV_FUZZ=ON) that
# makes every fuzz target, and ctest runs each for a short, bounded time. Where clang
# is missing there are no fuzz tests.
#
# kelv_fuzz_target(NAME SOURCES file... LIBS lib... [ARGS run-args...] [SEEDS folder...]
#                  [ENVIRONMENT VAR=value...])
#   ARGS are the fuzzer's arguments in ctest (limits, corpus and seed folders).
#   SEEDS are folders of valid inputs the run starts from (a seeded run reaches deeper
#   code and runs slower, so some targets cap -max_total_time to keep ctest as quick);
#   what it finds new goes to a corpus folder of its own in the build
#   (fuzz-corpus/NAME), never into the sources.
find_program(KELV_CLANGXX NAMES clang++ clang++-14)
find_program(KELV_CLANG NAMES clang clang-14)
set(KELV_FUZZ_SECONDS 10 CACHE STRING "Longest run of one fuzzer in ctest, in seconds")
set(KELV_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
set_property(GLOBAL PROPERTY KELV_FUZZ_TARGETS "")
# True in the dev build when ctest runs the fuzzers (they are built in <build>/fuzz).
if(KELV_TESTS AND KELV_CLANGXX AND KELV_CLANG AND NOT KELV_FUZZ)
  set(KELV_FUZZ_TESTS ON)
else()
  set(KELV_FUZZ_TESTS OFF)
endif()

if(KELV_FUZZ)
  # Everything the fuzzers link is instrumented for coverage and checked by ASan/UBSan;
  # an undefined-behaviour report ends the run as a crash does.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(kelv_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;ARGS;SEEDS;ENVIRONMENT" ${ARGN})
  # ctest gives each fuzzer at most KELV_FUZZ_SECONDS; a longer search is one setting away.
  set(args "")
  foreach(arg IN LISTS F_ARGS)
    if(arg MATCHES "^-max_total_time=([0-9]+)$" AND CMAKE_MATCH_1 GREATER KELV_FUZZ_SECONDS)
      set(arg "-max_total_time=${KELV_FUZZ_SECONDS}")
    endif()
    list(APPEND args "${arg}")
  endforeach()
  set(F_ARGS ${args})
  if(F_SEEDS)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    list(APPEND F_ARGS ${CMAKE_BINARY_DIR}/fuzz-corpus/${name} ${F_SEEDS})
  endif()
  if(KELV_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    # Fuzz targets share the test support headers ("testing/fuzz_sample_printer.h").
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testing/include)
    set_property(GLOBAL APPEND PROPERTY KELV_FUZZ_TARGETS ${name})
  elseif(KELV_FUZZ_TESTS)
    add_test(NAME ${name} COMMAND ${KELV_FUZZ_DIR}/out/${name} ${F_ARGS})
    # Run by ctest without the test preset too, a sanitizer report still stops the fuzzer.
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 ENVIRONMENT
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ASAN_OPTIONS=abort_on_error=0;${F_ENVIRONMENT}")
    set_property(GLOBAL APPEND PROPERTY KELV_FUZZ_TARGETS ${name})
  endif()
endfunction()

# kelv_fuzz_seed_maker(NAME SOURCE file [LIBS lib...] [INCLUDES dir...] OUTPUT folder
#                      [ARGS arg...] [DEPENDS file-or-target...] [ENVIRONMENT VAR=value...]):
# a program that writes valid inputs into `folder` at build time (run as "NAME folder
# arg...", after the DEPENDS and with the ENVIRONMENT set), for a fuzz target's seeds;
# only where ctest runs the fuzzers.
function(kelv_fuzz_seed_maker name)
  cmake_parse_arguments(S "" "SOURCE;OUTPUT" "LIBS;INCLUDES;ARGS;DEPENDS;ENVIRONMENT" ${ARGN})
  if(NOT KELV_FUZZ_TESTS)
    return()
  endif()
  add_executable(${name} ${S_SOURCE})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testing/include)
  if(S_LIBS)
    target_link_libraries(${name} PRIVATE ${S_LIBS})
  endif()
  if(S_INCLUDES)
    target_include_directories(${name} PRIVATE ${S_INCLUDES})
  endif()
  add_custom_command(OUTPUT ${S_OUTPUT}/stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${S_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E env ${S_ENVIRONMENT} $<TARGET_FILE:${name}> ${S_OUTPUT} ${S_ARGS}
    COMMAND ${CMAKE_COMMAND} -E touch ${S_OUTPUT}/stamp
    DEPENDS ${name} ${S_DEPENDS} VERBATIM)
  add_custom_target(${name}_files ALL DEPENDS ${S_OUTPUT}/stamp)
endfunction()

# Once, at the end of the top-level CMakeLists: the target that builds every fuzzer.
function(kelv_fuzz_finish)
  get_property(targets GLOBAL PROPERTY KELV_FUZZ_TARGETS)
  if(NOT targets)
    return()
  endif()
  if(KELV_FUZZ)
    add_custom_target(kelv_fuzzers DEPENDS ${targets})
  else()
    include(ExternalProject)
    # The nested build's ninja would start a job per core beside the outer
    # build's own: it takes half the cores this process may use (nproc honours
    # taskset, the host's core count does not). No load limit: on a busy machine
    # one would bring it down to one job at a time, and the suite waits on it.
    execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE nproc_failed)
    if(nproc_failed OR NOT cores MATCHES "^[0-9]+$")
      cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    endif()
    math(EXPR fuzz_jobs "(${cores} + 1) / 2")
    ExternalProject_Add(kelv_fuzz_build
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${KELV_FUZZ_DIR}
      CMAKE_GENERATOR Ninja
      CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KELV_CLANGXX} -DCMAKE_C_COMPILER=${KELV_CLANG}
                 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELV_FUZZ=ON -DKELV_SANITIZE=OFF
                 -DKELV_WERROR=OFF -DKELV_TESTS=OFF -DKELV_BENCH=OFF
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${KELV_FUZZ_DIR} --target kelv_fuzzers
                    --parallel ${fuzz_jobs}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      USES_TERMINAL_BUILD ON)
  endif()
endfunction()
