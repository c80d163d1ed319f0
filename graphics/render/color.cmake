# Tests, fuzzer and fuzz seeds of the colour engine and the colour-matching set-up.
set(color_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/color_profile)
set(color_seed_dirs ${color_seeds})
foreach(dir /usr/share/color/icc /usr/share/color/argyll/ref)
  if(EXISTS ${dir})
    list(APPEND color_seed_dirs ${dir})
  endif()
endforeach()
kelv_fuzz_target(color_profile_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/color_profile_fuzz.cpp
  LIBS kelvcolor
  ARGS -runs=200000 -max_total_time=30 -rss_limit_mb=4096 -max_len=65536
       ${CMAKE_BINARY_DIR}/fuzz-corpus/color_profile ${color_seed_dirs})
if(KELV_FUZZ_TESTS)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/color_profile)
endif()
# The writer's profiles as seeds: matrix/TRC, lut8 and lut16, written at build time.
kelv_fuzz_seed_maker(color_profile_seeds SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/color_profile_seeds.cpp
                     LIBS kelv_icc_writer OUTPUT ${color_seeds})

if(NOT KELV_TESTS OR KELV_FUZZ)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
# The engine against known answers, our own profiles and the Debian profiles, with
# lcms2 as an independent reader.
kelv_test(color_engine_test
  SOURCES color_engine_test.cpp color_profile_test.cpp
  LIBS kelvcolor kelv_icc_writer PkgConfig::LCMS2 INCLUDES ${CMAKE_CURRENT_SOURCE_DIR} DEPENDS kelv)
# The colour-matching set-up over the item engine, with the outside library's double
# installed in a test root's driver folder and kelvrs for the profile-failure text.
kelv_test(color_match_test SOURCES color_match_test.cpp LIBS kelvgr_render kelv_icc_writer
          DEPENDS kelvzuldouble kelvrs)
