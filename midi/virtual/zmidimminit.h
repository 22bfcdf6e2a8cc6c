#pragma once

#include "midi/midimanagerlisteners.h"

namespace Tr {

/** Hands the virtual port factory to the MIDI manager once the manager is made: adds it as a
    factory and, while it maintains the generic aliases, registers it as device-list listener.
    One is registered with the manager at start-up (after the controller units' and before the
    system MIDI one); the manager owns it from then on. */
class ZMIDI_MMInit : public MidiManagerInitializer {
public:
    void OnMidiManagerInited() override;
};

} // namespace Tr
