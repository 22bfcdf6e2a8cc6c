#pragma once

#include <cstdint>

// The system's keyboard-event service as keystroke emulation sees it: one process-wide
// connection, opened on first use, on which low-level key and modifier-flag events are
// posted, and the system's key-repeat thresholds.
//
// The events keep the form of the service the system was written against: key presses and
// releases carry a character and a key code, and the modifier keys are never posted as keys
// but announced as a new mask of held modifier flags (a flags-changed event). A backend turns
// that stream into whatever its system understands: the XTEST backend (x11/) into X key
// presses, the recording backend into a list tests read.
//
// Until a backend is installed the service is headless: no connection can be opened (posting
// does nothing), and the repeat thresholds are the defaults below.
//
// Threads: every function may be called from any thread; calls are serialised by one lock of
// this service, which is also held while the installed backend runs.

namespace Tr::Platform {

// Event types.
constexpr int kHidKeyDown = 10;
constexpr int kHidKeyUp = 11;
constexpr int kHidFlagsChanged = 12;

// The event-data version every event is posted with.
constexpr uint32_t kHidEventDataVersion = 2;
// Options of a flags-changed event: the flags become the global modifier state.
constexpr uint32_t kHidSetGlobalEventFlags = 1;

// Device-independent modifier flags.
constexpr uint32_t kHidAlphaShiftMask = 0x00010000;
constexpr uint32_t kHidShiftMask = 0x00020000;
constexpr uint32_t kHidControlMask = 0x00040000;
constexpr uint32_t kHidAlternateMask = 0x00080000;
constexpr uint32_t kHidCommandMask = 0x00100000;
constexpr uint32_t kHidNumericPadMask = 0x00200000;
constexpr uint32_t kHidHelpMask = 0x00400000;
constexpr uint32_t kHidSecondaryFnMask = 0x00800000;
// Side-specific (device) modifier bits that go with them.
constexpr uint32_t kHidDeviceLeftControl = 0x0001;
constexpr uint32_t kHidDeviceLeftShift = 0x0002;
constexpr uint32_t kHidDeviceRightShift = 0x0004;
constexpr uint32_t kHidDeviceLeftCommand = 0x0008;
constexpr uint32_t kHidDeviceRightCommand = 0x0010;
constexpr uint32_t kHidDeviceLeftAlternate = 0x0020;
constexpr uint32_t kHidDeviceRightAlternate = 0x0040;
constexpr uint32_t kHidDeviceRightControl = 0x2000;

// Key-repeat thresholds, in ticks of 1/60 s, when the system cannot tell: half a second
// before the first repeat, then 30 repeats a second.
constexpr int kHidDefaultKeyThreshold = 30;
constexpr int kHidDefaultKeyRepeatThreshold = 2;

// The key form of an event's data block; all zero for a flags-changed event.
struct HidKeyData {
    uint16_t origCharSet = 0;
    int16_t repeat = 0;
    uint16_t charSet = 0;
    uint16_t charCode = 0;
    uint16_t keyCode = 0;
    uint16_t origCharCode = 0;

    friend bool operator==(const HidKeyData& a, const HidKeyData& b)
    {
        return a.origCharSet == b.origCharSet && a.repeat == b.repeat &&
               a.charSet == b.charSet && a.charCode == b.charCode && a.keyCode == b.keyCode &&
               a.origCharCode == b.origCharCode;
    }
    friend bool operator!=(const HidKeyData& a, const HidKeyData& b) { return !(a == b); }
};

// One posted event, as the service receives it.
struct HidEvent {
    int type = 0;
    int x = 0;  // location; emulation always posts (0, 0)
    int y = 0;
    HidKeyData data;
    uint32_t dataVersion = kHidEventDataVersion;
    uint32_t eventFlags = 0;
    uint32_t options = 0;

    friend bool operator==(const HidEvent& a, const HidEvent& b)
    {
        return a.type == b.type && a.x == b.x && a.y == b.y && a.data == b.data &&
               a.dataVersion == b.dataVersion && a.eventFlags == b.eventFlags &&
               a.options == b.options;
    }
    friend bool operator!=(const HidEvent& a, const HidEvent& b) { return !(a == b); }
};

// What a system plugs in. Each call runs with the service's lock held, so a backend sees one
// call at a time; a backend must not call back into this service.
class HidBackend {
public:
    virtual ~HidBackend() = default;

    // Opens the connection: true on success, false when the system has none to offer (the
    // service then asks again on its next use).
    virtual bool open() = 0;
    // Posts one event on the open connection. Failures are not reported: the service the
    // system was written against reports none either.
    virtual void post(const HidEvent& event) = 0;
    // The system's delay before the first key repeat and its repeat interval, in ticks of
    // 1/60 s; the defaults above when the system cannot tell.
    virtual int keyThreshold() = 0;
    virtual int keyRepeatThreshold() = 0;
};

// Installs the backend (not owned; it must outlive its installation). Null returns to the
// headless service. The connection handle goes back to 0, so the next use opens the new
// backend.
void setHidBackend(HidBackend* backend);

// The connection handle: non-zero once open; while it is 0 every call asks the backend to
// open, so a failed open is tried again on the next call. Never closed while its backend is
// installed.
unsigned hidConnection();

// Posts the event when connection is the open handle; does nothing for 0 or a handle of a
// backend installed before.
void hidPostEvent(unsigned connection, const HidEvent& event);

// The system's key-repeat thresholds, in ticks of 1/60 s (the defaults above while headless).
int hidKeyThreshold();
int hidKeyRepeatThreshold();

}  // namespace Tr::Platform
