# The compiler cache, where one is installed and no launcher was chosen. ccache reads the
# paths under the source root relative to it and leaves the build folder out of its hash,
# so another clone, a build folder made afresh and the nested fuzz and 32-bit builds hit
# what the machine compiled before.
function(kelv_use_ccache source_root)
  find_program(KELV_CCACHE ccache)
  if(KELV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${source_root} CCACHE_NOHASHDIR=1 ${KELV_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
  endif()
endfunction()
