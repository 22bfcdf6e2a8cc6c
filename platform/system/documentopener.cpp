#include "platform/system/documentopener.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace Tr::Platform {

namespace {

std::atomic<int> waitLimitMs{kDefaultOpenerWaitMs};

long long nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// 1: the child ended and status holds how; 0: still running at the deadline; -1: it cannot
// be waited for (with SIGCHLD ignored the system reaps it itself and its status is lost).
int reap(pid_t pid, int& status, int options) {
    for (;;) {
        const pid_t got = waitpid(pid, &status, options);
        if (got == pid)
            return 1;
        if (got == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

int waitBounded(pid_t pid, int limitMs, int& status) {
    const long long deadline = nowMs() + (limitMs > 0 ? limitMs : 0);
    // A process descriptor becomes readable when the child ends, so the wait needs no
    // polling; kernels without it get short sleeps between non-blocking waits.
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    const int pidfd = -1;
#endif
    for (;;) {
        const int done = reap(pid, status, WNOHANG);
        const long long left = deadline - nowMs();
        if (done != 0 || left <= 0) {
            if (pidfd >= 0)
                close(pidfd);
            return done;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
        } else {
            const long long step = left < 5 ? left : 5;
            timespec pause{0, static_cast<long>(step * 1000000)};
            nanosleep(&pause, nullptr);
        }
    }
}

// The opener outlived its wait: a thread of its own collects it when it ends, so that it
// never stays behind as a zombie.
void reapInBackground(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            reap(pid, status, 0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until the process ends.
    }
}

}  // namespace

void setDocumentOpenerWaitMs(int milliseconds) { waitLimitMs.store(milliseconds); }

int getDocumentOpenerWaitMs() { return waitLimitMs.load(); }

int openDocument(const char* url) {
    if (url == nullptr)
        return 0;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return 0;
    }
    // The opener must not keep our sockets, MIDI handles or lock files open; when that
    // cannot be arranged it is not started at all.
    bool ready = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    // Engine threads block signals and the process may ignore SIGPIPE: the opener and the
    // viewer it starts get the defaults.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    ready = ready && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
            posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

    // The argument vector is handed over as is: no shell ever sees the URL.
    char* argv[] = {const_cast<char*>(kDocumentOpener), const_cast<char*>(url), nullptr};
    pid_t pid = -1;
    const int spawned =
        ready ? posix_spawnp(&pid, kDocumentOpener, &actions, &attr, argv, environ) : -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return 0;

    int status = 0;
    const int ended = waitBounded(pid, waitLimitMs.load(), status);
    if (ended < 0)
        return 0;
    if (ended == 0) {
        reapInBackground(pid);
        return 1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

}  // namespace Tr::Platform
