# The job header tests load the doubles of the outside libraries from a test root,
# and list whole jobs with the built kelv program on the sample model.
if(TARGET settings_test AND TARGET kelvnelkdouble)
  add_dependencies(settings_test kelvnelkdouble kelvzorbdouble)
endif()
if(TARGET settings_test AND TARGET kelv AND TARGET kelv_models)
  add_dependencies(settings_test kelv kelv_models)
endif()

# Fuzz targets: the package reader over any bytes, and the kind-15 record interpreter
# over model files seeded with the sample model.
# The package fuzzer starts from packages the writer made (settings_package_seeds).
set(package_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/settings_package)
kelv_fuzz_target(settings_package_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_package_fuzz.cpp
  LIBS kelvsettings
  ARGS -runs=50000 -max_total_time=30 -rss_limit_mb=4096
  SEEDS ${package_seeds})
kelv_fuzz_seed_maker(settings_package_seeds SOURCE ${CMAKE_CURRENT_LIST_DIR}/settings_package_seeds.cpp
                     LIBS kelvsettings OUTPUT ${package_seeds})
# It starts from the model reader's seeds and keeps what it finds in a corpus of its own.
kelv_fuzz_target(job_header_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/job_header_fuzz.cpp
  LIBS kelvsettings
  ARGS -runs=5000 -max_total_time=30 -rss_limit_mb=4096
  SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds/model_reader
  ENVIRONMENT KELV_BUILD_OUT=${CMAKE_BINARY_DIR}/out)
