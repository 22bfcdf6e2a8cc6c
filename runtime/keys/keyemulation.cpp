#include "runtime/keys/keyemulation.h"

#include <mutex>

#include "platform/keyboard/hidsystem.h"
#include "runtime/keys/keytable.h"

namespace Tr {

std::atomic<uint32_t> gModifiers{0};

namespace {

using namespace Platform;

constexpr unsigned kVKShift = 0x10;
constexpr unsigned kVKControl = 0x11;
constexpr unsigned kVKOption = 0x12;
constexpr unsigned kVKCapsLock = 0x14;
constexpr unsigned kVKCommand = 0x5B;
constexpr unsigned kVKRightCommand = 0x5C;
constexpr unsigned kVKLeftShift = 0xA0;
constexpr unsigned kVKRightShift = 0xA1;
constexpr unsigned kVKLeftControl = 0xA2;
constexpr unsigned kVKRightControl = 0xA3;
constexpr unsigned kVKLeftOption = 0xA4;
constexpr unsigned kVKRightOption = 0xA5;

// The key's flags when it is a modifier key, else 0. The side-less keys share the left
// key's bits.
uint32_t modifierMask(unsigned vk)
{
    switch (vk) {
    case kVKShift:
    case kVKLeftShift:
        return kHidShiftMask | kHidDeviceLeftShift;
    case kVKRightShift:
        return kHidShiftMask | kHidDeviceRightShift;
    case kVKControl:
    case kVKLeftControl:
        return kHidControlMask | kHidDeviceLeftControl;
    case kVKRightControl:
        return kHidControlMask | kHidDeviceRightControl;
    case kVKOption:
    case kVKLeftOption:
        return kHidAlternateMask | kHidDeviceLeftAlternate;
    case kVKRightOption:
        return kHidAlternateMask | kHidDeviceRightAlternate;
    case kVKCapsLock:
        return kHidAlphaShiftMask;
    case kVKCommand:
        return kHidCommandMask | kHidDeviceLeftCommand;
    case kVKRightCommand:
        return kHidCommandMask | kHidDeviceRightCommand;
    default:
        return 0;
    }
}

std::recursive_mutex& emulationMutex()
{
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

void postFlagsChanged(uint32_t flags)
{
    HidEvent event;
    event.type = kHidFlagsChanged;
    event.eventFlags = flags;
    event.options = kHidSetGlobalEventFlags;
    hidPostEvent(getHIDEventDriver(), event);
}

// Stores the new mask and announces it, when it differs from the old one.
void changeModifiers(uint32_t state)
{
    if (state == gModifiers.load())
        return;
    gModifiers.store(state);
    postFlagsChanged(state);
}

}  // namespace

KeyEmulationLock::KeyEmulationLock()
{
    emulationMutex().lock();
}

KeyEmulationLock::~KeyEmulationLock()
{
    emulationMutex().unlock();
}

unsigned getHIDEventDriver()
{
    return hidConnection();
}

void keybd_event(unsigned char vk, unsigned char scan, unsigned flags, unsigned)
{
    KeyEmulationLock lock;
    const bool up = (flags & KEYEVENTF_KEYUP) != 0;

    if (const uint32_t mask = modifierMask(vk)) {
        const uint32_t old = gModifiers.load();
        changeModifiers(up ? (old & ~mask) : (old | mask));
        return;
    }

    const TKeyTableEntryTag* row = nullptr;
    if (vk != 0 && vk != 255) {
        row = &KeyMapTable[vk];
    } else if (scan == 0 ||
               !getKeyTableEntryByWinScanCode(scan, flags & KEYEVENTF_EXTENDEDKEY, &row)) {
        return;
    }
    if (row->macCharCode == 0 || row->macKeyCode == 0xFFFF)
        return;

    // The numeric-pad and help flags choose the key the system types (keypad digits, arrows),
    // so such a key is wrapped in a flags change; the fn flag alone is not.
    uint32_t added = 0;
    if ((row->macFlags & (kHidNumericPadMask | kHidHelpMask)) != 0) {
        const uint32_t old = gModifiers.load();
        added = (old | row->macFlags) & ~old;
        changeModifiers(old | row->macFlags);
    }

    HidEvent event;
    event.type = up ? kHidKeyUp : kHidKeyDown;
    event.data.charCode = row->macCharCode;
    event.data.keyCode = row->macKeyCode;
    event.data.origCharCode = row->macCharCode;
    hidPostEvent(getHIDEventDriver(), event);

    if (added != 0)
        changeModifiers(gModifiers.load() & ~added);
}

int SystemParametersInfo(unsigned action, unsigned, void* out, int)
{
    if (out == nullptr)
        return 0;
    if (action == SPI_GETKEYBOARDDELAY) {
        // Ticks of 1/60 s to milliseconds, kept as the 16-bit value the system always held.
        const int ms = static_cast<int16_t>(static_cast<int64_t>(hidKeyThreshold()) * 100 / 6);
        *static_cast<int*>(out) = ms > 0 ? ms : 1;
        return 1;
    }
    if (action == SPI_GETKEYBOARDSPEED) {
        // The repeat interval is asked for, as the system always did, but the answer is the
        // fastest speed whatever it is.
        (void)hidKeyRepeatThreshold();
        *static_cast<int*>(out) = 31;
        return 1;
    }
    return 0;
}

}  // namespace Tr
