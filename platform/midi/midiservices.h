#pragma once

#include "platform/cf/cfstring.h"
#include "platform/midi/midipacket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The MIDI services layer: the system's MIDI setup (clients, ports, endpoints and their
// properties, sending and receiving, setup notifications) and the host clock, behind one
// interface with several implementations: an in-process MIDI system whose test interface plays
// the other devices and applications, and the system's sequencer. The program picks one with
// `install` before the MIDI manager is first used; until then `services()` answers with a
// stand-in that has no MIDI system (every client creation fails with kServerStartErr).
//
// Rules every implementation keeps (the contract suite checks them):
// - References are non-zero 32-bit numbers that are never reused while the process runs.
//   Passing the reference of an object that no longer exists fails with kObjectNotFound and
//   never reaches an object made later; 0 or a reference of the wrong kind fails with the
//   kind's invalid-reference status.
// - Read procedures run on the implementation's receive thread, one call at a time. When
//   PortDisconnectSource, PortDispose, EndpointDispose or ClientDispose returns, no read
//   procedure of what it removed runs or will run, unless it was called from inside that read
//   procedure (it then returns without waiting).
// - Send, Received, SendSysex and FlushOutput may be called from any thread at the same time.
// - Packets are delivered in the order of their time stamps, those with equal stamps in the
//   order sent; a stamp in the future is delivered at that time, 0 or a past stamp at once.
//   Packets are never merged. A delivered packet's stamp is never 0 and never earlier than the
//   one it was sent with: a 0 stamp becomes the host time of sending or receipt.
// - Notifications go to the clients that have a notify procedure, through the main loop
//   (platform/mainloop), after the change they report can be seen by enumeration; none runs
//   after its client's ClientDispose has returned.
// - String properties are UTF-8; control characters (below 0x20) in them read back as spaces.
//
// Threads: every call may be made from any thread.

namespace Tr {
namespace midisys {

using Status = int32_t;
using ObjectRef = uint32_t;
using ClientRef = ObjectRef;
using PortRef = ObjectRef;
using EndpointRef = ObjectRef;
using EntityRef = ObjectRef;
using DeviceRef = ObjectRef;

// Status codes. The layer's own failures are -10830 to -10843; kParamErr is a null pointer or
// an argument out of range.
constexpr Status kNoErr = 0;
constexpr Status kParamErr = -50;
constexpr Status kInvalidClient = -10830;
constexpr Status kInvalidPort = -10831;
constexpr Status kWrongEndpointType = -10832;
constexpr Status kNoConnection = -10833;
constexpr Status kUnknownEndpoint = -10834;
constexpr Status kUnknownProperty = -10835;
constexpr Status kWrongPropertyType = -10836;
constexpr Status kNoCurrentSetup = -10837;
constexpr Status kMessageSendErr = -10838;
constexpr Status kServerStartErr = -10839;
constexpr Status kSetupFormatErr = -10840;
constexpr Status kWrongThread = -10841;
constexpr Status kObjectNotFound = -10842;
constexpr Status kIDNotUnique = -10843;

// Object properties. Name, Model and Manufacturer are strings; UniqueID and MaxSysExSpeed are
// integers. Model, Manufacturer and MaxSysExSpeed not set on an endpoint are read from its
// entity, then from its device.
enum class Property {
    Name,
    Model,
    Manufacturer,
    UniqueID,
    MaxSysExSpeed,
};

// Notification message IDs. Callers act on ObjectAdded and ObjectRemoved and must ignore the
// others, which may arrive too.
enum : int32_t {
    kMsgSetupChanged = 1,
    kMsgObjectAdded = 2,
    kMsgObjectRemoved = 3,
    kMsgPropertyChanged = 4,
};

struct Notification {
    int32_t messageID = 0;
    uint32_t messageSize = 0;  // bytes of this record
};

using NotifyProc = void (*)(const Notification* message, void* refCon);
// Runs on the receive thread; the list and its packets are valid only during the call.
using ReadProc = void (*)(const PacketList* list, void* readProcRefCon, void* srcConnRefCon);

struct SysexSendRequest;
using CompletionProc = void (*)(SysexSendRequest* request);

// An asynchronous System Exclusive send. The caller fills it, keeps it and the bytes alive
// until completion, and sets `complete` to false. Once every byte has gone out the layer sets
// `complete` to true and then calls `completionProc` with the request on one of its threads;
// after the completion procedure returns the layer no longer touches the request.
struct SysexSendRequest {
    EndpointRef destination = 0;
    const uint8_t* data = nullptr;
    uint32_t bytesToSend = 0;
    std::atomic<bool> complete{false};
    CompletionProc completionProc = nullptr;
    void* completionRefCon = nullptr;
};

/** One MIDI system. Implementations live in the folders beside this file; the program owns the
    one it installs and keeps it alive while it is installed. Every method may be called from any
    thread; the read, notify and completion procedures run as described above. */
class MidiServices {
public:
    virtual ~MidiServices() = default;

    // Clients ------------------------------------------------------------------------------

