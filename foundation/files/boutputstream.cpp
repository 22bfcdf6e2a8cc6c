#include "foundation/files/boutputstream.h"

#include "foundation/containers/tstringlist.h"

#include <cstring>

namespace Tr {

BOutputStream::BOutputStream() : lineEnd_("\r\n") {}

BOutputStream::BOutputStream(const BString& lineEnd) : lineEnd_(lineEnd) {}

BOutputStream::~BOutputStream() = default;

void BOutputStream::setCapacity(int) {}

int BOutputStream::writeByte(unsigned char value) {
    return write(&value, 1);
}

int BOutputStream::writeInt16(unsigned short value) {
    unsigned char bytes[2];
    std::memcpy(bytes, &value, 2);
    return write(bytes, 2);
}

int BOutputStream::writeInt32(unsigned int value) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    return write(bytes, 4);
}

int BOutputStream::writeInt16LE(unsigned short value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
    return write(bytes, 2);
}

int BOutputStream::writeInt32LE(unsigned int value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return write(bytes, 4);
}

int BOutputStream::writeInt16BE(unsigned short value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value)};
    return write(bytes, 2);
}

int BOutputStream::writeInt32BE(unsigned int value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return write(bytes, 4);
}

int BOutputStream::writeString(const char* text, int n) {
    return write(reinterpret_cast<const unsigned char*>(text), n);
}

int BOutputStream::writeString(const BString& text) {
    return writeString(text.c_str(), text.length());
}

void BOutputStream::writeLine() {
    writeString(lineEnd_);
}

int BOutputStream::writeLine(char c) {
    if (writeString(&c, 1) == 0)
        return 0;
    return writeString(lineEnd_);
}

int BOutputStream::writeLine(const BString& text) {
    if (writeString(text) == 0)
        return 0;
    return writeString(lineEnd_);
}

int BOutputStream::writeStrings(TStringList& lines) {
    setCapacity(lines.GetTextLen(lineEnd_.length()));
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
        if (writeLine(lines.GetString(i)) == 0)
            return 0;
    }
    return 1;
}

}  // namespace Tr
