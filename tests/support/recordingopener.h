#pragma once

// A stand-in for the desktop's document opener: while it lives, a small program named
// like the opener sits first on PATH, records the arguments of each start and exits with
// the status the test asks for.
//
// One per test at a time; it changes the process's PATH and restores it at the end.

#include <string>
#include <vector>

namespace Tr::TestSupport {

class RecordingOpener {
public:
    RecordingOpener();
    ~RecordingOpener();
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // The exit status of the next starts (0 at first).
    void setExitStatus(int status);

    // The arguments of the last start, program name excluded; empty when never started.
    std::vector<std::string> lastArguments() const;
    // How many times the opener was started.
    int starts() const;

    // The descriptor numbers the last start had open, as the opener saw them: 0 to 2 and
    // those of its shell (10 and above, its script among them).
    std::vector<int> lastOpenDescriptors() const;

    // While on, each start records its arguments and then stays running until release():
    // a viewer that keeps the opener waiting. The destructor releases it too.
    void setHang(bool on);
    void release() { setHang(false); }
    // The process id of the last start, 0 when never started.
    int lastPid() const;

    // Takes the opener off PATH (PATH then names only an empty folder), so that starting
    // it fails.
    void removeFromPath();

private:
    std::string folder_;
    std::string oldPath_;
    bool hadPath_ = false;
};

}  // namespace Tr::TestSupport
