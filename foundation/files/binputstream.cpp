#include "foundation/files/binputstream.h"

#include <cstdint>
#include <cstring>

namespace Tr {

BInputStream::BInputStream() = default;

BInputStream::BInputStream(const BString& name) : name_(name) {}

BInputStream::~BInputStream() = default;

int BInputStream::readByte() {
    unsigned char b[1] = {0};
    read(b, 1);
    return b[0];
}

int BInputStream::readInt16() {
    unsigned char b[2] = {0, 0};
    read(b, 2);
    std::uint16_t value = 0;
    std::memcpy(&value, b, 2);
    return value;
}

int BInputStream::readInt32() {
    unsigned char b[4] = {0, 0, 0, 0};
    read(b, 4);
    std::int32_t value = 0;
    std::memcpy(&value, b, 4);
    return value;
}

int BInputStream::readInt16LE() {
    unsigned char b[2] = {0, 0};
    read(b, 2);
    return b[0] | (b[1] << 8);
}

int BInputStream::readInt32LE() {
    unsigned char b[4] = {0, 0, 0, 0};
    read(b, 4);
    return static_cast<int>(b[0] | (b[1] << 8) | (b[2] << 16) |
                            (static_cast<unsigned>(b[3]) << 24));
}

int BInputStream::readInt16BE() {
    unsigned char b[2] = {0, 0};
    read(b, 2);
    return (b[0] << 8) | b[1];
}

int BInputStream::readInt32BE() {
    unsigned char b[4] = {0, 0, 0, 0};
    read(b, 4);
    return static_cast<int>((static_cast<unsigned>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) |
                            b[3]);
}

}  // namespace Tr
