#pragma once

#include <atomic>
#include <new>

namespace Tr {

/** An append-only array of pointers whose slots never move and are never freed while the
    list lives, so that other threads may read it without a lock while one thread appends.

    Slots live in blocks of 16, 32, 64, ... pointers; a block, once made, stays where it is.
    `count()` is published with release after the new slot is written, so a reader that sees
    a count sees every slot below it. Slot contents may also be replaced by `set`, which
    stores with release.

    Threads: `count`, `get` from any thread at any time; `add`, `set` and `clear` by one thread
    at a time (the owner's lock serialises them). `clear` only resets the count: slots already
    handed out stay readable until the list is destroyed. The list does not own what its
    slots point to. */
template <class T>
class StableList {
public:
    StableList() = default;
    StableList(const StableList&) = delete;
    StableList& operator=(const StableList&) = delete;
    ~StableList()
    {
        for (auto& b : blocks_)
            delete[] b.load(std::memory_order_relaxed);
    }

    /** Number of slots published. */
    int count() const { return count_.load(std::memory_order_acquire); }

    /** The pointer in slot index, or null for an index outside 0 .. count()-1. */
    T* get(int index) const
    {
        if (index < 0 || index >= count())
            return nullptr;
        int offset = 0;
        std::atomic<T*>* block = blockOf(index, offset);
        return block[offset].load(std::memory_order_acquire);
    }

    /** Appends the pointer and returns the new count. Throws std::bad_alloc when the list is
        full (more than about 2^30 slots) or memory runs out; the list is then unchanged. */
    int add(T* item)
    {
        const int index = count_.load(std::memory_order_relaxed);
        int offset = 0;
        const int b = blockIndex(index, offset);
        if (b >= kBlocks)
            throw std::bad_alloc();
        std::atomic<T*>* block = blocks_[b].load(std::memory_order_relaxed);
        if (block == nullptr) {
            block = new std::atomic<T*>[blockSize(b)];
            for (int i = 0; i < blockSize(b); ++i)
                block[i].store(nullptr, std::memory_order_relaxed);
            blocks_[b].store(block, std::memory_order_release);
        }
        block[offset].store(item, std::memory_order_release);
        count_.store(index + 1, std::memory_order_release);
        return index + 1;
    }

    /** Replaces the pointer in slot index; nothing for an index outside the list. */
    void set(int index, T* item)
    {
        if (index < 0 || index >= count())
            return;
        int offset = 0;
        blockOf(index, offset)[offset].store(item, std::memory_order_release);
    }

    /** Removes slot index, moving the later ones down by one; nothing outside the list. A
        reader at that moment may see an item twice or miss the moved one once. */
    void remove(int index)
    {
        const int n = count();
        if (index < 0 || index >= n)
            return;
        for (int i = index; i + 1 < n; ++i)
            set(i, get(i + 1));
        count_.store(n - 1, std::memory_order_release);
    }

    /** Sets the count to 0; the blocks stay for reuse and for readers still inside them. */
    void clear() { count_.store(0, std::memory_order_release); }

private:
    static constexpr int kFirst = 16;
    static constexpr int kBlocks = 26; // 16 * (2^26 - 1) slots in all

    static int blockSize(int b) { return kFirst << b; }

    // Block b holds the slots 16 * (2^b - 1) .. 16 * (2^(b+1) - 1) - 1.
    static int blockIndex(int index, int& offset)
    {
        const unsigned group = static_cast<unsigned>(index) / kFirst + 1;
        const int b = 31 - __builtin_clz(group);
        offset = index - kFirst * ((1 << b) - 1);
        return b;
    }

    std::atomic<T*>* blockOf(int index, int& offset) const
    {
        return blocks_[blockIndex(index, offset)].load(std::memory_order_acquire);
    }

    std::atomic<std::atomic<T*>*> blocks_[kBlocks] = {};
    std::atomic<int> count_{0};
};

} // namespace Tr
