#pragma once

#include "platform/midi/midiservices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tr {
namespace midisys {

/** A MIDI system that lives inside the process: the program's clients, ports and virtual
    endpoints, and, through the test interface below, the other devices and applications of
    the computer. It is used only when asked for (tests, tools), never as a silent stand-in for
    a missing MIDI system.

    Deliveries run on one receive thread of its own ("MIDI receive"): read procedures, sysex
    completions, and the captures of the simulated peers. After a delivery the thread spins for
    up to 50 us for the next one before it sleeps. Notifications are posted to the main loop. The owner creates it, installs it if the program should use it, uninstalls it and
    deletes it; deleting stops the receive thread (packets not yet delivered and sysex requests
    not yet completed are dropped) and uninstalls it when it is still installed. It must not be
    deleted from one of its own callbacks.

    Every method, the test interface's included, may be called from any thread. */
class InProcessMidiServices final : public MidiServices {
public:
    InProcessMidiServices();
    ~InProcessMidiServices() override;
    InProcessMidiServices(const InProcessMidiServices&) = delete;
    InProcessMidiServices& operator=(const InProcessMidiServices&) = delete;

    Status ClientCreate(cf::StringRef name, NotifyProc notifyProc, void* notifyRefCon,
                        ClientRef* out) override;
    Status ClientDispose(ClientRef client) override;
    Status InputPortCreate(ClientRef client, cf::StringRef name, ReadProc readProc, void* refCon,
                           PortRef* out) override;
    Status OutputPortCreate(ClientRef client, cf::StringRef name, PortRef* out) override;
    Status PortDispose(PortRef port) override;
    Status PortConnectSource(PortRef port, EndpointRef source, void* connRefCon) override;
    Status PortDisconnectSource(PortRef port, EndpointRef source) override;
    std::size_t GetNumberOfSources() override;
    std::size_t GetNumberOfDestinations() override;
    EndpointRef GetSource(std::size_t index) override;
    EndpointRef GetDestination(std::size_t index) override;
    Status EndpointGetEntity(EndpointRef endpoint, EntityRef* out) override;
    Status EntityGetDevice(EntityRef entity, DeviceRef* out) override;
    Status ObjectGetStringProperty(ObjectRef object, Property property,
                                   cf::StringRef* out) override;
    Status ObjectGetIntegerProperty(ObjectRef object, Property property, int32_t* out) override;
    Status ObjectSetStringProperty(ObjectRef object, Property property,
                                   cf::StringRef value) override;
    Status ObjectSetIntegerProperty(ObjectRef object, Property property, int32_t value) override;
    Status Send(PortRef port, EndpointRef destination, const PacketList* list) override;
    Status SendSysex(SysexSendRequest* request) override;
    Status FlushOutput(EndpointRef endpoint) override;
    Status SourceCreate(ClientRef client, cf::StringRef name, EndpointRef* out) override;
    Status DestinationCreate(ClientRef client, cf::StringRef name, ReadProc readProc,
                             void* refCon, EndpointRef* out) override;
    Status Received(EndpointRef source, const PacketList* list) override;
    Status EndpointDispose(EndpointRef endpoint) override;
    HostTime HostTimeNow() override;

    // ---- Test interface: the rest of the computer ----------------------------------------

    struct EndpointSpec {
        std::string name;
        int32_t uniqueID = 0;
    };
    struct EntitySpec {
        std::string name;
        int32_t uniqueID = 0;
        std::vector<EndpointSpec> sources;
        std::vector<EndpointSpec> destinations;
    };
    /** A device plugged in: its name, model, manufacturer and unique ID are properties of the
        device (an empty model or manufacturer is left unset), and its endpoints inherit the
        model and manufacturer. */
    struct DeviceSpec {
        std::string name;
        std::string model;
        std::string manufacturer;
        int32_t uniqueID = 0;
        std::vector<EntitySpec> entities;
    };
    /** The references of an added device, in the order of its spec (sources and destinations
        of all entities one after another). */
    struct AddedDevice {
        DeviceRef device = 0;
        std::vector<EntityRef> entities;
        std::vector<EndpointRef> sources;
        std::vector<EndpointRef> destinations;
    };

