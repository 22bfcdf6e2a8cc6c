#include "midi/virtual/zmidiport.h"

#include <algorithm>
#include <cstring>

#include "midi/midibytes.h"
#include "midi/virtual/zmidilib.h"
#include "platform/cf/cfstring.h"

namespace zmidilib {

using namespace Tr::midisys;
namespace cf = Tr::cf;

namespace {

constexpr const char* kManufacturer = "Zorvan";
constexpr int32_t kMaxSysExSpeed = 4194304;

std::wstring wideFrom(const Tr::BString& text)
{
    // A private copy: converting a shared text would write the cache other threads read.
    const Tr::BString own(text, Tr::BString::kAll, 0);
    return std::wstring(own.toWChar());
}

bool SetMidiStringProperty(ObjectRef object, Property property, const Tr::BString& text)
{
    cf::StringRef value = text.toCFString();
    if (value == nullptr)
        return false;
    const Status status = services().ObjectSetStringProperty(object, property, value);
    cf::Release(value);
    return status == kNoErr;
}

void setEndpointProperties(EndpointRef endpoint)
{
    // Both are informative only: the endpoint works without them.
    SetMidiStringProperty(endpoint, Property::Manufacturer, kManufacturer);
    services().ObjectSetIntegerProperty(endpoint, Property::MaxSysExSpeed, kMaxSysExSpeed);
}

// The length of the message at the front of a packet's remaining bytes: a status's fixed
// length, else up to the next status byte (an End of Exclusive there included) or the end.
uint32_t longMessageLength(const uint8_t* bytes, uint32_t left)
{
    for (uint32_t i = 1; i < left; ++i)
        if (bytes[i] & 0x80)
            return bytes[i] == 0xF7 ? i + 1 : i;
    return left;
}

}  // namespace

Port::Port(Manager*, int32_t uniqueID) : uniqueID_(uniqueID) {}

Port::~Port()
{
    disposeEndpoints();
}

void Port::setSid(const Tr::BString& text)
{
    portID_ = text;
    portIDW_ = wideFrom(text);
}

void Port::setInName(const Tr::BString& text)
{
    inName_ = text;
    inNameW_ = wideFrom(text);
}

void Port::setOutName(const Tr::BString& text)
{
    outName_ = text;
    outNameW_ = wideFrom(text);
}

Status Port::initInputPort(ClientRef client, const Tr::BString& name)
{
    cf::StringRef text = (name.isEmpty() ? inName_ : name).toCFString();
    EndpointRef endpoint = 0;
    const Status status = services().SourceCreate(client, text, &endpoint);
    cf::Release(text);
    if (status != kNoErr)
        return status;
    source_.store(endpoint);
    setEndpointProperties(endpoint);
    return kNoErr;
}

Status Port::initOutputPort(ClientRef client, const Tr::BString& name)
{
    cf::StringRef text = (name.isEmpty() ? outName_ : name).toCFString();
    EndpointRef endpoint = 0;
    const Status status =
        services().DestinationCreate(client, text, port_read_proc, this, &endpoint);
    cf::Release(text);
    if (status != kNoErr)
        return status;
    destination_.store(endpoint);
    setEndpointProperties(endpoint);
    return kNoErr;
}

void Port::disposeEndpoints()
{
    if (disposed_.exchange(true))
        return;
    // The layer waits for a read procedure in flight on the destination, which takes this
    // port's lock: the lock must not be held here.
    if (EndpointRef d = destination_.exchange(0))
        services().EndpointDispose(d);
    if (EndpointRef s = source_.exchange(0))
        services().EndpointDispose(s);
}

int32_t Port::kind() const
{
    return (hasSource() ? ZMIDI_KIND_INPUT : 0) | (hasDestination() ? ZMIDI_KIND_OUTPUT : 0);
}

bool Port::connect(int32_t type, Connection& connection)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const bool wantsOutput = (type & ZMIDI_CONNECT_OUTPUT) != 0;
    const bool wantsInput = (type & ZMIDI_CONNECT_INPUT) != 0;
    if (type == ZMIDI_CONNECT_OUTPUT && !hasSource())
        return false;
    if (type == ZMIDI_CONNECT_INPUT && !hasDestination())
        return false;
    connection.output = wantsOutput && hasSource();
    connection.input = wantsInput && hasDestination();
    connection.open = true;
    if (connection.output)
        ++outputConnections_;
    if (connection.input)
        ++inputConnections_;
    return true;
}

bool Port::disconnect(Connection& connection)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!connection.open)
        return false;
    connection.open = false;
    if (connection.output && outputConnections_ > 0)
        --outputConnections_;
    if (connection.input && inputConnections_ > 0)
        --inputConnections_;
    if (waiters_ > 0)
        OnWakeUpEvent();
    return true;
}

