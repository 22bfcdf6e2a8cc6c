#include "foundation/files/bmemoutputstream.h"

#include "foundation/system/debugoutput.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace Tr {

BMemOutputStream::BMemOutputStream() = default;

BMemOutputStream::BMemOutputStream(int initialSize) {
  assertDataSize(initialSize);
}

BMemOutputStream::BMemOutputStream(int initialSize, int growthStep)
    : growthStep_(growthStep) {
  assertDataSize(initialSize);
}

BMemOutputStream::BMemOutputStream(int initialSize, int growthStep,
                                   const BString &lineEnd)
    : BOutputStream(lineEnd), growthStep_(growthStep) {
  assertDataSize(initialSize);
}

BMemOutputStream::~BMemOutputStream() { std::free(data_); }

int BMemOutputStream::assertDataSize(int s) {
  if (s <= 0 || s <= capacity_)
    return 1;
  int newCapacity = s;
  if (data_ != nullptr) {
    const long long stepped =
        static_cast<long long>(capacity_) + (growthStep_ > 0 ? growthStep_ : 0);
    if (stepped > s)
      newCapacity = stepped > INT_MAX ? INT_MAX : static_cast<int>(stepped);
  }
  unsigned char *block = static_cast<unsigned char *>(
      std::malloc(static_cast<size_t>(newCapacity)));
  if (block == nullptr) {
    EH_out(2, "Error allocating memory (%d bytes)", newCapacity);
    return 0;
  }
  if (length_ > 0)
    std::memcpy(block, data_, static_cast<size_t>(length_));
  std::free(data_);
  data_ = block;
  capacity_ = newCapacity;
  return 1;
}

int BMemOutputStream::write(const unsigned char *data, int n) {
  // A negative count, or one that overflows the length, would copy past the
  // block.
  if (n < 0 || n > INT_MAX - length_)
    return 0;
  if (n == 0)
    return 1;
  if (data == nullptr || assertDataSize(length_ + n) == 0)
    return 0;
  std::memcpy(data_ + length_, data, static_cast<size_t>(n));
  length_ += n;
  return 1;
}

void BMemOutputStream::setCapacity(int n) { assertDataSize(n); }

BString BMemOutputStream::GetText() const {
  if (data_ == nullptr || length_ == 0)
    return BString();
  return BString(reinterpret_cast<const char *>(data_), length_);
}

void BMemOutputStream::reset() { length_ = 0; }

unsigned char *BMemOutputStream::stealData() {
  unsigned char *block = data_;
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  return block;
}

} // namespace Tr
