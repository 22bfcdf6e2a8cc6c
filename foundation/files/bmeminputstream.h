#pragma once

// An input stream over a memory block: the caller's block, used as it is (and freed with
// free() at the end when the stream is told to own it), or a copy that the stream owns.
//
// A stream belongs to one thread at a time.

#include "foundation/files/binputstream.h"

namespace Tr {

// Where a seek counts from. The numbers are the stream's own, not those of fseek.
enum SeekOrigin {
    SeekFromStart = 0,    // the new position is the offset
    SeekFromEnd = 1,      // size - offset
    SeekFromCurrent = 2,  // position + offset
};

class BMemInputStream : public BInputStream {
public:
    // An empty stream.
    BMemInputStream();
    // With data and len > 0: copy non-zero makes the stream own a copy; otherwise the
    // caller's block is used and freed at the end when owns is non-zero. Null data or
    // len <= 0 give an empty stream that owns nothing.
    BMemInputStream(const unsigned char* data, int len, int copy, int owns);
    BMemInputStream(const unsigned char* data, int len, const BString& name, int copy, int owns);
    ~BMemInputStream() override;

    // Position 0; frees the old block when the stream owned it; then as the constructor.
    void setData(const unsigned char* data, int len, int copy, int owns);

    // Copies min(n, size - position) bytes and advances; 0 for n <= 0.
    int read(unsigned char* buffer, int n) override;
    // size - position, never below 0.
    int available() const override;

    // The new position (see SeekOrigin), clamped to 0 .. size, stored and returned. An
    // unknown origin leaves the position as it is.
    int seek(int offset, SeekOrigin origin);

    int getPosition() const { return position_; }
    int getSize() const { return size_; }

private:
    void release();

    const unsigned char* data_ = nullptr;
    int position_ = 0;
    int size_ = 0;
    int owns_ = 0;
};

}  // namespace Tr