void Port::markRemoved()
{
    std::lock_guard<std::mutex> guard(mutex_);
    removed_ = true;
    if (outputConnections_ > 0)
        --outputConnections_;
    if (inputConnections_ > 0)
        --inputConnections_;
    if (waiters_ > 0)
        OnWakeUpEvent();
}

bool Port::isRemoved()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return removed_;
}

int32_t Port::outputConnections()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return outputConnections_;
}

int32_t Port::inputConnections()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return inputConnections_;
}

std::size_t Port::queuedPackets()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return queue_.size();
}

void Port::OnWakeUpEvent()
{
    wakeUp_.notify_all();
}

void Port::packetReceived(const Packet* packet)
{
    if (packet == nullptr || packet->length == 0)
        return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (inputConnections_ == 0 || removed_)
        return;
    PacketRecord record;
    record.bytes.assign(packet->data, packet->data + packet->length);
    queue_.push_back(std::move(record));
    if (waiters_ > 0)
        OnWakeUpEvent();
}

void Port::dequeuePacketBytes(uint32_t count)
{
    if (queue_.empty())
        return;
    PacketRecord& oldest = queue_.front();
    // A message that claims more bytes than the packet has left consumes only what is there.
    oldest.taken = std::min<uint32_t>(static_cast<uint32_t>(oldest.bytes.size()),
                                      oldest.taken + count);
    if (oldest.taken >= oldest.bytes.size())
        queue_.pop_front();
}

int32_t getMessageFromPortLocked(Port* port, _ZMIDI_MESSAGE* message)
{
    if (port->queue_.empty())
        return ZMIDI_ERR_NO_DATA;
    const Port::PacketRecord& record = port->queue_.front();
    const uint8_t* bytes = record.bytes.data() + record.taken;
    const uint32_t left = static_cast<uint32_t>(record.bytes.size()) - record.taken;
    message->flags = 0;
    const int length = Tr::ShortMidiMessageLength(bytes[0]);
    if (length > 0) {
        // Bytes the packet does not have read as 0: nothing past the packet is touched.
        uint32_t packed = bytes[0];
        if (length > 1 && left > 1)
            packed |= static_cast<uint32_t>(bytes[1]) << 8;
        if (length > 2 && left > 2)
            packed |= static_cast<uint32_t>(bytes[2]) << 16;
        message->type = 1;
        message->shortMessage = packed;
        message->length = 0;
        port->dequeuePacketBytes(static_cast<uint32_t>(length));
        return ZMIDI_NOERROR;
    }
    uint32_t n = longMessageLength(bytes, left);
    if (n > static_cast<uint32_t>(message->bufferSize)) {
        n = static_cast<uint32_t>(message->bufferSize);
        message->flags |= 1;
    }
    std::memcpy(message->buffer, bytes, n);
    message->type = 2;
    message->length = static_cast<int32_t>(n);
    port->dequeuePacketBytes(n);
    return ZMIDI_NOERROR;
}

int32_t _getMessageFromPort(Port* port, _ZMIDI_MESSAGE* message)
{
    if (port == nullptr || message == nullptr)
        return ZMIDI_ERR_NO_DATA;
    std::lock_guard<std::mutex> guard(port->mutex_);
    return getMessageFromPortLocked(port, message);
}

int32_t Port::receive(const Connection& connection, _ZMIDI_MESSAGE* message, bool wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!connection.open || removed_)
        return ZMIDI_ERR_INVALID_HANDLE;
    if (!connection.input || inputConnections_ == 0)
        return ZMIDI_ERR_NOT_INPUT;
    if (wait && queue_.empty()) {
        // The test and the sleep are one step under the lock, so a packet queued in between
        // wakes this receiver instead of waiting for the next one.
        ++waiters_;
        wakeUp_.wait(lock, [&] {
            return !queue_.empty() || !connection.open || removed_ || inputConnections_ == 0;
        });
        --waiters_;
        if (!connection.open || removed_ || inputConnections_ == 0)
            return ZMIDI_ERR_INVALID_HANDLE;
    }
    return getMessageFromPortLocked(this, message);
}

void port_read_proc(const PacketList* list, void* refCon, void*)
{
    auto* port = static_cast<Port*>(refCon);
    if (list == nullptr || port == nullptr)
        return;
    const Packet* packet = list->packet;
    for (uint32_t i = 0; i < list->numPackets; ++i, packet = PacketNext(packet))
        port->packetReceived(packet);
}

}  // namespace zmidilib
