#pragma once

#include <memory>

#include "platform/keyboard/hidsystem.h"

namespace Tr::Platform {

// The keyboard-event backend of an X display: turns the posted events into key presses and
// releases of the XTEST extension on a connection of its own to the display $DISPLAY names.
//
// A flags change presses or releases the modifier keys whose bits changed (Shift, Control,
// Alt and Super, left and right; the alpha-lock bit taps Caps Lock); the numeric-pad flag
// makes the digits and operators that follow keypad keys; fn and help press nothing. A key
// event types the keysym its character and key code stand for, on a US layout. A keysym the
// display has no key for (F13 to F19 and Clear under Xvfb), or has only on another level (the
// keypad digits, which need Num Lock there), is bound once to a free keycode.
// Keys it cannot type are dropped; the first drop is reported on the error stream.
//
// No display, or one without XTEST: open fails, and succeeds on a later call once the
// display is there. The repeat thresholds are the display's auto-repeat delay and interval.
//
// Owned by whoever installs it (the application, a test), who removes it from the service
// (setHidBackend(nullptr)) before destroying it. Its destructor releases every key and
// modifier it still holds down, so that none stays down in the server after the program, and
// closes the connection. The service's lock serialises all other calls (see hidsystem.h).
class XTestHidBackend : public HidBackend {
public:
    XTestHidBackend();
    ~XTestHidBackend() override;
    XTestHidBackend(const XTestHidBackend&) = delete;
    XTestHidBackend& operator=(const XTestHidBackend&) = delete;

    bool open() override;
    void post(const HidEvent& event) override;
    int keyThreshold() override;
    int keyRepeatThreshold() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Tr::Platform
