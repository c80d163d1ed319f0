# Fuzzers over DrvEscape and over application image piece sequences, each against a
# device context inside a page; every run must leave a decodable stream.
# They start from the call sequences and image pieces escape_seeds writes; the KORVA
# reader's fuzzer starts from the streams those calls leave.
set(escape_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/escape)
foreach(target driver_escape_fuzz app_image_fuzz)
  if(target STREQUAL "driver_escape_fuzz")
    set(seeds ${escape_seeds}/escape)
    set(seconds 5)
  else()
    set(seeds ${escape_seeds}/image)
    set(seconds 30)
  endif()
  kelv_fuzz_target(${target}
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/escapes/${target}.cpp
    LIBS kelvgr_device kelvgr_render kelvgr_korva_decode
    ARGS -runs=100000 -max_total_time=${seconds} -rss_limit_mb=4096
    SEEDS ${seeds})
endforeach()
kelv_fuzz_seed_maker(escape_seeds SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/escapes/escape_seeds.cpp
                     LIBS kelvgr_device kelvgr_render kelvgr_korva_decode
                     OUTPUT ${escape_seeds})
