#include "foundation/files/safefilewriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Tr {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

std::atomic<unsigned> tempCounter{0};

// The folder part of a name: "." for a bare name, "/" for a name in the root.
BString folderOf(const BString& name) {
    const char* text = name.c_str();
    const char* slash = std::strrchr(text, '/');
    if (slash == nullptr)
        return BString(".");
    if (slash == text)
        return BString("/");
    return BString(text, static_cast<int>(slash - text));
}

BString baseOf(const BString& name) {
    const char* text = name.c_str();
    const char* slash = std::strrchr(text, '/');
    return BString(slash == nullptr ? text : slash + 1);
}

// Whether name has the form of a temporary file of the target base: "." + base + a suffix
// ".<pid>-<counter>-<time>.tmp", the base cut short when the whole would pass NAME_MAX.
bool isTemporaryNameOf(const char* name, const BString& base) {
    static const char kEnd[] = ".tmp";
    const std::size_t length = std::strlen(name);
    const std::size_t endLength = sizeof kEnd - 1;
    if (length < 1 + endLength || name[0] != '.' ||
        std::strcmp(name + length - endLength, kEnd) != 0)
        return false;
    // Three numbers joined by '-', read from the end, then the '.' that ends the base.
    std::size_t at = length - endLength;
    for (int field = 0; field < 3; ++field) {
        const std::size_t digitsEnd = at;
        while (at > 1 && name[at - 1] >= '0' && name[at - 1] <= '9')
            --at;
        if (at == digitsEnd || at <= 1 || name[at - 1] != (field < 2 ? '-' : '.'))
            return false;
        --at;
    }
    const std::size_t baseLength = at - 1;
    const std::size_t fullLength = static_cast<std::size_t>(base.length());
    if (baseLength > fullLength || std::memcmp(name + 1, base.c_str(), baseLength) != 0)
        return false;
    return baseLength == fullLength || length == NAME_MAX;
}

// Removes the temporary files of the target base that a writer left behind when it was killed
// (or stopped by a file-size limit) before it could remove them. A writer holds a lock on its
// temporary file from its creation until it is renamed or removed, and the system lets go of
// the lock when the writer's process ends, however it ends: a file whose lock can be taken has
// no writer any more. Files of other names, of other users and other kinds stay.
void removeLeftovers(const BString& folder, const BString& base) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryNameOf(entry->d_name, base))
            continue;
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        // The name must still be this file when it goes: removed under the lock, so that a
        // writer that creates a file and locks it next finds out (see open).
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// The file a symbolic link finally names, so that the link itself survives the rename.
BString resolveTarget(const BString& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return name;
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr)
        return name;  // a dangling link is replaced like a file
    BString result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

SafeFileWriter::~SafeFileWriter() {
    discard();
}

bool SafeFileWriter::open(const BString& fileName) {
    discard();
    failed_ = false;
    used_ = 0;
    target_ = resolveTarget(fileName);

    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return false;
    // A file its user made read-only stays as it is, as it would when opened for writing.
    if (exists && ::access(target_.c_str(), W_OK) != 0)
        return false;

    // A hidden name beside the target: the same file system, so the rename is atomic, and
    // the folder's file lists do not offer it.
    const BString base = baseOf(target_);
    removeLeftovers(folderOf(target_), base);
    const BString folder = folderOf(target_) + "/.";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        const int suffixLength = std::snprintf(
            suffix, sizeof suffix, ".%ld-%u-%ld.tmp", static_cast<long>(::getpid()),
            tempCounter.fetch_add(1), static_cast<long>(std::time(nullptr)));
        // A target whose name is near the longest a folder allows still gets a companion:
        // its name is shortened, not refused.
        const int room = NAME_MAX - 1 - suffixLength;
        temp_ = folder + (base.length() > room ? BString(base.c_str(), room) : base) + suffix;
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            if (errno != EEXIST)
                return false;
            continue;
        }
        // Held until the file is renamed or removed, on a descriptor of its own, so that
        // closing the written one before the rename keeps it: it tells the saves of other
        // writers that this file is not a leftover. A file system without locks (or no
        // descriptor to spare) leaves the file unguarded: a save elsewhere may then remove
        // it, and the commit reports that.
        lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX) != 0)
            releaseLock();
        // Between the creation and the lock another save may have taken the new file for a
        // leftover and removed it; then it has no name any more and the next one is tried.
        struct stat created {};
        if (::fstat(fd_, &created) == 0 && created.st_nlink > 0)
            break;
        closeAndRemove();
    }
    if (fd_ < 0)
        return false;
    // The replacement keeps the permissions of the file it replaces.
    if (exists)
        ::fchmod(fd_, st.st_mode & 07777);
    buffer_.resize(kBufferSize);
    return true;
}

bool SafeFileWriter::write(const void* data, int length) {
    if (fd_ < 0 || failed_ || length < 0 || (length > 0 && data == nullptr))
        return false;
    const char* bytes = static_cast<const char*>(data);
    std::size_t left = static_cast<std::size_t>(length);
    while (left > 0) {
        if (used_ == buffer_.size() && !flushBuffer())
            return false;
        const std::size_t n = left < buffer_.size() - used_ ? left : buffer_.size() - used_;
        std::memcpy(buffer_.data() + used_, bytes, n);
        used_ += n;
        bytes += n;
        left -= n;
    }
    return true;
}

bool SafeFileWriter::write(const BString& text) {
    return write(text.c_str(), text.length());
}

bool SafeFileWriter::flushBuffer() {
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A full disk, a file-size limit or an I/O error: the file is not what was asked.
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return true;
}

bool SafeFileWriter::commit() {
    if (fd_ < 0)
        return false;
    bool ok = !failed_ && flushBuffer();
    // The data must be on the disk before the name points at it, or a crash right after
    // the rename could leave an empty file in place of the old one.
    ok = ok && ::fsync(fd_) == 0;
    const int closed = ::close(fd_);
    fd_ = -1;
    ok = ok && closed == 0;
    ok = ok && std::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok)
        ::unlink(temp_.c_str());
    releaseLock();
    if (!ok) {
        failed_ = true;
        return false;
    }
    // Best effort: make the new directory entry itself durable.
    const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void SafeFileWriter::discard() {
    closeAndRemove();
}

void SafeFileWriter::closeAndRemove() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    releaseLock();
}

void SafeFileWriter::releaseLock() {
    if (lockFd_ < 0)
        return;
    ::close(lockFd_);
    lockFd_ = -1;
}

}  // namespace Tr
