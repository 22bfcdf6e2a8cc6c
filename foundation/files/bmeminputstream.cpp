#include "foundation/files/bmeminputstream.h"

#include <cstdlib>
#include <cstring>

namespace Tr {

BMemInputStream::BMemInputStream() = default;

BMemInputStream::BMemInputStream(const unsigned char* data, int len, int copy, int owns) {
    setData(data, len, copy, owns);
}

BMemInputStream::BMemInputStream(const unsigned char* data, int len, const BString& name, int copy,
                                 int owns)
    : BInputStream(name) {
    setData(data, len, copy, owns);
}

BMemInputStream::~BMemInputStream() {
    release();
}

void BMemInputStream::release() {
    if (owns_ != 0)
        std::free(const_cast<unsigned char*>(data_));
    data_ = nullptr;
    owns_ = 0;
    size_ = 0;
}

void BMemInputStream::setData(const unsigned char* data, int len, int copy, int owns) {
    position_ = 0;
    release();
    if (data == nullptr || len <= 0)
        return;
    if (copy != 0) {
        unsigned char* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(len)));
        if (block == nullptr)
            return;
        std::memcpy(block, data, static_cast<size_t>(len));
        data_ = block;
        owns_ = 1;
    } else {
        data_ = data;
        owns_ = owns != 0 ? 1 : 0;
    }
    size_ = len;
}

int BMemInputStream::read(unsigned char* buffer, int n) {
    // A negative count must not turn into a huge copy.
    if (n <= 0 || buffer == nullptr)
        return 0;
    const int left = available();
    const int count = n < left ? n : left;
    if (count <= 0)
        return 0;
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(count));
    position_ += count;
    return count;
}

int BMemInputStream::available() const {
    const int left = size_ - position_;
    return left > 0 ? left : 0;
}

int BMemInputStream::seek(int offset, SeekOrigin origin) {
    long long target = position_;
    switch (origin) {
        case SeekFromStart:
            target = offset;
            break;
        case SeekFromEnd:
            target = static_cast<long long>(size_) - offset;
            break;
        case SeekFromCurrent:
            target = static_cast<long long>(position_) + offset;
            break;
        default:
            break;
    }
    if (target < 0)
        target = 0;
    if (target > size_)
        target = size_;
    position_ = static_cast<int>(target);
    return position_;
}

}  // namespace Tr
