# SNMPv3: the adapter links the security library (only snmp_v3_adapter*.cpp include
# its headers).
target_link_libraries(kelvpm_core PUBLIC netsnmp)

# The libFuzzer target over the SNMPv3 answer path, seeded with hand-made answers.
set(snmp_v3_fuzz_seeds ${CMAKE_CURRENT_SOURCE_DIR}/testdata/v3_seeds)
set(snmp_v3_fuzz_corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/snmp_v3)
file(MAKE_DIRECTORY ${snmp_v3_fuzz_corpus})
kelv_fuzz_target(snmp_v3_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snmp_v3_fuzz.cpp
  LIBS kelvpm_core
  ARGS -runs=200000 -max_total_time=30 -max_len=2048 ${snmp_v3_fuzz_corpus} ${snmp_v3_fuzz_seeds})
