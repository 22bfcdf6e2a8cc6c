#pragma once

// An abstract input stream of bytes with integer reads on top of one pure `read`. Bytes
// that are not delivered (past the end) count as 0; the byte and 16-bit reads do not
// extend the sign (0 .. 255, 0 .. 65535).
//
// A stream belongs to one thread at a time.

#include "foundation/text/bstring.h"

namespace Tr {

class BInputStream {
public:
    BInputStream();
    explicit BInputStream(const BString& name);
    virtual ~BInputStream();
    BInputStream(const BInputStream&) = delete;
    BInputStream& operator=(const BInputStream&) = delete;

    // Reads at most n bytes into buffer; the number read, 0 when none.
    virtual int read(unsigned char* buffer, int n) = 0;
    // Bytes left.
    virtual int available() const = 0;

    int readByte();
    // In the machine's own byte order.
    int readInt16();
    int readInt32();
    // Least significant byte first.
    int readInt16LE();
    int readInt32LE();
    // Most significant byte first.
    int readInt16BE();
    int readInt32BE();

    const BString& getName() const { return name_; }

protected:
    void setName(const BString& name) { name_ = name; }

private:
    BString name_;
};

}  // namespace Tr
