# Fuzzer over the KORVA stream reader, with the catalogue's opcodes and the job
# framing's markers as its dictionary.
set(korva_dict ${CMAKE_BINARY_DIR}/fuzz-seeds/korva.dict)
kelv_fuzz_target(korva_decoder_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/korva/korva_decoder_fuzz.cpp
  LIBS kelvgr_korva_decode
  ARGS -runs=200000 -max_total_time=6 -rss_limit_mb=4096 -dict=${korva_dict}
       ${CMAKE_BINARY_DIR}/fuzz-corpus/korva_decoder ${CMAKE_BINARY_DIR}/fuzz-seeds/escape/korva)

if(KELV_FUZZ_TESTS)
  set(korva_dict_text "\"\\x1B%-12345X\"\n\"@PJL \"\n\"%QZMRQ-1.5.1%\\x0A\"\n")
  foreach(op AA Aa AB Ab AC AD Ad AE AF AG Ag AH Ah AI AJ AK AL AM AN An AO Ao AP AQ AR AV BA BB Bb BC BD BP
             Bp B0 BU Bu CG Cg Cc Cp Cq DA Db DC Dc DD Dd DE DF DH DL DI Di DM Dm EA EB Ec ED EE EF Eg EH EP
             FA FB FC FE FF FH FI)
    string(APPEND korva_dict_text "\"${op}\"\n")
  endforeach()
  file(WRITE ${korva_dict} "${korva_dict_text}")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/korva_decoder)
endif()
