#include "platform/midi/midiservices.h"

#include "platform/system/hosttime.h"

namespace Tr {
namespace midisys {

namespace {

// What `services()` answers before an implementation is installed: a computer without a MIDI
// system. No client can be made, so nothing else can be reached either; the callers then take
// their own paths for a missing MIDI system (polling, empty device lists, errors shown).
class NoMidiServices final : public MidiServices {
public:
    Status ClientCreate(cf::StringRef, NotifyProc, void*, ClientRef* out) override
    {
        if (out == nullptr)
            return kParamErr;
        *out = 0;
        return kServerStartErr;
    }
    Status ClientDispose(ClientRef) override { return kInvalidClient; }
    Status InputPortCreate(ClientRef, cf::StringRef, ReadProc, void*, PortRef* out) override
    {
        return refuse(out, kInvalidClient);
    }
    Status OutputPortCreate(ClientRef, cf::StringRef, PortRef* out) override
    {
        return refuse(out, kInvalidClient);
    }
    Status PortDispose(PortRef) override { return kInvalidPort; }
    Status PortConnectSource(PortRef, EndpointRef, void*) override { return kInvalidPort; }
    Status PortDisconnectSource(PortRef, EndpointRef) override { return kInvalidPort; }
    std::size_t GetNumberOfSources() override { return 0; }
    std::size_t GetNumberOfDestinations() override { return 0; }
    EndpointRef GetSource(std::size_t) override { return 0; }
    EndpointRef GetDestination(std::size_t) override { return 0; }
    Status EndpointGetEntity(EndpointRef, EntityRef* out) override
    {
        return refuse(out, kUnknownEndpoint);
    }
    Status EntityGetDevice(EntityRef, DeviceRef* out) override
    {
        return refuse(out, kObjectNotFound);
    }
    Status ObjectGetStringProperty(ObjectRef, Property, cf::StringRef* out) override
    {
        if (out == nullptr)
            return kParamErr;
        *out = nullptr;
        return kObjectNotFound;
    }
    Status ObjectGetIntegerProperty(ObjectRef, Property, int32_t* out) override
    {
        return out == nullptr ? kParamErr : kObjectNotFound;
    }
    Status ObjectSetStringProperty(ObjectRef, Property, cf::StringRef) override
    {
        return kObjectNotFound;
    }
    Status ObjectSetIntegerProperty(ObjectRef, Property, int32_t) override
    {
        return kObjectNotFound;
    }
    Status Send(PortRef, EndpointRef, const PacketList*) override { return kInvalidPort; }
    Status SendSysex(SysexSendRequest* request) override
    {
        return request == nullptr ? kParamErr : kUnknownEndpoint;
    }
    Status FlushOutput(EndpointRef) override { return kNoErr; }
    Status SourceCreate(ClientRef, cf::StringRef, EndpointRef* out) override
    {
        return refuse(out, kInvalidClient);
    }
    Status DestinationCreate(ClientRef, cf::StringRef, ReadProc, void*, EndpointRef* out) override
    {
        return refuse(out, kInvalidClient);
    }
    Status Received(EndpointRef, const PacketList*) override { return kUnknownEndpoint; }
    Status EndpointDispose(EndpointRef) override { return kUnknownEndpoint; }
    HostTime HostTimeNow() override { return Sys::hostAbsoluteTime(); }

private:
    static Status refuse(ObjectRef* out, Status status)
    {
        if (out == nullptr)
            return kParamErr;
        *out = 0;
        return status;
    }
};

// Never destroyed: static destructors and late threads may still ask.
NoMidiServices& noMidiServices()
{
    static NoMidiServices* none = new NoMidiServices;
    return *none;
}

std::atomic<MidiServices*> installed{nullptr};

}  // namespace

MidiServices& services()
{
    MidiServices* s = installed.load(std::memory_order_acquire);
    return s != nullptr ? *s : noMidiServices();
}

MidiServices* installedServices() { return installed.load(std::memory_order_acquire); }

MidiServices* install(MidiServices* implementation)
{
    return installed.exchange(implementation, std::memory_order_acq_rel);
}

bool uninstall(MidiServices* implementation)
{
    MidiServices* expected = implementation;
    return implementation != nullptr &&
           installed.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

}  // namespace midisys
}  // namespace Tr
