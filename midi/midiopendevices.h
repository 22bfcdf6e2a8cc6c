#pragma once

#include "foundation/text/bstring.h"

namespace Tr {

class TStringList;

// The process-wide registry of the display names of open MIDI devices, one list per
// direction (1 MIDI IN, 0 MIDI OUT), and three name tests for the virtual MIDI cable drivers
// of other makers. Every device object registers its name when it opens and removes it when
// it closes. Names are compared without regard to ASCII case and held once.
//
// Threads: every function may be called from any thread; the registry's recursive lock
// guards both lists. The registry is made on first use and never destroyed, so devices that
// close while the program exits find it still there. `FreeMidiDevListBuffer` empties it for
// good: from then on every operation does nothing.

/** Records the name as open in the direction's list, once. */
void AddOpenMidiDevice(int direction, const BString& name);
/** Removes the name from the direction's list if it is there. */
void RemoveOpenMidiDevice(int direction, const BString& name);
/** Whether the name is recorded as open in that direction; 0 once the registry was freed. */
int IsMidiDeviceOpen(int direction, const BString& name);
/** The direction's list, made when missing and create is set; null for a missing list
    without create, for a direction other than 0 or 1 and once freed. Takes no lock: call it
    between `midiShareMidiListLockEnter` and `midiShareMidiListLockLeave`. */
TStringList* getMidiDevList(int direction, int create);
/** Enter and leave the registry lock; nothing once the registry was freed. */
void midiShareMidiListLockEnter();
void midiShareMidiListLockLeave();
/** Empties both lists and ends the registry: later operations do nothing. */
void FreeMidiDevListBuffer();

/** Whether the name starts with one of the known driver prefixes (case-sensitive). */
int IsMidiDeviceVirtualDriver(const BString& name);
/** 0 unless the name is a known driver's; then whether the same name is open in the other
    direction (MIDI OUT for direction 1, MIDI IN for direction 0; 0 for other directions). */
int WouldBecomeVirtualMidiLoop(int direction, const BString& name);
/** Both names lower-cased and stripped of every space, then compared exactly. */
int EqualMidiDeviceName(const BString& a, const BString& b);

/** The known driver prefixes, in order, null-terminated. */
extern const char* const VirtualMidiDevices[];

/** Message texts of the loop check (nothing shows them). */
extern const BString SF_WouldBecomeVirtualLoop;
extern const BString SUnspecifiedError;

} // namespace Tr
