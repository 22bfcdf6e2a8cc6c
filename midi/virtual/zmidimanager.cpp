#include "midi/virtual/zmidimanager.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/system/autodelete.h"
#include "midi/midimanager.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidilib.h"
#include "platform/cf/cfstring.h"

namespace zmidilib {

using namespace Tr::midisys;
namespace cf = Tr::cf;

namespace {

// Gives the library's ports and client back when the shutdown registry runs, before the
// services layer goes; the library itself lives on, empty.
class LibraryShutdown : public Tr::AutoDelete {
public:
    LibraryShutdown() : Tr::AutoDelete(RegisterLater{}) {}
    ~LibraryShutdown() override { Manager::instance().shutdown(); }
};

bool validRecord(const ZMIDI_PORT_INFO* info)
{
    return info != nullptr && info->tag == ZMIDI_VERSION && info->portID != nullptr;
}

// The change of a port list reaches the MIDI manager's factories at their next request.
void markFactoryCachesStale()
{
    if (Tr::MidiManager::IsInstanceAllocated())
        Tr::MidiManager::instance()->ClearFactoryCaches();
    // Also before the factory is handed to the manager.
    if (Tr::ZMIDIFactory::IsInstanceAllocated())
        Tr::ZMIDIFactory::instance()->ClearCache();
}

std::size_t wideLength(const std::wstring& text)
{
    return text.size() + 1;
}

}  // namespace

Manager& Manager::instance()
{
    // Never destroyed: a static destructor could run after the services layer is gone.
    static Manager* manager = new Manager;
    return *manager;
}

Status Manager::initMidiDevice()
{
    if (client_ != 0)
        return kNoErr;
    if (Tr::ZorvanSystem::isShuttingDown())
        return kNoCurrentSetup;
    // TODO: take the MIDI manager's shared client once device-change detection provides it;
    // until then the library keeps a client of its own under the same name.
    cf::StringRef name = cf::StringCreateWithCString("Zorvan's MIDI", cf::Encoding::UTF8);
    ClientRef client = 0;
    const Status status = services().ClientCreate(name, nullptr, nullptr, &client);
    cf::Release(name);
    if (status != kNoErr || client == 0)
        return kNoCurrentSetup;
    client_ = client;
    ownsClient_ = true;
    Tr::ZorvanSystem::AddAutoDelete(new LibraryShutdown);
    return kNoErr;
}

int Manager::indexOfLocked(const Tr::BString& portID) const
{
    for (std::size_t i = 0; i < ports_.size(); ++i)
        if (ports_[i]->portID().equals(portID))
            return static_cast<int>(i);
    return -1;
}

int32_t Manager::addPort(ZMIDI_PORT_INFO* info)
{
    if (!validRecord(info))
        return ZMIDI_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> change(changeLock_);
    if (initMidiDevice() != kNoErr)
        return kNoCurrentSetup;
    const Tr::BString portID(info->portID);
    {
        std::shared_lock<std::shared_mutex> read(listLock_);
        if (indexOfLocked(portID) >= 0)
            return ZMIDI_ERR_ALREADY_EXISTS;
    }
    auto port = std::make_shared<Port>(this, ++staticSerial_);
    port->setSid(portID);
    if (info->inName != nullptr)
        port->setInName(Tr::BString(info->inName));
    if (info->outName != nullptr)
        port->setOutName(Tr::BString(info->outName));
    Status status = kNoErr;
    switch (info->kind) {
    case ZMIDI_KIND_INPUT:
        status = port->initInputPort(client_, Tr::BString());
        break;
    case ZMIDI_KIND_OUTPUT:
        status = port->initOutputPort(client_, Tr::BString());
        break;
    case ZMIDI_KIND_BOTH:
        status = port->initInputPort(client_, Tr::BString());
        if (status == kNoErr)
            status = port->initOutputPort(client_, Tr::BString());
        break;
    default:
        break;
    }
    if (status != kNoErr) {
        // Never listed: nothing else can hold it, and its endpoints go with it.
        port->disposeEndpoints();
        return status;
    }
    int32_t index = 0;
    {
        std::unique_lock<std::shared_mutex> write(listLock_);
        index = static_cast<int32_t>(ports_.size());
        ports_.push_back(port);
    }
    markFactoryCachesStale();
    info->index = index;
    info->uniqueID = port->uniqueID();
    return ZMIDI_NOERROR;
}

int32_t Manager::removePort(const ZMIDI_PORT_INFO* info)
{
    if (!validRecord(info))
        return ZMIDI_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> change(changeLock_);
    const Tr::BString portID(info->portID);
    std::shared_ptr<Port> port;
    {
        std::unique_lock<std::shared_mutex> write(listLock_);
        const int index = indexOfLocked(portID);
        if (index < 0)
            return ZMIDI_ERR_NO_PORT;
        port = ports_[static_cast<std::size_t>(index)];
        ports_.erase(ports_.begin() + index);
    }
    // The port object stays alive while a woken receiver or a sender still holds it; only
    // its endpoints go now.
    port->markRemoved();
    port->disposeEndpoints();
    markFactoryCachesStale();
    return ZMIDI_NOERROR;
}

int32_t Manager::connect(const ZMIDI_PORT_INFO* info, int32_t type, void** handle)
{
    if (!validRecord(info) || handle == nullptr)
        return ZMIDI_ERR_INVALID_PARAMETER;
    if (type < ZMIDI_CONNECT_OUTPUT || type > ZMIDI_CONNECT_BOTH)
        return ZMIDI_ERR_INVALID_PARAMETER;
    const Tr::BString portID(info->portID);
    std::shared_ptr<Port> port;
    {
        std::shared_lock<std::shared_mutex> read(listLock_);
        const int index = indexOfLocked(portID);
        if (index < 0)
            return ZMIDI_ERR_NO_PORT;
        port = ports_[static_cast<std::size_t>(index)];
    }
    auto connection = std::make_shared<Connection>();
    if (!port->connect(type, *connection))
        return ZMIDI_ERR_INVALID_PARAMETER;
    uintptr_t value = 0;
    {
        std::unique_lock<std::shared_mutex> write(listLock_);
        value = kHandleBase + nextConnection_++;
        connections_.emplace(value, std::make_pair(port, connection));
    }
    *handle = reinterpret_cast<void*>(value);
    // What was scheduled for the endpoints before this connection is not for it.
    if (EndpointRef d = port->destination())
        services().FlushOutput(d);
    if (EndpointRef s = port->source())
        services().FlushOutput(s);
    return ZMIDI_NOERROR;
}

int32_t Manager::disconnect(void* handle)
{
    std::shared_ptr<Port> port;
    std::shared_ptr<Connection> connection;
    {
        std::unique_lock<std::shared_mutex> write(listLock_);
        auto it = connections_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == connections_.end())
            return ZMIDI_ERR_INVALID_HANDLE;
        port = it->second.first;
        connection = it->second.second;
        connections_.erase(it);
    }
    port->disconnect(*connection);
    return ZMIDI_NOERROR;
}

