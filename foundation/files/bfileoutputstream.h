#pragma once

// An output stream into a file. The file is written beside its final name and takes that
// name when it is closed (`closeFile` or the destructor) after every write worked; when
// a write failed, closing leaves the old file as it was.
//
// A stream belongs to one thread at a time.

#include "foundation/files/boutputstream.h"
#include "foundation/files/safefilewriter.h"

namespace Tr {

class BFileOutputStream : public BOutputStream {
public:
    // Keeps the name and opens the file at once for writing (an existing file is
    // replaced once the stream is closed).
    explicit BFileOutputStream(const BString& fileName);
    BFileOutputStream(const BString& fileName, const BString& lineEnd);
    // Closes the file when it is open.
    ~BFileOutputStream() override;

    // 0 when the file is not open or the bytes could not all be written; a write of 0
    // bytes on an open file gives 1.
    int write(const unsigned char* data, int n) override;

    bool isFileOpen() const { return writer_.isOpen(); }
    // Closes the file when it is open: 1 when the file now holds everything written,
    // 0 when a write or the closing failed (the old file then stays).
    int closeFile();
    // Opens the file again in the same way; used after closeFile.
    void openFile();

    const BString& getFileName() const { return fileName_; }

private:
    SafeFileWriter writer_;
    BString fileName_;
};

}  // namespace Tr
