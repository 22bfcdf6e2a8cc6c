#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Tr::Platform {

// The test interface of the X keyboard stand-ins: a second client of the display that sees
// what emulation types. It maps a small window, gives it the keyboard focus and reports the
// keys the window receives, "+name" for a press and "-name" for a release, named after the
// key's first keysym as the server has it at that moment (keys bound while a test runs are
// named too). While it is open the display's auto-repeat is off, so that a key held down on a
// busy machine does not repeat.
//
// One thread at a time; one watcher per display at a time (they would take the focus from
// each other).
class XKeyWatcher {
public:
    XKeyWatcher();
    ~XKeyWatcher();
    XKeyWatcher(const XKeyWatcher&) = delete;
    XKeyWatcher& operator=(const XKeyWatcher&) = delete;

    // Connects to $DISPLAY, maps the window and waits up to timeoutMs for it to have the
    // focus. False when there is no display or the focus did not arrive.
    bool open(int timeoutMs);

    // The keys received until a release of the key named stop (its press and release left
    // out), waiting up to timeoutMs for each; "(timed out)" ends a list that never saw it.
    std::vector<std::string> keysUntilRelease(const std::string& stop, int timeoutMs);

    // The modifier state (X's state mask) of the last press of the key named name seen by
    // keysUntilRelease; 0 when none was seen.
    unsigned stateOfLastPress(const std::string& name) const;

    // True when the server holds no key down.
    bool noKeyDown();

    // The display's auto-repeat delay in milliseconds; 0 when it cannot tell.
    unsigned autoRepeatDelayMs();

    // The bits of X's state mask for Shift, Control and Mod1 (Alt).
    static unsigned shiftMask();
    static unsigned controlMask();
    static unsigned mod1Mask();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Tr::Platform
