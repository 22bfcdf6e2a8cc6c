#pragma once

namespace Tr {

/** Hands the virtual port factory to the MIDI manager once the manager is made: adds it as a
    factory and, while it maintains the generic aliases, registers it as device-list listener.

    TODO: derive from MidiManagerInitializer and register one from the unit's start-up code
    (MidiManager::AddInitializer) once the manager runs its initializers; until then the
    program calls `OnMidiManagerInited` itself after making the manager. */
class ZMIDI_MMInit {
public:
    void OnMidiManagerInited();
};

} // namespace Tr
