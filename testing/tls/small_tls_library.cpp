// A library with a thread-local block of three bytes, as the user-interface module has.
thread_local char t_small_block[3];

extern "C" __attribute__((visibility("default"))) char* TouchSmallThreadLocalBlock() {
    t_small_block[0] = 1;
    return t_small_block;
}
