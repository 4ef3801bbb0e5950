// The address sanitizer's options every program of the sanitizer build starts with (the run-time's own hook;
// ASAN_OPTIONS adds to them and overrides them).
//
// intercept_tls_get_addr=0: the leak check at exit scans the dynamic TLS blocks the run-time noted from
// __tls_get_addr. With this C library such a block is a plain heap block, which the run-time cannot size, so
// it notes none and the block is scanned as heap, reached from the thread's static TLS; except a block that
// happens to start 16 bytes past a page, where an older C library's layout is assumed: the allocator's chunk
// header is read as the block's start and size, and the scan of that made-up range crashes the checker
// ("Tracer caught signal 11"). The GL drivers and LLVM, loaded at run time, own such blocks in the threads
// they leave running, so a run failed now and then at its exit and passed when run again. Without the
// interception nothing is scanned less.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
