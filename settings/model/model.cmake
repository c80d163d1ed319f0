# Model file reader: tests compile small model sources (the test support's compiler)
# and open the sample model built into out/. The fuzzer over the reader starts from the
# sample model's files (it finds the linked file and string modules beside its input
# when KELV_BUILD_OUT names the build's out/ folder).
if(TARGET settings_test)
  add_dependencies(settings_test kelv_models)
endif()

set(kelv_model_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/model_reader)
kelv_fuzz_target(model_reader_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_reader_fuzz.cpp
  LIBS kelvsettings
  ARGS -runs=20000 -max_total_time=30 -rss_limit_mb=4096
       ${CMAKE_BINARY_DIR}/fuzz-corpus/model_reader ${kelv_model_seeds}
  ENVIRONMENT KELV_BUILD_OUT=${CMAKE_BINARY_DIR}/out)

if(KELV_FUZZ_TESTS)
  add_custom_command(
    OUTPUT ${kelv_model_seeds}/KVC5500.DDD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kelv_model_seeds} ${CMAKE_BINARY_DIR}/fuzz-corpus/model_reader
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/out/KVC5500.DDD ${CMAKE_BINARY_DIR}/out/KVC5500L.DDD
            ${kelv_model_seeds}
    DEPENDS kelv_models
    COMMENT "Seeding the model reader's fuzz corpus")
  add_custom_target(model_reader_fuzz_seeds ALL DEPENDS ${kelv_model_seeds}/KVC5500.DDD)
endif()
