#pragma once

#include "foundation/text/bstring.h"

namespace Tr {

class TMidiDeviceBase;
class TMidiInputBase;
class TMidiOutputBase;

/** Receives the messages of an input device, one complete message per call, on the device's
    receive thread. The bytes point into the backend's buffer and are valid only during the
    call. Implemented by the MIDI manager. */
class TMidiDeviceDataListener {
public:
    virtual void OnMidiDeviceMessage(TMidiInputBase* input, unsigned long long timeStamp,
                                     unsigned char* bytes, int count) = 0;

protected:
    ~TMidiDeviceDataListener() = default;
};

/** Receives the asynchronous errors of open devices, on the thread that found the error.
    Implemented by the MIDI manager. */
class TMidiDeviceErrorListener {
public:
    virtual void OnMidiDeviceError(TMidiDeviceBase* device, const BString& text) = 0;

protected:
    ~TMidiDeviceErrorListener() = default;
};

/** Consulted by `TMidiOutputBase::SendLongWait` while it waits for a long message to go out;
    clearing keepWaiting stops the wait. */
using TMidiOutWaitCallback = void(TMidiOutputBase* output, int& keepWaiting);

} // namespace Tr
