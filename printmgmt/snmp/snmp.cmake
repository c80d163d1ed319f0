# SNMP layer: the libFuzzer target over the BER message decoder, seeded with the
# messages of the codec tests, run briefly by ctest where clang is available.
set(snmp_fuzz_seeds ${CMAKE_CURRENT_SOURCE_DIR}/testdata/ber_seeds)
set(snmp_fuzz_corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/snmp_ber)
file(MAKE_DIRECTORY ${snmp_fuzz_corpus})
kelv_fuzz_target(snmp_ber_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snmp_ber_fuzz.cpp
  LIBS kelvpm_core
  ARGS -runs=200000 -max_total_time=30 -max_len=2048 ${snmp_fuzz_corpus} ${snmp_fuzz_seeds})
