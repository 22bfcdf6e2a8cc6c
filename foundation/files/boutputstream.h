#pragma once

// An abstract output stream of bytes with integer, text and line operations on top of
// one pure `write`. The line end is "\r\n" unless a constructor is given another one.
//
// A stream belongs to one thread at a time.

#include "foundation/text/bstring.h"

namespace Tr {

class TStringList;

class BOutputStream {
public:
    BOutputStream();
    explicit BOutputStream(const BString& lineEnd);
    virtual ~BOutputStream();
    BOutputStream(const BOutputStream&) = delete;
    BOutputStream& operator=(const BOutputStream&) = delete;

    // Writes n bytes; non-zero when all were written.
    virtual int write(const unsigned char* data, int n) = 0;
    // A hint of the bytes about to be written; the base does nothing.
    virtual void setCapacity(int n);

    int writeByte(unsigned char value);
    // In the machine's own byte order.
    int writeInt16(unsigned short value);
    int writeInt32(unsigned int value);
    // Least significant byte first.
    int writeInt16LE(unsigned short value);
    int writeInt32LE(unsigned int value);
    // Most significant byte first.
    int writeInt16BE(unsigned short value);
    int writeInt32BE(unsigned int value);

    // n bytes of the text; the text's bytes without terminator.
    int writeString(const char* text, int n);
    int writeString(const BString& text);

    // The line end; the character or text, then the line end. The two-part forms give 0
    // without writing the line end when the first part fails.
    void writeLine();
    int writeLine(char c);
    int writeLine(const BString& text);

    // Announces the total size (line lengths plus line ends), then writes every line
    // followed by the line end; 0 at the first failed write, else 1.
    int writeStrings(TStringList& lines);

    const BString& getLineEnd() const { return lineEnd_; }

private:
    BString lineEnd_;
};

}  // namespace Tr
