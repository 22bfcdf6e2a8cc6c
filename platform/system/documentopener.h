#pragma once

// The desktop's document opener: the program that opens a file or URL with the user's
// chosen application. On Linux that is "xdg-open", found on PATH (tests put a recording
// stub first on PATH).
//
// Threads: any thread; the call blocks until the opener has exited.

namespace Tr::Platform {

// The opener's program name, looked up on PATH.
constexpr const char* kDocumentOpener = "xdg-open";

// Starts the opener directly (no shell) with url as its one and only argument, with the
// caller's environment and without the caller's descriptors above stderr, and waits for
// it. Returns 1 when it exited with status 0; 0 when it could not be started, exited
// with another status or was ended by a signal.
int openDocument(const char* url);

}  // namespace Tr::Platform
