#pragma once

// A counting operator new for benchmark programs: every allocation made through operator new
// is counted, so that a benchmark can show that its hot path makes none. The header defines
// the replacement operators: include it in exactly one source file of a program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace Tr {
namespace Bench {

inline std::atomic<long> allocationCounter{0};

/** Allocations made through operator new since the program started. Any thread. */
inline long allocations() { return allocationCounter.load(std::memory_order_relaxed); }

} // namespace Bench
} // namespace Tr

// The replaced pair is malloc and free on both sides; the compiler, seeing the malloc inside
// operator new, takes the free in operator delete for a mismatch. The array and nothrow forms
// of the library call these.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    Tr::Bench::allocationCounter.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop
