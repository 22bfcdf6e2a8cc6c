#pragma once

#include "platform/midi/midiservices.h"

namespace Tr {
namespace midisys {

/** The environment variable that picks the MIDI system: "alsa" (the default, also when it is
    unset or empty) or "inprocess", in any case. */
extern const char* const kMidiSystemVariable;  // "XQV_MIDI_SYSTEM"

/** At start-up: installs the MIDI system that the environment variable names, the kernel's
    sequencer unless it says "inprocess", and keeps ownership of it. A machine without a
    sequencer still gets the sequencer's implementation, which then lists nothing and refuses
    clients: the in-process system is never taken in its place. Does nothing when an
    implementation is installed already (tests install theirs first). Returns what it
    installed, or null when it did nothing.

    Throws Tr::Exception naming the variable and its value for any other value; nothing is
    installed then. Thread-safe. */
MidiServices* InstallChosenSystem();

/** At shut-down: uninstalls and deletes what InstallChosenSystem installed; nothing when it
    installed nothing. Call it once the MIDI manager and everything else that may call the
    layer is gone, from a thread that is none of the layer's own. */
void UninstallChosenSystem();

}  // namespace midisys
}  // namespace Tr