bool Manager::lookup(void* handle, std::shared_ptr<Port>& port,
                     std::shared_ptr<Connection>& connection)
{
    std::shared_lock<std::shared_mutex> read(listLock_);
    auto it = connections_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == connections_.end())
        return false;
    port = it->second.first;
    connection = it->second.second;
    return true;
}

int32_t Manager::portCount()
{
    std::shared_lock<std::shared_mutex> read(listLock_);
    return static_cast<int32_t>(ports_.size());
}

int32_t Manager::getPortInfo(int32_t index, ZMIDI_PORT_INFO** out)
{
    if (out == nullptr)
        return ZMIDI_ERR_INVALID_PARAMETER;
    *out = nullptr;
    std::shared_ptr<Port> port;
    {
        std::shared_lock<std::shared_mutex> read(listLock_);
        if (index < 0 || static_cast<std::size_t>(index) >= ports_.size())
            return ZMIDI_ERR_INVALID_PARAMETER;
        port = ports_[static_cast<std::size_t>(index)];
    }
    const bool source = port->hasSource();
    const bool destination = port->hasDestination();
    const std::size_t idChars = wideLength(port->portIDW());
    const std::size_t inChars = source ? wideLength(port->inNameW()) : 0;
    const std::size_t outChars = destination ? wideLength(port->outNameW()) : 0;
    const std::size_t size =
        sizeof(ZMIDI_PORT_INFO) + (idChars + inChars + outChars) * sizeof(wchar_t);
    void* block = std::calloc(1, size);
    if (block == nullptr)
        return ZMIDI_ERR_NO_RESOURCES;
    auto* info = static_cast<ZMIDI_PORT_INFO*>(block);
    auto* text = reinterpret_cast<wchar_t*>(info + 1);
    info->tag = ZMIDI_VERSION;
    info->kind = port->kind();
    std::memcpy(text, port->portIDW().c_str(), idChars * sizeof(wchar_t));
    info->portID = text;
    text += idChars;
    if (source) {
        std::memcpy(text, port->inNameW().c_str(), inChars * sizeof(wchar_t));
        info->inName = text;
        text += inChars;
    }
    if (destination) {
        std::memcpy(text, port->outNameW().c_str(), outChars * sizeof(wchar_t));
        info->outName = text;
    }
    info->index = index;
    info->uniqueID = port->uniqueID();
    *out = info;
    return ZMIDI_NOERROR;
}

void Manager::shutdown()
{
    std::lock_guard<std::mutex> change(changeLock_);
    std::vector<std::shared_ptr<Port>> ports;
    {
        std::unique_lock<std::shared_mutex> write(listLock_);
        ports.swap(ports_);
        connections_.clear();
    }
    for (const std::shared_ptr<Port>& port : ports) {
        port->markRemoved();
        port->disposeEndpoints();
    }
    if (client_ != 0 && ownsClient_)
        services().ClientDispose(client_);
    client_ = 0;
    ownsClient_ = false;
    if (!ports.empty())
        markFactoryCachesStale();
}

}  // namespace zmidilib
