# Tests of the DEVMODE topic load a small string table of their own as a data module.
if(TARGET settings_test)
  kelv_resources(TARGET devmode_test_strings SCRIPT ${CMAKE_CURRENT_LIST_DIR}/devmode_test_strings.rc
                 OUTPUT ${CMAKE_BINARY_DIR}/out/devmode_test_strings.xrs)
  add_dependencies(settings_test devmode_test_strings)
endif()

# The merge and the conversion over caller DEVMODEs of any length, from the sample
# printer's DEVMODEs (devmode_seeds; the CreateDC fuzzer starts from them too).
set(devmode_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/devmode)
kelv_fuzz_target(devmode_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/devmode_fuzz.cpp
  LIBS kelvsettings
  ARGS -runs=3000 -max_total_time=5 -rss_limit_mb=4096 -max_len=6000
  SEEDS ${devmode_seeds}
  ENVIRONMENT KELV_BUILD_OUT=${CMAKE_BINARY_DIR}/out)
kelv_fuzz_seed_maker(devmode_seeds SOURCE ${CMAKE_CURRENT_LIST_DIR}/devmode_seeds.cpp
                     LIBS kelvsettings OUTPUT ${devmode_seeds} DEPENDS kelv_models
                     ENVIRONMENT KELV_BUILD_OUT=${CMAKE_BINARY_DIR}/out)
