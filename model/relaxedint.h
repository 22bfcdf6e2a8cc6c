#pragma once

// Relaxed atomic access to plain ints and pointers that several threads share without a lock:
// the global variables, the statistics counters, the processing and log switches and the
// listener pointers of the engine parameters. The data stay plain (an int[360] that the plug-in
// host reads and writes through a raw pointer keeps its layout); each access is atomic on its
// own, so no torn value is ever seen, and no sequence of accesses is. Every thread that touches
// such a value from outside its owner's lock goes through these helpers.

namespace Tr {

/** The value, read atomically without ordering. */
inline int relaxedLoad(const int& value) { return __atomic_load_n(&value, __ATOMIC_RELAXED); }

/** Stores the value atomically without ordering. */
inline void relaxedStore(int& target, int value) { __atomic_store_n(&target, value, __ATOMIC_RELAXED); }

/** Adds delta atomically (wrapping in 32 bits) and returns the new value. */
inline int relaxedAdd(int& target, int delta)
{
    // Through unsigned arithmetic so that a counter running past INT_MAX wraps instead of
    // being undefined.
    return static_cast<int>(__atomic_add_fetch(reinterpret_cast<unsigned*>(&target),
                                               static_cast<unsigned>(delta), __ATOMIC_RELAXED));
}

/** A shared pointer, read atomically without ordering. */
template <typename T>
inline T* relaxedLoadPtr(T* const& value)
{
    return __atomic_load_n(&value, __ATOMIC_RELAXED);
}

/** Stores a shared pointer atomically without ordering. */
template <typename T>
inline void relaxedStorePtr(T*& target, T* value)
{
    __atomic_store_n(&target, value, __ATOMIC_RELAXED);
}

} // namespace Tr