    /** A new client named `name` (retained by the client; null is allowed). With `notifyProc`,
        the client receives the setup notifications. kParamErr for a null `out`; kServerStartErr
        when there is no MIDI system. `out` is 0 on failure. */
    virtual Status ClientCreate(cf::StringRef name, NotifyProc notifyProc, void* notifyRefCon,
                                ClientRef* out) = 0;
    /** Disposes the client with its ports and endpoints (their removal is notified to the other
        clients). */
    virtual Status ClientDispose(ClientRef client) = 0;

    // Ports: not endpoints, never listed ---------------------------------------------------

    virtual Status InputPortCreate(ClientRef client, cf::StringRef name, ReadProc readProc,
                                   void* refCon, PortRef* out) = 0;
    virtual Status OutputPortCreate(ClientRef client, cf::StringRef name, PortRef* out) = 0;
    virtual Status PortDispose(PortRef port) = 0;
    /** From now on the source's packets reach the input port's read procedure with
        `connRefCon`. Connecting again replaces the reference. kWrongEndpointType for a
        destination; kInvalidPort for an output port. */
    virtual Status PortConnectSource(PortRef port, EndpointRef source, void* connRefCon) = 0;
    /** kNoConnection when the source is not connected to the port. */
    virtual Status PortDisconnectSource(PortRef port, EndpointRef source) = 0;

    // Enumeration: every endpoint of every device, application and client, this program's
    // own virtual endpoints included. The order is stable while the setup is unchanged.

    virtual std::size_t GetNumberOfSources() = 0;
    virtual std::size_t GetNumberOfDestinations() = 0;
    /** The endpoint at the index, or 0 when there is none. */
    virtual EndpointRef GetSource(std::size_t index) = 0;
    virtual EndpointRef GetDestination(std::size_t index) = 0;
    /** The endpoint's entity; for an endpoint without one (a virtual endpoint) `out` is 0 and
        the status kObjectNotFound. */
    virtual Status EndpointGetEntity(EndpointRef endpoint, EntityRef* out) = 0;
    virtual Status EntityGetDevice(EntityRef entity, DeviceRef* out) = 0;

    // Properties of any object -------------------------------------------------------------

    /** A new string the caller releases (cf::Release). kUnknownProperty when it is not set,
        kWrongPropertyType for an integer property; `out` is null on failure. */
    virtual Status ObjectGetStringProperty(ObjectRef object, Property property,
                                           cf::StringRef* out) = 0;
    /** kUnknownProperty when it is not set, kWrongPropertyType for a string property. */
    virtual Status ObjectGetIntegerProperty(ObjectRef object, Property property,
                                            int32_t* out) = 0;
    /** The value is copied. kParamErr for a null string. Properties can be set on this
        program's own endpoints (other objects may refuse). */
    virtual Status ObjectSetStringProperty(ObjectRef object, Property property,
                                           cf::StringRef value) = 0;
    /** kIDNotUnique for a UniqueID another object has. */
    virtual Status ObjectSetIntegerProperty(ObjectRef object, Property property,
                                            int32_t value) = 0;

    // Sending ------------------------------------------------------------------------------

    /** Sends the list's packets through the output port to the destination. The list is
        copied before the call returns. */
    virtual Status Send(PortRef port, EndpointRef destination, const PacketList* list) = 0;
    /** Accepts the request (kNoErr) or refuses it at once (then nothing is sent and the
        completion procedure is not called). kParamErr for a null request, null data or 0
        bytes. */
    virtual Status SendSysex(SysexSendRequest* request) = 0;
    /** Drops the packets not yet delivered that go to the destination or come from the
        source; 0 drops all of them. */
    virtual Status FlushOutput(EndpointRef endpoint) = 0;

    // Virtual endpoints: this program's own, seen by the other applications ----------------

    virtual Status SourceCreate(ClientRef client, cf::StringRef name, EndpointRef* out) = 0;
    /** What others send to the destination reaches `readProc` with `refCon` (and a null
        connection reference) on the receive thread. */
    virtual Status DestinationCreate(ClientRef client, cf::StringRef name, ReadProc readProc,
                                     void* refCon, EndpointRef* out) = 0;
    /** Hands the packets to every reader of this program's own virtual source, as if the
        source had received them. kUnknownEndpoint for a source that is not this program's. */
    virtual Status Received(EndpointRef source, const PacketList* list) = 0;
    /** Only for this program's own virtual endpoints. */
    virtual Status EndpointDispose(EndpointRef endpoint) = 0;

    // Host clock ---------------------------------------------------------------------------

    /** The current host time (monotonic nanoseconds). */
    virtual HostTime HostTimeNow() = 0;
};

/** The installed MIDI system, or the stand-in without one. Never fails. */
MidiServices& services();

/** Makes `implementation` the one `services()` returns (null restores the stand-in without a
    MIDI system) and returns the one installed before (null for the stand-in). Done before the
    MIDI manager's first use and at shut-down; the caller keeps the installed object alive. */
MidiServices* install(MidiServices* implementation);

/** The installed implementation, or null while `services()` answers with the stand-in. */
MidiServices* installedServices();

/** Restores the stand-in when `implementation` is the installed one (an implementation that is
    deleted calls it); true then. */
bool uninstall(MidiServices* implementation);

/** Host time conversions; the host unit is 1 ns. */
constexpr HostTime NanosToHostTime(uint64_t nanos) { return nanos; }
constexpr uint64_t HostTimeToNanos(HostTime time) { return time; }

}  // namespace midisys
}  // namespace Tr
