// Linked into every shared library of the sanitizer build (cmake/KelvTlsAlign.cmake):
// raises the alignment of the library's thread-local block to 64 bytes. Never used.
alignas(64) thread_local char kelv_tls_block_alignment[1];
