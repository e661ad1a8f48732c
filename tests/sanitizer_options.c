/* The sanitizers' settings for every program of the sanitizer build, so that a test, the
   world host or a client run by hand behaves as under ./test. The collector's heap is not
   the allocator's: blocks that only collected objects refer to would look leaked, so leak
   detection is off. */
const char* __asan_default_options(void) { return "detect_leaks=0"; }
const char* __ubsan_default_options(void) { return "print_stacktrace=1"; }
