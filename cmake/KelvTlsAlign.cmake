# The sanitizer runtime of GCC 12 sizes a library's dynamic thread-local block by
# guessing: a block that starts 16 bytes into a page is taken for one with an old C
# library's header before it, and the 16 bytes before it are read as that header's
# start and size. A small block from the sanitizer's allocator starts there now and
# then (its chunk header sits before it), and the leak check at exit then scans a
# made-up range and its tracer crashes. Which block lands there depends only on the
# heap's layout, so any change of allocations (a cache, one string more) can start or
# stop it. Blocks aligned to 64 bytes never start 16 bytes into a page: every shared
# library of the sanitizer build gets a 64-byte aligned thread-local variable, which
# makes the C library align the whole block.
function(kelv_align_thread_local_blocks)
  add_library(kelv_tls_align OBJECT ${PROJECT_SOURCE_DIR}/cmake/tls/tls_align.cpp)
  set_target_properties(kelv_tls_align PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:kelv_tls_align>)
      endif()
    endforeach()
  endwhile()
endfunction()
