#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "foundation/text/bstring.h"
#include "midi/virtual/zmidiport.h"
#include "platform/midi/midiservices.h"

struct ZMIDI_PORT_INFO;

namespace zmidilib {

/** The one owner of all virtual ports and of the program's connections to them.

    Made on first use and never destroyed (so no static destructor runs after the services
    layer or the MIDI manager is gone); `shutdown` empties it, and the shutdown registry calls
    that once a client was taken.

    Threads: any. The change lock serialises adding, removing and shutting down (which call
    the services layer); the list lock guards the port list and the connection table, and is
    held only for look-ups and edits, never while calling the services layer, so sends and
    receives on one port never wait for a change on another. A port looked up is held by a
    shared pointer for the caller's use. Lock order: change lock, list lock, a port's lock. */
class Manager {
public:
    static Manager& instance();

    /** Takes a services client when there is none: 0, or -10837 when none can be had. */
    Tr::midisys::Status initMidiDevice();
    /** Nothing. */
    void deinitMidiDevice() {}

    int32_t addPort(ZMIDI_PORT_INFO* info);
    int32_t removePort(const ZMIDI_PORT_INFO* info);
    int32_t connect(const ZMIDI_PORT_INFO* info, int32_t type, void** handle);
    int32_t disconnect(void* handle);
    int32_t portCount();
    int32_t getPortInfo(int32_t index, ZMIDI_PORT_INFO** out);

    /** The port and connection of a handle; false for a handle not connected. A port that
        was removed is still returned (its calls answer 5). */
    bool lookup(void* handle, std::shared_ptr<Port>& port, std::shared_ptr<Connection>& conn);

    /** See `zmidilib::shutdownLibrary`. */
    void shutdown();

    /** The base of the handles. */
    static constexpr uintptr_t kHandleBase = 0x5A4D0000u;

private:
    Manager() = default;

    // Under listLock_.
    int indexOfLocked(const Tr::BString& portID) const;

    std::mutex changeLock_;
    Tr::midisys::ClientRef client_ = 0;      // under changeLock_
    bool ownsClient_ = false;                // under changeLock_

    std::shared_mutex listLock_;
    std::vector<std::shared_ptr<Port>> ports_;                                 // under listLock_
    std::unordered_map<uintptr_t,
                       std::pair<std::shared_ptr<Port>, std::shared_ptr<Connection>>>
        connections_;                                                          // under listLock_
    uintptr_t nextConnection_ = 1;                                             // under listLock_
    int32_t staticSerial_ = 0;                                                 // under changeLock_
};

}  // namespace zmidilib
