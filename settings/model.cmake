# Model file reader: tests compile small model sources with the model compiler and
# open the sample model built into out/. The libFuzzer target over the reader needs
# clang: the dev build configures a clang build of its own in <build>/fuzz and runs a
# short, bounded fuzzing session from ctest. Without clang there is no fuzz test.
if(TARGET settings_test)
  target_link_libraries(settings_test PRIVATE kelvmodelc)
  add_dependencies(settings_test kelv_models)
endif()

option(KELV_FUZZ "Build the libFuzzer targets (a clang build)" OFF)
if(KELV_FUZZ)
  set(kelv_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_compile_options(kelvsettings PRIVATE ${kelv_fuzz_flags})
  add_executable(model_reader_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/model_reader_fuzz.cpp)
  target_compile_options(model_reader_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(model_reader_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(model_reader_fuzz PRIVATE kelvsettings)
  return()
endif()

find_program(KELV_CLANGXX NAMES clang++ clang++-14)
find_program(KELV_CLANG NAMES clang clang-14)
if(KELV_TESTS AND KELV_CLANGXX AND KELV_CLANG)
  include(ExternalProject)
  set(kelv_fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
  ExternalProject_Add(model_reader_fuzz_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${kelv_fuzz_dir}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KELV_CLANGXX} -DCMAKE_C_COMPILER=${KELV_CLANG}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELV_FUZZ=ON -DKELV_SANITIZE=OFF -DKELV_WERROR=OFF
               -DKELV_TESTS=ON -DKELV_BENCH=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${kelv_fuzz_dir} --target model_reader_fuzz
    BUILD_BYPRODUCTS ${kelv_fuzz_dir}/out/model_reader_fuzz
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)

  # Seeds: the sample model's files (the fuzzer finds the linked file and string
  # modules beside its input when KELV_BUILD_OUT names the build's out/ folder).
  set(kelv_fuzz_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/model_reader)
  add_custom_command(
    OUTPUT ${kelv_fuzz_seeds}/KVC5500.DDD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kelv_fuzz_seeds} ${CMAKE_BINARY_DIR}/fuzz-corpus/model_reader
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/out/KVC5500.DDD ${CMAKE_BINARY_DIR}/out/KVC5500L.DDD
            ${kelv_fuzz_seeds}
    DEPENDS kelv_models
    COMMENT "Seeding the model reader's fuzz corpus")
  add_custom_target(model_reader_fuzz_seeds ALL DEPENDS ${kelv_fuzz_seeds}/KVC5500.DDD)

  add_test(NAME model_reader_fuzz
    COMMAND ${kelv_fuzz_dir}/out/model_reader_fuzz -runs=20000 -max_total_time=30 -rss_limit_mb=4096
            ${CMAKE_BINARY_DIR}/fuzz-corpus/model_reader ${kelv_fuzz_seeds})
  set_tests_properties(model_reader_fuzz PROPERTIES
    ENVIRONMENT "KELV_BUILD_OUT=${CMAKE_BINARY_DIR}/out" TIMEOUT 120)
endif()
