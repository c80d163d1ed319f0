# Fuzzer over the fax cover page's records built from any field table.
kelv_fuzz_target(fax_cover_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fax/fax_cover_fuzz.cpp
  LIBS kelvgr_device kelvgr_render kelvgr_korva_decode
  ARGS -runs=20000 -max_total_time=30 -rss_limit_mb=4096
  SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds/cover_sheet/records)
