# Fuzzers of text output: font files through the glyph source into the record writer
# (seeded with tiny fonts from the test font writer), and device-font metrics blocks
# through the font build.
set(glyph_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/glyph_record)
kelv_fuzz_target(glyph_record_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/glyph_record_fuzz.cpp
  LIBS kelvgr_render kelvgr_device kelvgr_korva_decode kelvplatform
  ARGS -runs=20000 -max_total_time=30 -rss_limit_mb=4096 -max_len=4096
       ${CMAKE_BINARY_DIR}/fuzz-corpus/glyph_record ${glyph_seeds})
kelv_fuzz_target(device_metrics_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/device_metrics_fuzz.cpp
  LIBS kelvgr_render kelvgr_device kelvplatform
  ARGS -runs=200000 -max_total_time=30 -rss_limit_mb=4096 ${CMAKE_BINARY_DIR}/fuzz-corpus/device_metrics
       ${CMAKE_BINARY_DIR}/fuzz-seeds/device_metrics)
if(KELV_FUZZ_TESTS)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/glyph_record ${CMAKE_BINARY_DIR}/fuzz-corpus/device_metrics)
endif()
kelv_fuzz_seed_maker(glyph_record_seeds SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/glyph_record_seeds.cpp
                     INCLUDES ${CMAKE_SOURCE_DIR}/testing/include OUTPUT ${glyph_seeds})
# The device metrics fuzzer starts from the sample model's device-font blocks.
kelv_fuzz_seed_maker(device_metrics_seeds SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/device_metrics_seeds.cpp
                     LIBS kelvsettings OUTPUT ${CMAKE_BINARY_DIR}/fuzz-seeds/device_metrics DEPENDS kelv_models
                     ENVIRONMENT KELV_BUILD_OUT=${CMAKE_BINARY_DIR}/out)
