#pragma once

// A map from texts to values for the lookups on every read of the string list and the INI
// file: open addressing with linear probing, at most half full, each slot holding its name's
// hash so that a lookup compares hashes before it touches a text. The order of the names is
// not kept; the empty text is never a key.
//
// References and pointers to values are valid until the next insertion or erasure.
//
// Owned by its user; no lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/text/bstring.h"

namespace Tr {

template <class T>
class BStringHashMap {
public:
    // The hash of a text: a multiply-and-fold over eight bytes at a time, in line, since names
    // are short and a call into a general-purpose hash would cost more than the rest of a
    // lookup. Never 0. Seeded per process, so that a file cannot be made up in advance whose
    // keys all land in one run of slots.
    static std::size_t hashOf(const BString& name) noexcept {
        const char* p = name.c_str();
        std::size_t n = static_cast<std::size_t>(name.length());
        uint64_t h = seed() ^ n;
        while (n >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
            p += 8;
            n -= 8;
        }
        uint64_t tail = 0;
        for (std::size_t i = 0; i < n; ++i)
            tail |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 29;
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
        return static_cast<std::size_t>(h | 1);  // 0 marks a free slot
    }

    std::size_t size() const { return used_; }

    // The value of the name, or null.
    T* find(const BString& name) noexcept {
        if (used_ == 0)
            return nullptr;
        const std::size_t hash = hashOf(name);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.hash == 0)
                return nullptr;
            if (slot.hash == hash && slot.name.equals(name))
                return &slot.value;
        }
    }
    const T* find(const BString& name) const noexcept {
        return const_cast<BStringHashMap*>(this)->find(name);
    }

    // The value of the name, made (value-initialised) when missing. The name must not be
    // empty.
    T& get(const BString& name) {
        if (T* value = find(name))
            return *value;
        if (2 * (used_ + 1) > slots_.size())
            rehash(slots_.empty() ? 8 : 2 * slots_.size());
        const std::size_t hash = hashOf(name);
        Slot& slot = slots_[freeSlotFor(hash)];
        slot.hash = hash;
        slot.name = name;
        ++used_;
        return slot.value;
    }

    // Removes the entry whose value find or get gave.
    void erase(const T* value) noexcept {
        const std::size_t mask = slots_.size() - 1;
        std::size_t hole = static_cast<std::size_t>(reinterpret_cast<const char*>(value) -
                                                    reinterpret_cast<const char*>(&slots_[0].value)) /
                           sizeof(Slot);
        slots_[hole] = Slot();
        --used_;
        // Linear probing without markers: later slots of the same run that may sit in the
        // hole move back into it, so that every lookup still meets its name before a free
        // slot.
        for (std::size_t i = (hole + 1) & mask; slots_[i].hash != 0; i = (i + 1) & mask) {
            const std::size_t home = slots_[i].hash & mask;
            // A slot stays when its home lies cyclically in (hole, i].
            const bool stays = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
            if (stays)
                continue;
            slots_[hole] = std::move(slots_[i]);
            slots_[i] = Slot();
            hole = i;
        }
    }

    // Removes every entry; the room stays.
    void clear() {
        if (used_ == 0)
            return;
        for (Slot& slot : slots_)
            slot = Slot();
        used_ = 0;
    }

    // Calls visit(name, value) for every entry, in no particular order.
    template <class Visit>
    void forEach(Visit visit) {
        for (Slot& slot : slots_) {
            if (slot.hash != 0)
                visit(slot.name, slot.value);
        }
    }

private:
    static uint64_t seed() noexcept {
        // The address of a static (moved by address-space randomisation) and the clock at the
        // first use; made on first use, so that lookups from static initialisers work.
        static const uint64_t value = [] {
            static const char anchor = 0;
            uint64_t v = reinterpret_cast<uintptr_t>(&anchor) ^
                         static_cast<uint64_t>(
                             std::chrono::steady_clock::now().time_since_epoch().count());
            v = (v ^ (v >> 31)) * 0x9E3779B97F4A7C15ull;
            return v ^ (v >> 29);
        }();
        return value;
    }

    struct Slot {
        std::size_t hash = 0;  // 0: the slot is free
        BString name;
        T value{};
    };

    std::size_t freeSlotFor(std::size_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].hash != 0)
            i = (i + 1) & mask;
        return i;
    }

    void rehash(std::size_t count) {
        std::vector<Slot> old(count);
        old.swap(slots_);
        for (Slot& slot : old) {
            if (slot.hash != 0)
                slots_[freeSlotFor(slot.hash)] = std::move(slot);
        }
    }

    std::vector<Slot> slots_;  // a power of two in size, at most half used; empty at first
    std::size_t used_ = 0;
};

}  // namespace Tr
