#pragma once

#include "midi/midimanagerdev.h"

namespace Tr {

/** A MIDI OUT entry of the MIDI manager. */
class MMDevOut : public MidiManagerDev {
public:
    MMDevOut(const MidiDeviceDescriptor* descriptor, int index);
    /** A placeholder entry: type code, index and name (see `SetDescriptor`). */
    MMDevOut(uint32_t type, int index, const BString& name);
    ~MMDevOut() override;

    TMidiDeviceBase* CreateDevice() override;
    int IsInput() const override { return 0; }
};

} // namespace Tr
