# libFuzzer target over the KORVA stream reader. It needs clang: the dev build configures
# a clang build of its own in <build>/fuzz-korva and runs a short, bounded session from
# ctest, with the catalogue's opcodes as the fuzzer's dictionary. Without clang there is
# no fuzz test.
if(KELV_FUZZ)
  add_executable(korva_decoder_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/korva_decoder_fuzz.cpp)
  target_compile_options(korva_decoder_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(korva_decoder_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_compile_options(kelvgr_korva_decode PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                                     -fno-omit-frame-pointer)
  target_link_libraries(korva_decoder_fuzz PRIVATE kelvgr_korva_decode)
  return()
endif()

find_program(KELV_CLANGXX NAMES clang++ clang++-14)
find_program(KELV_CLANG NAMES clang clang-14)
if(KELV_TESTS AND KELV_CLANGXX AND KELV_CLANG)
  include(ExternalProject)
  set(korva_fuzz_dir ${CMAKE_BINARY_DIR}/fuzz-korva)
  ExternalProject_Add(korva_decoder_fuzz_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${korva_fuzz_dir}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KELV_CLANGXX} -DCMAKE_C_COMPILER=${KELV_CLANG}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELV_FUZZ=ON -DKELV_SANITIZE=OFF -DKELV_WERROR=OFF
               -DKELV_TESTS=ON -DKELV_BENCH=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${korva_fuzz_dir} --target korva_decoder_fuzz
    BUILD_BYPRODUCTS ${korva_fuzz_dir}/out/korva_decoder_fuzz
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)

  # Dictionary: every opcode of the catalogue and the job framing's markers.
  set(korva_dict ${CMAKE_BINARY_DIR}/fuzz-seeds/korva.dict)
  set(korva_dict_text "\"\\x1B%-12345X\"\n\"@PJL \"\n\"%QZMRQ-1.5.1%\\x0A\"\n")
  foreach(op AA Aa AB Ab AC AD Ad AE AF AG Ag AH Ah AI AJ AK AL AM AN An AO Ao AP AQ AR AV BA BB Bb BC BD BP
             Bp B0 BU Bu CG Cg Cc Cp Cq DA Db DC Dc DD Dd DE DF DH DL DI Di DM Dm EA EB Ec ED EE EF Eg EH EP
             FA FB FC FE FF FH FI)
    string(APPEND korva_dict_text "\"${op}\"\n")
  endforeach()
  file(WRITE ${korva_dict} "${korva_dict_text}")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/korva_decoder)

  add_test(NAME korva_decoder_fuzz
    COMMAND ${korva_fuzz_dir}/out/korva_decoder_fuzz -runs=200000 -max_total_time=30 -rss_limit_mb=4096
            -dict=${korva_dict} ${CMAKE_BINARY_DIR}/fuzz-corpus/korva_decoder)
  set_tests_properties(korva_decoder_fuzz PROPERTIES TIMEOUT 120)
endif()
