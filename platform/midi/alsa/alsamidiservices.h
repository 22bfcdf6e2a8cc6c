#pragma once

#include "platform/midi/midiservices.h"

#include <memory>

namespace Tr {
namespace midisys {

/** The MIDI services layer on the kernel's MIDI sequencer.

    The process has one sequencer client (named after the first client created) that holds the
    ports of every client of the layer, an announce port for the setup notifications and a
    queue for packets stamped in the future. One receive thread ("MIDI receive") reads the
    client's events and runs the read procedures; a second one sends the System Exclusive
    requests and calls their completions. Notifications are posted to the main loop.

    Without a sequencer (no /dev/snd/seq) there are no endpoints and ClientCreate fails with
    kServerStartErr, so that nothing that needs a client can be made.

    The owner creates it, installs it, uninstalls it and deletes it (which stops both threads,
    drops the sysex requests not yet sent, and uninstalls it when still installed); it must not
    be deleted from one of its own callbacks. Every method may be called from any thread. */
class AlsaMidiServices final : public MidiServices {
public:
    AlsaMidiServices();
    ~AlsaMidiServices() override;
    AlsaMidiServices(const AlsaMidiServices&) = delete;
    AlsaMidiServices& operator=(const AlsaMidiServices&) = delete;

    /** False when the sequencer could not be opened. */
    bool available() const;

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

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace midisys
}  // namespace Tr
