#pragma once

#include "midi/midimanagerlisteners.h"

namespace Tr {

/** Hands the virtual port factory to the MIDI manager once the manager is made: adds it as a
    factory and, while it maintains the generic aliases, registers it as device-list listener.
    One is registered with the manager at start-up, by this unit's static initialisation; the
    manager owns it from then on. The order of the backends' registrations gives their
    factories' positions, which should be controller units, virtual ports, system MIDI. */
class ZMIDI_MMInit : public MidiManagerInitializer {
public:
    void OnMidiManagerInited() override;
};

} // namespace Tr
