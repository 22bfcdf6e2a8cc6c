#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/text/bstring.h"
#include "platform/midi/midiservices.h"

struct _ZMIDI_MESSAGE;

/** Told when a receiver waiting on a port should look again. */
class TWakeUpMidiInThreadListener {
public:
    virtual ~TWakeUpMidiInThreadListener() = default;
    virtual void OnWakeUpEvent() = 0;
};

namespace zmidilib {

class Manager;

/** One connection of the program to a port, named by its handle. `open` and the two flags are
    guarded by the port's lock. */
struct Connection {
    bool output = false; ///< counted as an output connection
    bool input = false;  ///< counted as an input connection
    bool open = true;
};

/** One virtual port: its two endpoints in the MIDI services layer, the program's connection
    counts, and the queue of packets that other applications sent to its destination.

    Owned through shared pointers: the manager's list holds one while the port is listed, and
    every call that uses the port holds one for its duration, so a port removed meanwhile stays
    whole until the last of them lets go. Its endpoints are disposed when it is removed, which
    also guarantees that no read procedure runs on it afterwards.

    Threads: the queue, the counts, the connections' flags and the removed flag are under the
    port's lock; waiting receivers sleep on a condition of that lock, so a packet queued just
    before the wait is never missed. The names and the port ID do not change once the port is
    listed. */
class Port : public TWakeUpMidiInThreadListener {
public:
    Port(Manager* manager, int32_t uniqueID);
    /** Disposes the endpoints that are left and frees the queue. */
    ~Port() override;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    /** Creates the virtual source named `name` (the in name when empty) on the client and sets
        its manufacturer ("Zorvan") and maximum sysex speed; the services status. */
    Tr::midisys::Status initInputPort(Tr::midisys::ClientRef client, const Tr::BString& name);
    /** The same for the virtual destination, whose read procedure is `port_read_proc`. */
    Tr::midisys::Status initOutputPort(Tr::midisys::ClientRef client, const Tr::BString& name);
    /** Disposes both endpoints (once); afterwards no read procedure runs on the port. Never
        called with the port's lock held. */
    void disposeEndpoints();

    /** Only before the port is listed. */
    void setSid(const Tr::BString& text);
    void setInName(const Tr::BString& text);
    void setOutName(const Tr::BString& text);
    const Tr::BString& portID() const { return portID_; }
    const Tr::BString& inName() const { return inName_; }
    const Tr::BString& outName() const { return outName_; }
    /** The same as wide texts, made once by the setters (so that readers on several threads
        never convert a shared text). */
    const std::wstring& portIDW() const { return portIDW_; }
    const std::wstring& inNameW() const { return inNameW_; }
    const std::wstring& outNameW() const { return outNameW_; }
    int32_t uniqueID() const { return uniqueID_; }
    bool hasSource() const { return source_.load() != 0; }
    bool hasDestination() const { return destination_.load() != 0; }
    Tr::midisys::EndpointRef source() const { return source_.load(); }
    Tr::midisys::EndpointRef destination() const { return destination_.load(); }
    /** The kind: 1 source only, 2 destination only, 3 both, 0 none. */
    int32_t kind() const;

    /** Counts a new connection of the type (1, 2, 3) with what the port has; false when type 1
        finds no source or type 2 no destination. */
    bool connect(int32_t type, Connection& connection);
    /** Ends the connection: its counts go down and a receiver waiting on it wakes. False when
        it had ended already. */
    bool disconnect(Connection& connection);
    /** Marks the port removed, lowers each count by one (as a removal does) and wakes every
        waiting receiver. */
    void markRemoved();
    bool isRemoved();
    int32_t outputConnections();
    int32_t inputConnections();

    /** Queues one received packet when the port has input connections; empty packets are
        ignored. Any thread. */
    void packetReceived(const Tr::midisys::Packet* packet);
    /** The next message into `message` (see `_getMessageFromPort`); with `wait`, sleeps until
        one is queued or the connection ends, the port goes away or its inputs drop to 0
        (then 5). 7 for a connection without input or a port without input connections. */
    int32_t receive(const Connection& connection, _ZMIDI_MESSAGE* message, bool wait);
    /** Number of packet records queued. */
    std::size_t queuedPackets();

    void OnWakeUpEvent() override;

private:
    struct PacketRecord {
        std::vector<uint8_t> bytes;
        uint32_t taken = 0;
    };

    friend int32_t getMessageFromPortLocked(Port* port, _ZMIDI_MESSAGE* message);
    friend int32_t _getMessageFromPort(Port* port, _ZMIDI_MESSAGE* message);
    void dequeuePacketBytes(uint32_t count); // under mutex_

    Tr::BString portID_{"noid"};
    Tr::BString inName_{"unnamed In"};
    Tr::BString outName_{"unnamed Out"};
    std::wstring portIDW_{L"noid"};
    std::wstring inNameW_{L"unnamed In"};
    std::wstring outNameW_{L"unnamed Out"};
    const int32_t uniqueID_;
    std::atomic<Tr::midisys::EndpointRef> source_{0};
    std::atomic<Tr::midisys::EndpointRef> destination_{0};
    std::atomic<bool> disposed_{false};

    std::mutex mutex_;                      // guards everything below
    std::condition_variable wakeUp_;
    int32_t outputConnections_ = 0;
    int32_t inputConnections_ = 0;
    bool removed_ = false;
    int waiters_ = 0;                       // receivers asleep on wakeUp_
    std::deque<PacketRecord> queue_;        // oldest first
};

/** The read procedure of every virtual destination: queues the list's packets on the port
    (`refCon`). Runs on the services layer's receive thread. */
void port_read_proc(const Tr::midisys::PacketList* list, void* refCon, void* connRefCon);

/** Takes the next message out of the port's queue: 10 for a null port or an empty queue. */
int32_t _getMessageFromPort(Port* port, _ZMIDI_MESSAGE* message);

}  // namespace zmidilib
