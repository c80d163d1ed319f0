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
  ARGS -runs=200000 -max_total_time=30 -rss_limit_mb=4096 ${CMAKE_BINARY_DIR}/fuzz-corpus/device_metrics)
if(KELV_FUZZ_TESTS)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/glyph_record ${CMAKE_BINARY_DIR}/fuzz-corpus/device_metrics)
  add_executable(glyph_record_seeds ${CMAKE_CURRENT_SOURCE_DIR}/glyph_record_seeds.cpp)
  target_include_directories(glyph_record_seeds PRIVATE ${CMAKE_SOURCE_DIR}/testing/include)
  add_custom_command(OUTPUT ${glyph_seeds}/stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${glyph_seeds}
    COMMAND glyph_record_seeds ${glyph_seeds}
    COMMAND ${CMAKE_COMMAND} -E touch ${glyph_seeds}/stamp
    DEPENDS glyph_record_seeds VERBATIM)
  add_custom_target(glyph_record_seed_files ALL DEPENDS ${glyph_seeds}/stamp)
endif()
