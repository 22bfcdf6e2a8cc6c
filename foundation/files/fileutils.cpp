#include "foundation/files/fileutils.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tr {

namespace {

// Closes a stdio file on every path out of a function.
class FileCloser {
public:
    explicit FileCloser(FILE* file) : file_(file) {}
    ~FileCloser() {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    FILE* file_ = nullptr;
};

bool statPath(const char* path, struct stat& st) {
    return path != nullptr && ::stat(path, &st) == 0;
}

}  // namespace

// Whole-file read ---------------------------------------------------------------------------

void* getMemoryMappedFile(const BString& fileName, int& size, BString* error) {
    FILE* file = std::fopen(fileName.c_str(), "rb");
    FileCloser closer(file);
    struct stat st {};
    // A folder opens for reading on Linux; it is no file to read.
    if (file == nullptr || (::fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode))) {
        if (error != nullptr)
            *error = BString("error opening file: : ") + fileName;
        return nullptr;
    }

    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    if (length < 0 || length >= 2147483647L || std::fseek(file, 0, SEEK_SET) != 0) {
        if (error != nullptr)
            *error = BString("file too large (2GB limit): ") + fileName;
        return nullptr;
    }

    // malloc(0) may give null: an empty file still gets a block of its own.
    void* block = std::malloc(length > 0 ? static_cast<size_t>(length) : 1u);
    if (block == nullptr) {
        if (error != nullptr)
            *error = BString("out of memory (trying to allocate ") +
                     BString::fromInt(static_cast<int>(length)) + " bytes).";
        return nullptr;
    }

    if (length > 0 &&
        std::fread(block, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
        std::free(block);
        if (error != nullptr)
            *error = BString("error reading file into buffer : ") + fileName;
        return nullptr;
    }
    size = static_cast<int>(length);
    return block;
}

void freeMemoryMappedFile(void* block) {
    std::free(block);
}

// File functions ----------------------------------------------------------------------------

int getFileSize(const char* fileName) {
    if (fileName == nullptr)
        return -1;
    FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr)
        return -1;
    FileCloser closer(file);
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long length = std::ftell(file);
    if (length < 0 || length > 0x7FFFFFFFL)
        return -1;
    return static_cast<int>(length);
}

int getFileSize(const BString& fileName) {
    return getFileSize(fileName.c_str());
}

int truncateFile(const char* fileName) {
    if (fileName == nullptr)
        return 1;
    FILE* file = std::fopen(fileName, "w");
    if (file == nullptr)
        return 1;
    return std::fclose(file) == 0 ? 0 : 1;
}

int TruncateFile(const BString& fileName) {
    return truncateFile(fileName.c_str());
}

bool isFileSystemRoot(const char* path) {
    return path != nullptr && std::strcmp(path, "/") == 0;
}

int fileDelete(const char* fileName) {
    return fileName != nullptr && ::unlink(fileName) == 0 ? 1 : 0;
}

int FileDelete(const BString& fileName) {
    return fileDelete(fileName.c_str());
}

int fileRename(const char* oldName, const char* newName) {
    return oldName != nullptr && newName != nullptr && std::rename(oldName, newName) == 0 ? 1 : 0;
}

int FileRename(const BString& oldName, const BString& newName) {
    return fileRename(oldName.c_str(), newName.c_str());
}

int fileIsReadOnly(const char* path) {
    return path != nullptr && ::access(path, W_OK) == 0 ? 0 : 1;
}

int FileIsReadOnly(const BString& path) {
    return fileIsReadOnly(path.c_str());
}

int dirOrFileExists(const char* path) {
    struct stat st {};
    return statPath(path, st) ? 1 : 0;
}

int DirOrFileExists(const BString& path) {
    return dirOrFileExists(path.c_str());
}

int fileExists(const char* path) {
    struct stat st {};
    return statPath(path, st) && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int FileExists(const BString& path) {
    return fileExists(path.c_str());
}

int dirExists(const char* path) {
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode) ? 1 : 0;
}

int DirExists(const BString& path) {
    return dirExists(path.c_str());
}

int forceDirectories(const char* path) {
    if (path == nullptr || *path == 0)
        return 0;
    if (isFileSystemRoot(path) || dirExists(path))
        return 1;
    const char* lastSlash = std::strrchr(path, '/');
    // No folder above (a relative single name), or a folder directly below the root that
    // does not exist: nothing is created.
    if (lastSlash == nullptr || lastSlash == path)
        return 0;
    const BString parent(path, static_cast<int>(lastSlash - path));
    if (forceDirectories(parent.c_str()) == 0)
        return 0;
    return ::mkdir(path, 0777) == 0 ? 1 : 0;
}

int ForceDirectories(const BString& path) {
    return forceDirectories(path.c_str());
}

// File names --------------------------------------------------------------------------------

int IsAbsoluteFilename(const BString& name) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.c_str());
    while (*p != 0 && (*p == '"' || *p <= 32))
        ++p;
    return p[0] == '/' && p[1] != 0 ? 1 : 0;
}

BString MakeAbsoluteFilename(const BString& name, const BString& folder) {
    if (IsAbsoluteFilename(name))
        return name;
    const int folderLength = folder.length();
    if ((name.length() > 0 && name[0] == '/') ||
        (folderLength > 0 && folder[folderLength - 1] == '/'))
        return folder + name;
    return folder + "/" + name;
}

BString GetTempFilename(const BString& hint) {
    BString folder = hint;
    BString base("temp");
    BString extension(".tmp");
    if (hint.isEmpty()) {
        folder = BString("/tmp");
    } else if (fileExists(hint.c_str())) {
        folder = hint.extractFileDir();
        // A file name without a folder stays in the current folder.
        if (folder.isEmpty())
            folder = BString(".");
        const BString name = hint.extractFileName();
        if (!name.isEmpty())
            base = name;
        const BString ext = hint.extractFileExtension();
        if (!ext.isEmpty())
            extension = ext;
    }
    for (int n = 1;; ++n) {
        BString candidate = folder + "/" + base + BString::fromInt(n) + extension;
        if (!fileExists(candidate.c_str()))
            return candidate;
    }
}

}  // namespace Tr