    /** Plugs a device in: its endpoints are appended to the lists, then one object-added
        notification per endpoint is posted. */
    AddedDevice addDevice(const DeviceSpec& spec);
    /** Unplugs a device: its endpoints leave the lists and every reference to it, its entities
        or endpoints goes stale; one object-removed notification per endpoint. kObjectNotFound
        for a device that is not plugged in. */
    Status removeDevice(DeviceRef device);
    /** Removes one endpoint of a device or of another application (object-removed);
        kUnknownEndpoint for one of this program's own, which EndpointDispose removes. */
    Status removeEndpoint(EndpointRef endpoint);
    /** Renames an endpoint of a device or application (property-changed). */
    Status renameEndpoint(EndpointRef endpoint, const std::string& name);

    /** Another application: a client of the simulated computer that has endpoints of its own
        (no entity), reads sources it subscribes to and sends to destinations. */
    ObjectRef addApp(const std::string& name);
    /** The application quits: its endpoints are removed (object-removed). */
    Status removeApp(ObjectRef app);
    /** A virtual source or destination of the application; 0 for an unknown application. What
        is sent to its destination is captured (`captured`). */
    EndpointRef appCreateSource(ObjectRef app, const std::string& name);
    EndpointRef appCreateDestination(ObjectRef app, const std::string& name);
    /** The application starts or stops reading the source (any source, this program's own
        virtual ones included); what it reads is kept for `appReceived`. */
    Status appSubscribe(ObjectRef app, EndpointRef source);
    Status appUnsubscribe(ObjectRef app, EndpointRef source);
    /** The application sends the bytes as one packet to a destination (a virtual destination
        of this program reaches its read procedure). */
    Status appSendTo(ObjectRef app, EndpointRef destination, const std::vector<uint8_t>& bytes,
                     HostTime timeStamp = 0);

    /** A source of a device or application produces the bytes as one packet: it is delivered
        to every input port connected to the source and every application reading it. */
    Status inject(EndpointRef source, const std::vector<uint8_t>& bytes, HostTime timeStamp = 0);

    struct CapturedPacket {
        HostTime timeStamp = 0;    // as sent; a 0 stamp became the time of sending
        HostTime deliveredAt = 0;  // host time of the delivery
        EndpointRef source = 0;    // appReceived: the source read; captured: 0
        std::vector<uint8_t> bytes;
    };
    /** What was delivered to a destination of a device or application, oldest first. */
    std::vector<CapturedPacket> captured(EndpointRef destination);
    void clearCaptured(EndpointRef destination);
    /** What the application has read from the sources it subscribed to, oldest first. */
    std::vector<CapturedPacket> appReceived(ObjectRef app);
    /** True once the destination holds at least `count` captured packets; false after
        `timeoutMs`. */
    bool waitForCaptured(EndpointRef destination, std::size_t count, int timeoutMs);
    /** True once no delivery is due or running (packets stamped in the future may still
        wait); false after `timeoutMs`. */
    bool waitIdle(int timeoutMs);

    // ---- Test interface: clock ----------------------------------------------------------

    /** From now on the host clock stands still at `start` and moves only with `setHostTime`
        and `advance`; packets stamped in the future are delivered when it reaches them. */
    void useFakeClock(HostTime start = 1000000000u);
    void setHostTime(HostTime time);
    void advance(uint64_t nanos);

    // ---- Test interface: failures -------------------------------------------------------

    enum class Call {
        ClientCreate,
        InputPortCreate,
        OutputPortCreate,
        PortConnectSource,
        Send,
        SendSysex,
        SourceCreate,
        DestinationCreate,
        Received,
        FlushOutput,
        // The enumeration answers 0, as if the endpoint vanished between count and get (the
        // status is not used).
        GetSource,
        GetDestination,
        ObjectGetStringProperty,
        ObjectGetIntegerProperty,
    };
    /** The next `times` calls (every call while `times` is below 0; none for 0) fail with
        `status`, which must not be kNoErr, without doing anything. */
    void failNext(Call call, Status status, int times = 1);
    void clearFailures();

    // ---- Test interface: sysex completion -----------------------------------------------

    /** Immediate: a request is completed as soon as its bytes are delivered. Held: after its
        bytes are delivered it waits, flag clear, until `completeHeldSysex`. */
    enum class SysexMode { Immediate, Held };
    void setSysexMode(SysexMode mode);
    std::size_t heldSysexCount();
    /** Completes the oldest held request: sets its flag and, with `callCompletion`, hands it
        to the receive thread for its completion procedure (it is then no longer held); without
        it, the flag is set and the request stays held, so a test sees the window between the
        flag and the procedure. False when none is held. */
    bool completeHeldSysex(bool callCompletion = true);

    /** Read, notify and completion procedures that threw (caught and reported). */
    std::size_t callbackExceptions();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace midisys
}  // namespace Tr
