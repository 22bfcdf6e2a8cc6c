#pragma once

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

} // namespace Tr
