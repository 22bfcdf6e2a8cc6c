#pragma once

// Writes a file so that a failure never costs the old content: the bytes go to a new
// temporary file in the target's folder, every write is checked, and only `commit`
// renames the finished file over the target (after flushing it to the disk). Any failure
// leaves the target as it was and removes the temporary file. A target that is a
// symbolic link keeps its link: the file it points to is replaced. The new file gets the
// old file's permissions, or the usual ones for a new file.
//
// A writer whose process is killed (or stopped by a file-size limit) cannot remove its
// temporary file, so every `open` first removes the temporary files of the same target that
// no live writer holds: each writer keeps a lock on its own until it is renamed or removed,
// and the system lets go of it when the process ends.
//
// Owned by its user, one thread at a time. Destroying a writer without `commit`
// discards what was written.

#include "foundation/text/bstring.h"

#include <cstddef>
#include <vector>

namespace Tr {

class SafeFileWriter {
public:
    SafeFileWriter() = default;
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Starts a new file for the target (discarding one still open), after removing the
    // temporary files that killed writers of the same target left behind. False when the
    // temporary file cannot be made (missing folder, no room), the target is a folder or
    // a file the process may not write.
    bool open(const BString& fileName);

    // Appends bytes; false when the writer is not open or this or an earlier write
    // failed. A write of 0 bytes succeeds while the writer is open and healthy.
    bool write(const void* data, int length);
    bool write(const BString& text);

    // Finishes the file and renames it over the target; true on success. On any
    // failure (an earlier write, flushing, closing, renaming) the target is unchanged.
    // The writer is closed afterwards either way.
    bool commit();

    // Closes and removes the temporary file; the target is unchanged.
    void discard();

    bool isOpen() const { return fd_ >= 0; }

private:
    bool flushBuffer();
    void closeAndRemove();
    void releaseLock();

    int fd_ = -1;
    int lockFd_ = -1;  // holds the temporary file's lock until it is renamed or removed
    bool failed_ = false;
    BString target_;
    BString temp_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

}  // namespace Tr
