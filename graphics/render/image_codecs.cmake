# Image compression of the rendering side: the own row coder and its decoder, the
# compression choice with JPEG through libjpeg (bound at the first JPEG image) and the
# outside bitmap compressor, and resolution reduction; their tests and fuzz targets.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
# The compressors write through the band store's spool file of the device side.
target_link_libraries(kelvgr_render PUBLIC kelvgr_device PRIVATE kelv_jpeg_binding)

# The decoder starts from images the row coder made (row_coded_seeds); the round trip
# from a few small rows checked in beside it.
set(row_coded_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/row_decoder)
kelv_fuzz_target(row_decoder_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/row_decoder_fuzz.cpp
  LIBS kelvgr_render
  ARGS -runs=200000 -max_total_time=30 -rss_limit_mb=4096
  SEEDS ${row_coded_seeds})
kelv_fuzz_seed_maker(row_coded_seeds SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/row_coded_seeds.cpp
                     LIBS kelvgr_render OUTPUT ${row_coded_seeds})
kelv_fuzz_target(row_coder_round_trip_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/row_coder_round_trip_fuzz.cpp
  LIBS kelvgr_render
  ARGS -runs=100000 -max_total_time=30 -rss_limit_mb=4096
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_seeds/round_trip)
# A PNG or JPEG picture through the image output into commands that read back whole.
kelv_fuzz_target(picture_job_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/picture_job_fuzz.cpp ${PROJECT_SOURCE_DIR}/tools/kelv/dump_images.cpp
  LIBS kelvgr_device kelvgr_render kelvgr_korva_decode kelvdocument PNG::PNG kelv_jpeg_binding
  ARGS -runs=20000 -max_total_time=30 -rss_limit_mb=4096 ${CMAKE_BINARY_DIR}/fuzz-corpus/picture_job
       ${CMAKE_CURRENT_SOURCE_DIR}/picture_seeds)
if(KELV_FUZZ_TESTS)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/picture_job)
elseif(KELV_FUZZ)
  target_include_directories(picture_job_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tools/kelv)
endif()

if(NOT KELV_TESTS OR KELV_FUZZ)
  return()
endif()
kelv_test(row_coder_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/row_coder_test.cpp LIBS kelvgr_render)
kelv_test(image_compression_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_compression_test.cpp
          LIBS kelvgr_render kelvgr_device INCLUDES ${CMAKE_CURRENT_SOURCE_DIR} DEPENDS kelvqzcmpdouble kelvnelkdouble)
kelv_test(image_reduction_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_reduction_test.cpp LIBS kelvgr_render)
