#pragma once

// A fresh folder under /tmp for one test, removed with everything in it at the end, and
// small helpers to put files into it and read them back byte for byte.

#include <string>
#include <vector>

namespace Tr::TestSupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string file(const std::string& name) const;

    // Writes the bytes into the named file of the folder, replacing it.
    void write(const std::string& name, const std::string& bytes) const;
    // The file's bytes; empty when it cannot be read.
    static std::string read(const std::string& fullName);
    std::string readFile(const std::string& name) const { return read(file(name)); }
    // The names in the folder, sorted, without "." and "..".
    std::vector<std::string> names() const;

private:
    std::string path_;
};

// Runs body in a child process and returns its exit status (-1 when it did not exit
// normally). For failures a test cannot produce in its own process: file-size limits,
// a fresh process-wide state.
int runInChild(int (*body)(void*), void* context);

}  // namespace Tr::TestSupport
