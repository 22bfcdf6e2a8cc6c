#pragma once

#include "foundation/text/bstring.h"

namespace Tr {

class TMidiAliasList;

/** Receives every message of an open MIDI IN entry while the manager is not suspended, on
    the input's receive thread. The manager passes handled as 0; the listener sets it non-zero
    when the message must not go on along the thru routes. Implemented by the engine. */
class MidiManagerDataListener {
public:
    virtual void OnMidiMessage(int devIndex, unsigned long long timeStamp, unsigned char* bytes,
                               int count, int& handled) = 0;

protected:
    ~MidiManagerDataListener() = default;
};

/** Told after an unhandled input message went out through the input's thru routes to at
    least one output; the list is that input's thru list. Implemented by the engine. */
class MidiManagerThruListener {
public:
    virtual void OnMidiThru(TMidiAliasList& outputs) = 0;

protected:
    ~MidiManagerThruListener() = default;
};

/** Told when the MIDI manager opens or closes a device and of its messages and errors, on the
    thread that opens or closes (with the manager's device lock held when a refresh does it).
    Listeners are called from the last registered to the first. Every operation is empty by
    default. The index is the entry's in the list of the direction (1 MIDI IN, 0 MIDI OUT),
    -1 for a report about an index outside the list. */
class MidiManagerDeviceControlListener {
public:
    virtual void OnBeforeOpenMidiDevice(int devIndex, int direction);
    virtual void OnAfterOpenMidiDevice(int devIndex, int direction);
    virtual void OnBeforeCloseMidiDevice(int devIndex, int direction);
    virtual void OnAfterCloseMidiDevice(int devIndex, int direction);
    virtual void OnMidiStringMessage(int devIndex, int direction, const BString& text);
    virtual void OnMidiErrorMessage(int devIndex, int direction, const BString& text);

protected:
    ~MidiManagerDeviceControlListener() = default;
};

/** Sees every incoming message before the engine, on the input's receive thread. May change
    the time stamp, the bytes and the count; clearing pass consumes the message. */
class MidiInDeviceFilter {
public:
    virtual void OnFilterMidiIn(int devIndex, unsigned long long& timeStamp,
                                unsigned char*& bytes, int& count, int& pass) = 0;

protected:
    ~MidiInDeviceFilter() = default;
};

/** Sees every outgoing message before it reaches an open output, on the sending thread. May
    change the bytes and the count for the rest of the send; clearing pass consumes it. */
class MidiOutDeviceFilter {
public:
    virtual void OnFilterMidiOut(int devIndex, unsigned char*& bytes, int& count, int& pass) = 0;

protected:
    ~MidiOutDeviceFilter() = default;
};

/** A backend's registration with the MIDI manager, made before the manager exists
    (`MidiManager::AddInitializer`) and owned by it from then on. `OnMidiManagerInited` is
    where a backend adds its factory. All three are empty by default; they run on the thread
    that makes or deletes the manager. */
class MidiManagerInitializer {
public:
    virtual void OnMidiManagerCreated();
    virtual void OnMidiManagerInited();
    virtual void OnMidiManagerToBeDeleted();
    // The manager deletes its initializers through this base.
    virtual ~MidiManagerInitializer();
};

} // namespace Tr
