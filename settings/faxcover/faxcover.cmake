# Fax cover sheet: its tests read the labels from the resource module kelvrs; the fuzz
# target lays out any recipient, settings and texts.
if(TARGET settings_test)
  add_dependencies(settings_test kelvrs)
endif()
# It and the device side's cover record fuzzer start from filled sheets (cover_sheet_seeds).
set(cover_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/cover_sheet)
kelv_fuzz_target(cover_sheet_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cover_sheet_fuzz.cpp
  LIBS kelvsettings
  ARGS -runs=20000 -max_total_time=30 -rss_limit_mb=4096
  SEEDS ${cover_seeds}/sheet)
kelv_fuzz_seed_maker(cover_sheet_seeds SOURCE ${CMAKE_CURRENT_LIST_DIR}/cover_sheet_seeds.cpp
                     LIBS kelvsettings OUTPUT ${cover_seeds})
