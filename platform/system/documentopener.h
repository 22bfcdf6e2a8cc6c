#pragma once

// The desktop's document opener: the program that opens a file or URL with the user's
// chosen application. On Linux that is "xdg-open", found on PATH (tests put a recording
// stub first on PATH).
//
// Threads: any thread; the call blocks until the opener has exited or the wait limit has
// passed.

namespace Tr::Platform {

// The opener's program name, looked up on PATH.
constexpr const char* kDocumentOpener = "xdg-open";

// How long openDocument waits for the opener by default, in milliseconds.
constexpr int kDefaultOpenerWaitMs = 3000;

// Starts the opener directly (no shell) with url as its one and only argument, with the
// caller's environment, default signal handling and no blocked signals, and without the
// caller's descriptors above stderr, and waits for it. Returns 1 when it exited with
// status 0, or when it was still running after the wait limit: an opener without a desktop
// may keep the viewer in the foreground, and the caller (the engine's dispatcher) must not
// stall behind it; such a child is reaped in the background when it ends. Returns 0 when
// it could not be started, exited with another status or was ended by a signal.
int openDocument(const char* url);

// Sets the wait limit of later openDocument calls (0 or less: do not wait at all, count a
// start as success). For the application's settings and for tests.
void setDocumentOpenerWaitMs(int milliseconds);
int getDocumentOpenerWaitMs();

}  // namespace Tr::Platform
