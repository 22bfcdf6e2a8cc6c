#pragma once

namespace Tr {

/** Told by the MIDI manager after its device lists changed, on the thread that refreshed
    them, after the refresh let go of its device lock. Not deleted through this interface. */
class TMidiDeviceListListener {
public:
    virtual void OnMidiDeviceListChanged() = 0;

protected:
    ~TMidiDeviceListListener() = default;
};

} // namespace Tr
