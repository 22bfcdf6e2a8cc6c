#include "platform/system/documentopener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

extern char** environ;

namespace Tr::Platform {

int openDocument(const char* url) {
    if (url == nullptr)
        return 0;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    // The opener must not keep our sockets, MIDI handles or lock files open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The argument vector is handed over as is: no shell ever sees the URL.
    char* argv[] = {const_cast<char*>(kDocumentOpener), const_cast<char*>(url), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, kDocumentOpener, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return 0;

    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid)
            break;
        // With SIGCHLD ignored the child is reaped by the system (ECHILD) and its status
        // is lost: report failure rather than guess.
        if (errno != EINTR)
            return 0;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

}  // namespace Tr::Platform
