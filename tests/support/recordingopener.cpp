#include "tests/support/recordingopener.h"

#include "platform/system/documentopener.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace Tr::TestSupport {

namespace {

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

RecordingOpener::RecordingOpener() {
    char pattern[] = "/tmp/tr-opener-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("cannot make the opener's folder");
    folder_ = pattern;
    ::mkdir((folder_ + "/empty").c_str(), 0700);

    // Arguments are recorded NUL-separated, so blanks, quotes and any byte come back
    // exactly as they were passed.
    const std::string script = folder_ + "/" + Platform::kDocumentOpener;
    writeFile(script,
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "printf '%s\\0' \"$@\" > \"$dir/args\"\n"
              "ls -1 /proc/$$/fd > \"$dir/fds\"\n"
              "echo $$ > \"$dir/pid\"\n"
              "echo x >> \"$dir/starts\"\n"
              "while [ -e \"$dir/hang\" ]; do sleep 0.02; done\n"
              "exit $(cat \"$dir/status\")\n");
    ::chmod(script.c_str(), 0755);
    setExitStatus(0);

    const char* path = std::getenv("PATH");
    hadPath_ = path != nullptr;
    oldPath_ = hadPath_ ? path : "";
    const std::string newPath = folder_ + (hadPath_ ? ":" + oldPath_ : std::string());
    ::setenv("PATH", newPath.c_str(), 1);
}

RecordingOpener::~RecordingOpener() {
    if (hadPath_)
        ::setenv("PATH", oldPath_.c_str(), 1);
    else
        ::unsetenv("PATH");
    setHang(false);
    for (const char* name : {"args", "fds", "pid", "starts", "status", Platform::kDocumentOpener})
        std::remove((folder_ + "/" + name).c_str());
    ::rmdir((folder_ + "/empty").c_str());
    ::rmdir(folder_.c_str());
}

void RecordingOpener::setExitStatus(int status) {
    writeFile(folder_ + "/status", std::to_string(status) + "\n");
}

std::vector<std::string> RecordingOpener::lastArguments() const {
    std::vector<std::string> args;
    const std::string text = readFile(folder_ + "/args");
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos;
         start = end + 1)
        args.push_back(text.substr(start, end - start));
    return args;
}

int RecordingOpener::starts() const {
    const std::string text = readFile(folder_ + "/starts");
    int count = 0;
    for (char c : text)
        count += c == '\n' ? 1 : 0;
    return count;
}

std::vector<int> RecordingOpener::lastOpenDescriptors() const {
    std::vector<int> fds;
    std::istringstream in(readFile(folder_ + "/fds"));
    for (int fd; in >> fd;)
        fds.push_back(fd);
    return fds;
}

void RecordingOpener::setHang(bool on) {
    if (on)
        writeFile(folder_ + "/hang", "x\n");
    else
        std::remove((folder_ + "/hang").c_str());
}

int RecordingOpener::lastPid() const {
    std::istringstream in(readFile(folder_ + "/pid"));
    int pid = 0;
    in >> pid;
    return pid;
}

void RecordingOpener::removeFromPath() {
    ::setenv("PATH", (folder_ + "/empty").c_str(), 1);
}

}  // namespace Tr::TestSupport
