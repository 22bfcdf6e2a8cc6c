#pragma once

#include <cstring>
#include <utility>

#include "foundation/text/bstring.h"

namespace Tr {

// Builds one new BString bit by bit in linear time: it keeps its own write position and grows
// its room by doubling (BString::append grows to exactly the size needed, so appending to a
// text without reserved room copies it at every step), and the result gets exactly the
// capacity its caller asks for, however the text grew on the way.
//
// Owned by the code that builds; one thread. Text written must not contain zero bytes.
class BStringBuilder {
public:
    // A result of capacity max(capacity, final length).
    explicit BStringBuilder(int capacity) : capacity_(capacity < 0 ? 0 : capacity) {
        if (capacity_ > 0) {
            text_.eraseWithNewCapacity(capacity_);
            room_ = text_.getCapacity();
            data_ = writable();
        }
    }
    BStringBuilder(BStringBuilder const&) = delete;
    BStringBuilder& operator=(BStringBuilder const&) = delete;

    void put(char c) {
        if (length_ + 1 > room_) {
            grow(1);
        }
        data_[length_++] = c;
    }
    void put(char const* bytes, int n) {
        if (n <= 0) {
            return;
        }
        if (length_ + n > room_) {
            grow(n);
        }
        std::memcpy(data_ + length_, bytes, static_cast<size_t>(n));
        length_ += n;
    }
    void put(BString const& s) { put(s.c_str(), s.length()); }

    // Room for n more bytes, written through the pointer returned; commit(k) then counts the
    // k bytes (k <= n) actually written.
    char* reserve(int n) {
        if (length_ + n > room_) {
            grow(n);
        }
        return data_ + length_;
    }
    void commit(int k) { length_ += k; }

    int length() const { return length_; }

    // The text built; the builder is empty afterwards.
    BString finish() {
        int const wanted = length_ > capacity_ ? length_ : capacity_;
        BString out;
        if (wanted == 0) {
            // Nothing written into any buffer: the shared empty text.
        } else if (room_ == wanted) {
            text_.setOwnLength(length_);
            out = std::move(text_);
        } else {
            // Grown past the asked capacity on the way: one copy into the exact size.
            data_[length_] = 0;
            out = BString(data_, length_, wanted);
        }
        text_ = BString();
        data_ = nullptr;
        room_ = length_ = capacity_ = 0;
        return out;
    }

private:
    // The buffer is this builder's own string's alone (made by eraseWithNewCapacity or
    // setCapacity), so writing into it changes no other string.
    char* writable() { return const_cast<char*>(text_.c_str()); }

    void grow(int n) {
        int need = length_ + n;
        int next = room_ < need / 2 ? need : room_ * 2;
        if (next < need) {
            next = need;
        }
        if (room_ == 0) {
            text_.eraseWithNewCapacity(next);
        } else {
            text_.setOwnLength(length_);  // the text so far is what the new buffer keeps
            text_.setCapacity(next);
        }
        room_ = text_.getCapacity();
        data_ = writable();
    }

    BString text_;
    char* data_ = nullptr;  // text_'s bytes while room_ > 0
    int room_ = 0;          // text_'s capacity
    int length_ = 0;        // bytes written
    int capacity_ = 0;      // the capacity the result is to have at least
};

}  // namespace Tr
