// Defaults for the sanitizer runtimes of every test program.

#if defined(__SANITIZE_ADDRESS__)
// A cancelled thread unwinds through _Unwind_ForcedUnwind, which leaves the skipped frames'
// red zones poisoned on the real stack, and AddressSanitizer then reports its own next stack
// access there as an overflow. With locals on the fake stack the real stack carries no red
// zones (and returns are checked as well).
extern "C" const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1";
}
#endif
