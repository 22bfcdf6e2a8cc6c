#include "foundation/files/safefilewriter.h"

#include <fcntl.h>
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
    const BString folder = folderOf(target_) + "/.";
    const BString base = baseOf(target_);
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
        if (fd_ >= 0)
            break;
        if (errno != EEXIST)
            return false;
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
    if (!ok) {
        ::unlink(temp_.c_str());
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
}

}  // namespace Tr
