# Fuzzers over DrvEscape and over application image piece sequences, each against a
# device context inside a page; every run must leave a decodable stream.
foreach(target driver_escape_fuzz app_image_fuzz)
  kelv_fuzz_target(${target}
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp
    LIBS kelvgr_device kelvgr_korva_decode
    ARGS -runs=100000 -max_total_time=30 -rss_limit_mb=4096)
endforeach()
