#pragma once

#include <atomic>
#include <cstdint>

// Keystroke emulation: the Windows calls that the keystroke code uses to press and release
// keys and to read the keyboard's repeat settings, carried out on the system's keyboard-event
// service (platform/keyboard/hidsystem.h).
//
// Emulation runs on whichever thread plays a keystroke: the main thread, the runtime
// dispatcher, the timer thread. One process-wide lock (KeyEmulationLock) serialises it, so
// the modifier mask and the events posted for it always agree.

namespace Tr {

// The modifier flags emulation believes it holds down: 0 at start, changed only by
// keybd_event under the emulation lock, never read back from the system.
extern std::atomic<uint32_t> gModifiers;

// keybd_event's flag bits.
constexpr unsigned KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr unsigned KEYEVENTF_KEYUP = 0x0002;

// SystemParametersInfo's two queries.
constexpr unsigned SPI_GETKEYBOARDSPEED = 10;
constexpr unsigned SPI_GETKEYBOARDDELAY = 22;

// Holds the process-wide emulation lock for its scope. Re-entrant: a key sequence holds it
// across all its events, so that two sequences played at once never mix, while keybd_event
// takes it again for each event. Hold it only around emulation; never around calls that take
// other locks of the system (the timer manager's above all).
class KeyEmulationLock {
public:
    KeyEmulationLock();
    ~KeyEmulationLock();
    KeyEmulationLock(const KeyEmulationLock&) = delete;
    KeyEmulationLock& operator=(const KeyEmulationLock&) = delete;
};

// The connection to the keyboard-event service: non-zero once open; 0 when there is none
// (no display), tried again on the next call.
unsigned getHIDEventDriver();

// Presses (flags without KEYEVENTF_KEYUP) or releases one key. A modifier key only changes
// gModifiers and announces the new mask, and only when it changes; other keys are found by
// vk, or by (scan, extended) when vk is 0 or 255, and posted with their character and key
// code, wrapped in a flags change when the row carries the numeric-pad or help flag. A key
// that cannot be found or has no character is skipped; nothing is reported. extraInfo is
// ignored.
void keybd_event(unsigned char vk, unsigned char scan, unsigned flags, unsigned extraInfo);

// The Windows call for its two keyboard queries, writing an int to out: SPI_GETKEYBOARDDELAY
// gives the system's delay before the first repeat in milliseconds (at least 1);
// SPI_GETKEYBOARDSPEED gives 31. Both return 1. Any other action returns 0 and writes
// nothing; so does a null out. param and winIni are ignored.
int SystemParametersInfo(unsigned action, unsigned param, void* out, int winIni);

}  // namespace Tr
