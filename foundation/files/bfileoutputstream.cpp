#include "foundation/files/bfileoutputstream.h"

namespace Tr {

BFileOutputStream::BFileOutputStream(const BString& fileName) : fileName_(fileName) {
    openFile();
}

BFileOutputStream::BFileOutputStream(const BString& fileName, const BString& lineEnd)
    : BOutputStream(lineEnd), fileName_(fileName) {
    openFile();
}

BFileOutputStream::~BFileOutputStream() {
    closeFile();
}

int BFileOutputStream::write(const unsigned char* data, int n) {
    if (!writer_.isOpen())
        return 0;
    return writer_.write(data, n) ? 1 : 0;
}

int BFileOutputStream::closeFile() {
    if (!writer_.isOpen())
        return 0;
    return writer_.commit() ? 1 : 0;
}

void BFileOutputStream::openFile() {
    writer_.open(fileName_);
}

}  // namespace Tr
