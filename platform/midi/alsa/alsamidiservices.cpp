#include "platform/midi/alsa/alsamidiservices.h"

#include "platform/mainloop/mainloop.h"
#include "platform/midi/alsa/alsaeventcoder.h"
#include "platform/midi/alsa/alsahosttimequeue.h"
#include "platform/midi/alsa/alsanames.h"
#include "platform/midi/alsa/alsaseqports.h"
#include "platform/system/hosttime.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace Tr {
namespace midisys {

namespace {

constexpr ObjectRef kFirstRef = 0x00020001u;
// The kernel drops what does not fit into a receiver's pool, so ours is as large as the
// sequencer allows, and the receive thread reads in large gulps.
constexpr int kInputPoolCells = 2000;
constexpr std::size_t kInputBufferBytes = 256 * 1024;
// How long a send waits for room in the sequencer's pools before it gives up, and how often
// it tries.
constexpr std::chrono::milliseconds kOutputWait{5000};
constexpr std::chrono::microseconds kOutputRetry{200};
// The sequencer passes a System Exclusive request on as fast as it is written, and a receiver
// whose pool is full loses what does not fit: requests go out no faster than this.
constexpr uint64_t kSysexBytesPerSecond = 1000000;
// Free cells of the input pool a request leaves for the rest of the traffic (a piece of 256
// bytes takes about ten).
constexpr std::size_t kSysexInputReserve = 1000;

// The most bytes of one packet.
constexpr std::size_t kPacketMax = 65535;

enum class Kind { Client, InputPort, OutputPort, Source, Destination, Entity, Device };

bool isEndpoint(Kind k) { return k == Kind::Source || k == Kind::Destination; }

std::string textOf(cf::StringRef str)
{
    const int units = cf::StringGetLength(str);
    if (str == nullptr || units == 0)
        return std::string();
    std::vector<char> buf(static_cast<std::size_t>(units) * 3u + 1u);
    if (!cf::StringGetCString(str, buf.data(), static_cast<int>(buf.size()), cf::Encoding::UTF8))
        return std::string();
    return std::string(buf.data());
}

struct Object {
    Kind kind = Kind::Client;
    bool own = false;
    ObjectRef owner = 0;  // own ports and endpoints: their client
    int client = -1;      // sequencer address (peer endpoints, entities, devices, own ports)
    int port = -1;
    std::string name;
    NotifyProc notifyProc = nullptr;
    void* notifyRefCon = nullptr;
    ReadProc readProc = nullptr;
    void* refCon = nullptr;
    AlsaPortInfo info;        // peers, entities and devices: as last listed
    EntityRef entity = 0;     // a driver's endpoint
    DeviceRef device = 0;     // a driver's entity
    std::map<Property, std::string> strings;
    std::map<Property, int32_t> integers;
};

using PeerKey = std::tuple<Kind, int, int>;

struct Incoming {
    int destPort;
    int srcClient;
    int srcPort;
    std::vector<uint8_t> bytes;
    HostTime at;
};

}  // namespace

struct AlsaMidiServices::State {
    snd_seq_t* seq = nullptr;
    int self = -1;
    int announcePort = -1;
    int sysexPort = -1;
    std::unique_ptr<AlsaHostTimeQueue> queue;
    bool named = false;

    std::mutex m;
    std::condition_variable idle;  // the receive thread finished a call
    ObjectRef nextRef = kFirstRef;
    std::map<ObjectRef, Object> objects;
    std::map<PeerKey, ObjectRef> peers;
    std::map<int, ObjectRef> ownPorts;  // sequencer port number -> own port or endpoint
    // Announcements of own input and output ports still to come, by (event type, port
    // number): they are no endpoints, so no setup changed.
    std::map<std::pair<int, int>, int> quietAnnouncements;
    std::map<std::pair<PortRef, EndpointRef>, void*> connections;
    std::map<std::pair<int, int>, std::unique_ptr<AlsaEventDecoder>> decoders;
    ObjectRef inFlight = 0;       // the port or destination whose read procedure runs
    ObjectRef inFlightOwner = 0;  // and its client
    std::thread::id receiveThreadId;
    bool closed = false;

    std::mutex sendLock;  // the handle's output
    std::map<std::pair<ObjectRef, ObjectRef>, std::unique_ptr<AlsaEventEncoder>> encoders;

    int wake = -1;
    bool stop = false;  // under m
    std::thread receiver;

    std::mutex sysexMutex;
    std::condition_variable sysexCv;
    std::deque<SysexSendRequest*> sysexQueue;
    bool sysexStop = false;
    std::thread sysexThread;

    // ---- references ---------------------------------------------------------------------

    bool issued(ObjectRef ref) const { return ref >= kFirstRef && ref < nextRef; }

    Object* find(ObjectRef ref)
    {
        auto it = objects.find(ref);
        return it == objects.end() ? nullptr : &it->second;
    }

    Status expect(ObjectRef ref, std::initializer_list<Kind> kinds, Status invalid, Object*& out)
    {
        out = nullptr;
        if (ref == 0)
            return invalid;
        Object* o = find(ref);
        if (o == nullptr)
            return issued(ref) ? kObjectNotFound : invalid;
        if (std::find(kinds.begin(), kinds.end(), o->kind) == kinds.end())
            return invalid;
        out = o;
        return kNoErr;
    }

    Status expectEndpoint(ObjectRef ref, Kind wanted, Object*& out)
    {
        out = nullptr;
        if (ref == 0)
            return kUnknownEndpoint;
        Object* o = find(ref);
        if (o == nullptr)
            return issued(ref) ? kObjectNotFound : kUnknownEndpoint;
        if (!isEndpoint(o->kind))
            return kUnknownEndpoint;
        if (o->kind != wanted)
            return kWrongEndpointType;
        out = o;
        return kNoErr;
    }

    ObjectRef add(Object o)
    {
        const ObjectRef ref = nextRef++;
        objects.emplace(ref, std::move(o));
        return ref;
    }

    int32_t freshUniqueID(ObjectRef ref)
    {
        for (uint32_t salt = 0;; ++salt) {
            const int32_t id = AlsaDeviceUniqueID("own endpoint " + std::to_string(ref) + "/" +
                                                  std::to_string(salt));
            if (!uniqueIDTaken(id, 0))
                return id;
        }
    }

    bool uniqueIDTaken(int32_t id, ObjectRef except)
    {
        for (auto& [ref, o] : objects) {
            if (ref == except)
                continue;
            auto it = o.integers.find(Property::UniqueID);
            if (it != o.integers.end() && it->second == id)
                return true;
            if (!o.own && (isEndpoint(o.kind) || o.kind == Kind::Entity) &&
                o.info.entityUniqueID() == id)
                return true;
        }
        return false;
    }

    // ---- peers as the sequencer lists them ------------------------------------------------

    void forgetObject(ObjectRef ref)
    {
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->first.first == ref || it->first.second == ref)
                it = connections.erase(it);
            else
                ++it;
        }
        objects.erase(ref);
    }

    // A peer port that went away: a port made later at its address is a new endpoint.
    void forgetPeerPort(int client, int port)
    {
        for (Kind k : {Kind::Source, Kind::Destination, Kind::Entity}) {
            auto it = peers.find(PeerKey{k, client, port});
            if (it != peers.end()) {
                forgetObject(it->second);
                peers.erase(it);
            }
        }
    }

    void forgetPeerClient(int client)
    {
        for (auto it = peers.begin(); it != peers.end();) {
            if (std::get<1>(it->first) == client) {
                forgetObject(it->second);
                it = peers.erase(it);
            } else {
                ++it;
            }
        }
    }

    ObjectRef peerRef(Kind kind, const AlsaPortInfo& info)
    {
        const int port = kind == Kind::Device ? -1 : info.port;
        auto it = peers.find(PeerKey{kind, info.client, port});
        if (it != peers.end()) {
            objects[it->second].info = info;
            return it->second;
        }
        Object o;
        o.kind = kind;
        o.client = info.client;
        o.port = port;
        o.info = info;
        const ObjectRef ref = add(std::move(o));
        peers[PeerKey{kind, info.client, port}] = ref;
        return ref;
    }

    // Under m: the endpoints as the sequencer lists them now; peers no longer listed are
    // forgotten, so that their references go stale.
    void list(std::vector<EndpointRef>* sources, std::vector<EndpointRef>* destinations)
    {
        const std::vector<AlsaPortInfo> ports = AlsaListPorts(seq);
        std::map<PeerKey, bool> seen;
        for (const AlsaPortInfo& info : ports) {
            if (info.client == self) {
                auto own = ownPorts.find(info.port);
                if (own == ownPorts.end())
                    continue;
                const Object& o = objects[own->second];
                if (o.kind == Kind::Source && info.isSource && sources)
                    sources->push_back(own->second);
                if (o.kind == Kind::Destination && info.isDestination && destinations)
                    destinations->push_back(own->second);
                continue;
            }
            EntityRef entity = 0;
            if (info.owner == AlsaOwner::Kernel) {
                entity = peerRef(Kind::Entity, info);
                seen[PeerKey{Kind::Entity, info.client, info.port}] = true;
                const DeviceRef device = peerRef(Kind::Device, info);
                seen[PeerKey{Kind::Device, info.client, -1}] = true;
                objects[entity].device = device;
            }
            for (Kind k : {Kind::Source, Kind::Destination}) {
                if ((k == Kind::Source && !info.isSource) ||
                    (k == Kind::Destination && !info.isDestination))
                    continue;
                const ObjectRef ref = peerRef(k, info);
                objects[ref].entity = entity;
                seen[PeerKey{k, info.client, info.port}] = true;
                if (k == Kind::Source && sources)
                    sources->push_back(ref);
                if (k == Kind::Destination && destinations)
                    destinations->push_back(ref);
            }
        }
        for (auto it = peers.begin(); it != peers.end();) {
            if (seen.count(it->first) == 0) {
                forgetObject(it->second);
                it = peers.erase(it);
            } else {
                ++it;
            }
        }
    }

    // ---- output ---------------------------------------------------------------------------

    // Under sendLock. The sequencer answers EAGAIN when the output pool is full and when a
    // receiver's pool is: a direct event is then tried again, so that a reader that lags slows
    // the sender down instead of losing events. An event to the subscribers is not, since the
    // others have it already; the reader that lagged loses it, as every reader of the
    // sequencer does.
    bool output(snd_seq_event_t* ev, bool subscribers)
    {
        const auto deadline = std::chrono::steady_clock::now() + kOutputWait;
        for (;;) {
            const int r = snd_seq_event_output_direct(seq, ev);
            if (r >= 0)
                return true;
            if (r == -EAGAIN && subscribers)
                return true;
            if (r != -EAGAIN || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(kOutputRetry);
        }
    }

    struct SendContext {
        State* state;
        int srcPort;
        bool subscribers;
        int destClient;
        int destPort;
        HostTime stamp;
        HostTime now;
        bool failed;
    };

    static bool sink(void* context, snd_seq_event* ev)
    {
        auto* c = static_cast<SendContext*>(context);
        snd_seq_ev_set_source(ev, static_cast<unsigned char>(c->srcPort));
        if (c->subscribers)
            snd_seq_ev_set_subs(ev);
        else
            snd_seq_ev_set_dest(ev, static_cast<unsigned char>(c->destClient),
                                static_cast<unsigned char>(c->destPort));
        c->state->queue->schedule(ev, c->stamp, c->now);
        if (!c->state->output(ev, c->subscribers)) {
            c->failed = true;
            return false;
        }
        return true;
    }

    // Under sendLock: the list's packets through the encoder of the stream.
    Status sendList(AlsaEventEncoder& encoder, int srcPort, bool subscribers, int destClient,
                    int destPort, const PacketList* list)
    {
        SendContext c{this, srcPort, subscribers, destClient, destPort, 0, Sys::hostAbsoluteTime(),
                      false};
        const Packet* p = list->packet;
        for (uint32_t i = 0; i < list->numPackets; ++i, p = PacketNext(p)) {
            c.stamp = p->timeStamp;
            encoder.encode(p->data, p->length, &State::sink, &c);
            if (c.failed)
                return kMessageSendErr;
        }
        return kNoErr;
    }

    AlsaEventEncoder& encoderFor(ObjectRef a, ObjectRef b)
    {
        auto& e = encoders[{a, b}];
        if (!e)
            e = std::make_unique<AlsaEventEncoder>();
        return *e;
    }

    void dropEncoders(ObjectRef ref)
    {
        std::lock_guard<std::mutex> g(sendLock);
        for (auto it = encoders.begin(); it != encoders.end();) {
            if (it->first.first == ref || it->first.second == ref)
                it = encoders.erase(it);
            else
                ++it;
        }
    }

    // ---- receiving ----------------------------------------------------------------------

    // Until the read procedure of what was removed has returned; at once on the receive
    // thread, where the procedure itself is the caller.
    void waitNotRunning(std::unique_lock<std::mutex>& lock, ObjectRef ref, bool byOwner)
    {
        if (std::this_thread::get_id() == receiveThreadId)
            return;
        idle.wait(lock, [&] { return (byOwner ? inFlightOwner : inFlight) != ref; });
    }

    void notify(int32_t messageID, const std::shared_ptr<State>& self)
    {
        for (auto& [ref, o] : objects) {
            if (o.kind != Kind::Client || o.notifyProc == nullptr)
                continue;
            const ClientRef client = ref;
            std::weak_ptr<State> weak = self;
            MainLoop::post([weak, client, messageID] {
                std::shared_ptr<State> s = weak.lock();
                if (!s)
                    return;
                NotifyProc proc = nullptr;
                void* refCon = nullptr;
                {
                    std::lock_guard<std::mutex> g(s->m);
                    Object* c = s->find(client);
                    if (c == nullptr || s->closed)
                        return;
                    proc = c->notifyProc;
                    refCon = c->notifyRefCon;
                }
                Notification n;
                n.messageID = messageID;
                n.messageSize = sizeof n;
                proc(&n, refCon);
            });
        }
    }

    // Under m: an announcement of the System client.
    void announce(const snd_seq_event_t* ev, const std::shared_ptr<State>& self)
    {
        const int c = ev->data.addr.client;
        const int p = ev->data.addr.port;
        if (c == this->self &&
            (ev->type == SND_SEQ_EVENT_PORT_START || ev->type == SND_SEQ_EVENT_PORT_EXIT)) {
            // An own port that is no endpoint changes nothing that is listed; a notification
            // would only make every listener refresh.
            auto quiet = quietAnnouncements.find({ev->type, p});
            if (quiet != quietAnnouncements.end()) {
                if (--quiet->second == 0)
                    quietAnnouncements.erase(quiet);
                return;
            }
        }
        switch (ev->type) {
        case SND_SEQ_EVENT_PORT_START:
            // The enumeration has listed it already, or will when asked.
            notify(kMsgObjectAdded, self);
            break;
        case SND_SEQ_EVENT_PORT_EXIT:
            if (c != this->self)
                forgetPeerPort(c, p);
            notify(kMsgObjectRemoved, self);
            break;
        case SND_SEQ_EVENT_CLIENT_EXIT:
            forgetPeerClient(c);
            break;
        case SND_SEQ_EVENT_PORT_CHANGE:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
            notify(kMsgPropertyChanged, self);
            break;
        default:
            break;
        }
    }

    // Under m: what an event carries, with its status byte.
    void decode(const snd_seq_event_t* ev, HostTime at, std::vector<Incoming>& batch)
    {
        auto& d = decoders[{ev->source.client, ev->source.port}];
        if (!d)
            d = std::make_unique<AlsaEventDecoder>();
        uint8_t small[64];
        std::size_t n = d->decode(ev, small, sizeof small);
        if (n == 0)
            return;
        Incoming in{ev->dest.port, ev->source.client, ev->source.port, {}, at};
        if (n <= sizeof small) {
            in.bytes.assign(small, small + n);
        } else {
            in.bytes.resize(n);
            if (d->decode(ev, in.bytes.data(), n) != n)
                return;
        }
        batch.push_back(std::move(in));
    }

    void deliver(Incoming& in)
    {
        ReadProc proc = nullptr;
        void* refCon = nullptr;
        void* conn = nullptr;
        {
            std::lock_guard<std::mutex> g(m);
            auto own = ownPorts.find(in.destPort);
            if (own == ownPorts.end())
                return;
            Object& target = objects[own->second];
            if (target.kind == Kind::InputPort) {
                ObjectRef source = 0;
                if (in.srcClient == self) {
                    auto it = ownPorts.find(in.srcPort);
                    if (it != ownPorts.end())
                        source = it->second;
                } else {
                    auto it = peers.find(PeerKey{Kind::Source, in.srcClient, in.srcPort});
                    if (it != peers.end())
                        source = it->second;
                }
                auto c = connections.find({own->second, source});
                if (c == connections.end())
                    return;
                conn = c->second;
            } else if (target.kind != Kind::Destination) {
                return;
            }
            proc = target.readProc;
            refCon = target.refCon;
            if (proc == nullptr)
                return;
            inFlight = own->second;
            inFlightOwner = target.owner;
        }
        // One packet per event; an event longer than a packet can be (another program's
        // System Exclusive message in one piece) becomes several packets of one list.
        const std::size_t pieces = (in.bytes.size() + kPacketMax - 1) / kPacketMax;
        std::vector<uint8_t> buf(kPacketListHeaderSize + pieces * PacketSpace(kPacketMax));
        auto* list = reinterpret_cast<PacketList*>(buf.data());
        Packet* cur = PacketListInit(list);
        for (std::size_t at = 0; at < in.bytes.size() && cur != nullptr; at += kPacketMax) {
            const std::size_t n = std::min(kPacketMax, in.bytes.size() - at);
            cur = PacketListAdd(list, buf.size(), cur, in.at, n, in.bytes.data() + at);
        }
        proc(list, refCon, conn);
        {
            std::lock_guard<std::mutex> g(m);
            inFlight = 0;
            inFlightOwner = 0;
        }
        idle.notify_all();
    }

    void receive(std::shared_ptr<State> self)
    {
        {
            std::lock_guard<std::mutex> g(m);
            receiveThreadId = std::this_thread::get_id();
        }
        const int n = snd_seq_poll_descriptors_count(seq, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(std::max(n, 0)) + 1);
        const int got = snd_seq_poll_descriptors(seq, fds.data() + 1, fds.size() - 1, POLLIN);
        fds.resize(static_cast<std::size_t>(got) + 1);
        fds[0].fd = wake;
        fds[0].events = POLLIN;
        for (;;) {
            for (pollfd& f : fds)
                f.revents = 0;
            poll(fds.data(), fds.size(), -1);
            std::vector<Incoming> batch;
            {
                std::lock_guard<std::mutex> g(m);
                if (stop)
                    return;
                const HostTime at = Sys::hostAbsoluteTime();
                for (;;) {
                    snd_seq_event_t* ev = nullptr;
                    const int r = snd_seq_event_input(seq, &ev);
                    if (r == -ENOSPC) {
                        std::fprintf(stderr, "MIDI services: the sequencer dropped input\n");
                        continue;
                    }
                    if (r < 0)
                        break;
                    if (ev == nullptr)
                        continue;
                    if (ev->dest.port == announcePort)
                        announce(ev, self);
                    else
                        decode(ev, at, batch);
                }
            }
            for (Incoming& in : batch)
                deliver(in);
        }
    }

    // ---- sysex requests -------------------------------------------------------------------

    // When this program reads what it sends (its own destination, or a loop through another
    // client), the sequencer drops what its pool cannot hold without telling the sender: a
    // request waits while the receive thread catches up.
    void waitForOwnInput()
    {
        snd_seq_client_pool_t* pool = nullptr;
        snd_seq_client_pool_alloca(&pool);
        const auto deadline = std::chrono::steady_clock::now() + kOutputWait;
        while (snd_seq_get_client_pool(seq, pool) >= 0 &&
               snd_seq_client_pool_get_input_free(pool) < kSysexInputReserve &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kOutputRetry);
    }

    void sendSysexRequests()
    {
        for (;;) {
            SysexSendRequest* r = nullptr;
            {
                std::unique_lock<std::mutex> lock(sysexMutex);
                sysexCv.wait(lock, [&] { return sysexStop || !sysexQueue.empty(); });
                if (sysexStop)
                    return;
                r = sysexQueue.front();
                sysexQueue.pop_front();
            }
            int client = -1, port = -1;
            {
                std::lock_guard<std::mutex> g(m);
                Object* d = nullptr;
                if (expectEndpoint(r->destination, Kind::Destination, d) == kNoErr) {
                    client = d->own ? self : d->client;
                    port = d->port;
                }
            }
            if (client >= 0) {
                std::lock_guard<std::mutex> g(sendLock);
                AlsaEventEncoder encoder;
                alignas(8) uint8_t buf[kPacketListHeaderSize + PacketSpace(256)];
                auto* list = reinterpret_cast<PacketList*>(buf);
                const auto start = std::chrono::steady_clock::now();
                for (uint32_t done = 0; done < r->bytesToSend;) {
                    const uint32_t n = std::min<uint32_t>(256, r->bytesToSend - done);
                    PacketListAdd(list, sizeof buf, PacketListInit(list), 0, n, r->data + done);
                    if (sendList(encoder, sysexPort, false, client, port, list) != kNoErr)
                        break;
                    done += n;
                    waitForOwnInput();
                    if (done < r->bytesToSend) {
                        std::this_thread::sleep_until(
                            start + std::chrono::microseconds(uint64_t(done) * 1000000u /
                                                              kSysexBytesPerSecond));
                    }
                }
            }
            // A destination that went away meanwhile: the bytes are lost as on an unplug,
            // and the request still completes so that its sender is not left waiting.
            r->complete.store(true, std::memory_order_release);
            if (r->completionProc != nullptr)
                r->completionProc(r);
        }
    }

    // ---- own ports ------------------------------------------------------------------------

    // Under m.
    Status createPort(ObjectRef client, Kind kind, cf::StringRef name, ReadProc readProc,
                      void* refCon, ObjectRef* out)
    {
        if (out == nullptr)
            return kParamErr;
        *out = 0;
        Object* c = nullptr;
        if (Status s = expect(client, {Kind::Client}, kInvalidClient, c))
            return s;
        if ((kind == Kind::InputPort || kind == Kind::Destination) && readProc == nullptr)
            return kParamErr;
        unsigned int caps = 0;
        unsigned int type = SND_SEQ_PORT_TYPE_APPLICATION;
        switch (kind) {
        case Kind::InputPort: caps = SND_SEQ_PORT_CAP_WRITE; break;
        case Kind::OutputPort: caps = SND_SEQ_PORT_CAP_READ; break;
        case Kind::Source: caps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ; break;
        default: caps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE; break;
        }
        if (isEndpoint(kind))
            type |= SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE;
        const std::string text = textOf(name);
        const int port = snd_seq_create_simple_port(seq, AlsaSeqName(text).c_str(), caps, type);
        if (port < 0)
            return kMessageSendErr;
        if (!isEndpoint(kind))
            ++quietAnnouncements[{SND_SEQ_EVENT_PORT_START, port}];
        Object o;
        o.kind = kind;
        o.own = true;
        o.owner = client;
        o.client = self;
        o.port = port;
        o.name = text;
        o.readProc = readProc;
        o.refCon = refCon;
        if (isEndpoint(kind))
            o.strings[Property::Name] = text;
        const ObjectRef ref = add(std::move(o));
        if (isEndpoint(kind))
            objects[ref].integers[Property::UniqueID] = freshUniqueID(ref);
        ownPorts[port] = ref;
        *out = ref;
        return kNoErr;
    }

    // Under m: removes an own port or endpoint and waits for its read procedure.
    // Under m: deletes an own port or endpoint from the sequencer.
    void deletePort(const Object& o)
    {
        if (snd_seq_delete_port(seq, o.port) >= 0 && !isEndpoint(o.kind))
            ++quietAnnouncements[{SND_SEQ_EVENT_PORT_EXIT, o.port}];
    }

    void removePort(std::unique_lock<std::mutex>& lock, ObjectRef ref)
    {
        Object* o = find(ref);
        if (o == nullptr)
            return;
        const int port = o->port;
        deletePort(*o);
        ownPorts.erase(port);
        forgetObject(ref);
        waitNotRunning(lock, ref, false);
    }
};

AlsaMidiServices::AlsaMidiServices() : state_(std::make_shared<State>())
{
    State& s = *state_;
    if (snd_seq_open(&s.seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        s.seq = nullptr;
        return;
    }
    s.self = snd_seq_client_id(s.seq);
    if (snd_seq_set_client_pool_input(s.seq, kInputPoolCells) < 0)
        std::fprintf(stderr, "MIDI services: the sequencer's input pool stays small\n");
    snd_seq_set_input_buffer_size(s.seq, kInputBufferBytes);
    s.announcePort = snd_seq_create_simple_port(
        s.seq, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
        SND_SEQ_PORT_TYPE_APPLICATION);
    s.sysexPort = snd_seq_create_simple_port(
        s.seq, "sysex", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT,
        SND_SEQ_PORT_TYPE_APPLICATION);
    s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.self < 0 || s.announcePort < 0 || s.sysexPort < 0 || s.wake < 0 ||
        snd_seq_connect_from(s.seq, s.announcePort, SND_SEQ_CLIENT_SYSTEM,
                             SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
        if (s.wake >= 0)
            close(s.wake);
        s.wake = -1;
        snd_seq_close(s.seq);
        s.seq = nullptr;
        return;
    }
    s.queue = std::make_unique<AlsaHostTimeQueue>(s.seq, "MIDI services");
    std::shared_ptr<State> keep = state_;
    s.receiver = std::thread([keep] { keep->receive(keep); });
    s.sysexThread = std::thread([keep] { keep->sendSysexRequests(); });
}

AlsaMidiServices::~AlsaMidiServices()
{
    uninstall(this);
    State& s = *state_;
    if (s.seq == nullptr)
        return;
    {
        std::lock_guard<std::mutex> g(s.m);
        s.stop = true;
        s.closed = true;
    }
    {
        std::lock_guard<std::mutex> g(s.sysexMutex);
        s.sysexStop = true;
    }
    s.sysexCv.notify_all();
    const uint64_t one = 1;
    if (write(s.wake, &one, sizeof one) < 0) {
        // The eventfd cannot be full: one write is enough.
    }
    s.receiver.join();
    s.sysexThread.join();
    s.queue.reset();
    {
        std::lock_guard<std::mutex> g(s.sendLock);
        s.encoders.clear();
    }
    snd_seq_close(s.seq);
    s.seq = nullptr;
    close(s.wake);
}

bool AlsaMidiServices::available() const { return state_->seq != nullptr; }

Status AlsaMidiServices::ClientCreate(cf::StringRef name, NotifyProc notifyProc,
                                      void* notifyRefCon, ClientRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = 0;
    State& s = *state_;
    if (s.seq == nullptr)
        return kServerStartErr;
    std::lock_guard<std::mutex> g(s.m);
    Object o;
    o.kind = Kind::Client;
    o.own = true;
    o.name = textOf(name);
    o.notifyProc = notifyProc;
    o.notifyRefCon = notifyRefCon;
    if (!s.named && !o.name.empty()) {
        // The sequencer client is the process's: it shows the first client's name.
        snd_seq_set_client_name(s.seq, AlsaSeqName(o.name).c_str());
        s.named = true;
    }
    *out = s.add(std::move(o));
    return kNoErr;
}

Status AlsaMidiServices::ClientDispose(ClientRef client)
{
    State& s = *state_;
    std::vector<ObjectRef> owned;
    {
        std::unique_lock<std::mutex> lock(s.m);
        Object* c = nullptr;
        if (Status st = s.expect(client, {Kind::Client}, kInvalidClient, c))
            return st;
        for (auto& [ref, o] : s.objects)
            if (o.own && o.owner == client)
                owned.push_back(ref);
        for (ObjectRef ref : owned) {
            Object* o = s.find(ref);
            s.deletePort(*o);
            s.ownPorts.erase(o->port);
            s.forgetObject(ref);
        }
        s.objects.erase(client);
        s.waitNotRunning(lock, client, true);
    }
    for (ObjectRef ref : owned)
        s.dropEncoders(ref);
    return kNoErr;
}

Status AlsaMidiServices::InputPortCreate(ClientRef client, cf::StringRef name, ReadProc readProc,
                                         void* refCon, PortRef* out)
{
    std::lock_guard<std::mutex> g(state_->m);
    return state_->createPort(client, Kind::InputPort, name, readProc, refCon, out);
}

Status AlsaMidiServices::OutputPortCreate(ClientRef client, cf::StringRef name, PortRef* out)
{
    std::lock_guard<std::mutex> g(state_->m);
    return state_->createPort(client, Kind::OutputPort, name, nullptr, nullptr, out);
}

Status AlsaMidiServices::PortDispose(PortRef port)
{
    State& s = *state_;
    {
        std::unique_lock<std::mutex> lock(s.m);
        Object* p = nullptr;
        if (Status st = s.expect(port, {Kind::InputPort, Kind::OutputPort}, kInvalidPort, p))
            return st;
        s.removePort(lock, port);
    }
    s.dropEncoders(port);
    return kNoErr;
}

Status AlsaMidiServices::PortConnectSource(PortRef port, EndpointRef source, void* connRefCon)
{
    State& s = *state_;
    std::lock_guard<std::mutex> g(s.m);
    Object* p = nullptr;
    if (Status st = s.expect(port, {Kind::InputPort}, kInvalidPort, p))
        return st;
    Object* src = nullptr;
    if (Status st = s.expectEndpoint(source, Kind::Source, src))
        return st;
    auto key = std::make_pair(port, source);
    auto it = s.connections.find(key);
    if (it != s.connections.end()) {
        it->second = connRefCon;
        return kNoErr;
    }
    const int client = src->own ? s.self : src->client;
    if (snd_seq_connect_from(s.seq, p->port, client, src->port) < 0)
        return kMessageSendErr;
    s.connections[key] = connRefCon;
    return kNoErr;
}

Status AlsaMidiServices::PortDisconnectSource(PortRef port, EndpointRef source)
{
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.m);
    Object* p = nullptr;
    if (Status st = s.expect(port, {Kind::InputPort}, kInvalidPort, p))
        return st;
    Object* src = nullptr;
    if (Status st = s.expectEndpoint(source, Kind::Source, src))
        return st;
    auto it = s.connections.find({port, source});
    if (it == s.connections.end())
        return kNoConnection;
    s.connections.erase(it);
    snd_seq_disconnect_from(s.seq, p->port, src->own ? s.self : src->client, src->port);
    s.waitNotRunning(lock, port, false);
    return kNoErr;
}

std::size_t AlsaMidiServices::GetNumberOfSources()
{
    std::vector<EndpointRef> refs;
    std::lock_guard<std::mutex> g(state_->m);
    state_->list(&refs, nullptr);
    return refs.size();
}

std::size_t AlsaMidiServices::GetNumberOfDestinations()
{
    std::vector<EndpointRef> refs;
    std::lock_guard<std::mutex> g(state_->m);
    state_->list(nullptr, &refs);
    return refs.size();
}

EndpointRef AlsaMidiServices::GetSource(std::size_t index)
{
    std::vector<EndpointRef> refs;
    std::lock_guard<std::mutex> g(state_->m);
    state_->list(&refs, nullptr);
    return index < refs.size() ? refs[index] : 0;
}

EndpointRef AlsaMidiServices::GetDestination(std::size_t index)
{
    std::vector<EndpointRef> refs;
    std::lock_guard<std::mutex> g(state_->m);
    state_->list(nullptr, &refs);
    return index < refs.size() ? refs[index] : 0;
}

Status AlsaMidiServices::EndpointGetEntity(EndpointRef endpoint, EntityRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = 0;
    std::lock_guard<std::mutex> g(state_->m);
    Object* e = nullptr;
    if (Status st = state_->expect(endpoint, {Kind::Source, Kind::Destination}, kUnknownEndpoint, e))
        return st;
    if (e->entity == 0 || state_->find(e->entity) == nullptr)
        return kObjectNotFound;
    *out = e->entity;
    return kNoErr;
}

Status AlsaMidiServices::EntityGetDevice(EntityRef entity, DeviceRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = 0;
    std::lock_guard<std::mutex> g(state_->m);
    Object* e = nullptr;
    if (Status st = state_->expect(entity, {Kind::Entity}, kObjectNotFound, e))
        return st;
    if (e->device == 0 || state_->find(e->device) == nullptr)
        return kObjectNotFound;
    *out = e->device;
    return kNoErr;
}

namespace {

bool isStringProperty(Property p)
{
    return p == Property::Name || p == Property::Model || p == Property::Manufacturer;
}

// What the sequencer tells of a peer, its entity or device; false when it tells nothing.
bool listedString(const Object& o, Property p, std::string& text)
{
    if (o.own) {
        if (p == Property::Name && !isEndpoint(o.kind)) {
            text = o.name;
            return true;
        }
        return false;
    }
    const AlsaPortInfo& i = o.info;
    const std::string model = AlsaModelName(i.owner, i.cardName, i.clientName);
    switch (p) {
    case Property::Name:
        if (o.kind == Kind::Device)
            text = i.cardName.empty() ? i.clientName : i.cardName;
        else
            text = i.portName;
        return true;
    case Property::Model:
        text = model;
        return !text.empty();
    default:
        return false;
    }
}

bool listedInteger(const Object& o, Property p, int32_t& value)
{
    if (o.own || p != Property::UniqueID)
        return false;
    value = o.kind == Kind::Device ? o.info.deviceUniqueID() : o.info.entityUniqueID();
    return true;
}

}  // namespace

Status AlsaMidiServices::ObjectGetStringProperty(ObjectRef object, Property property,
                                                 cf::StringRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = nullptr;
    std::string text;
    {
        std::lock_guard<std::mutex> g(state_->m);
        Object* o = state_->find(object);
        if (o == nullptr)
            return state_->issued(object) ? kObjectNotFound : kUnknownEndpoint;
        if (!isStringProperty(property))
            return kWrongPropertyType;
        auto it = o->strings.find(property);
        if (it != o->strings.end())
            text = it->second;
        else if (!listedString(*o, property, text))
            return kUnknownProperty;
    }
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 0x20)
            ch = ' ';
    *out = cf::StringCreateWithCString(text.c_str(), cf::Encoding::UTF8);
    return *out != nullptr ? kNoErr : kWrongPropertyType;
}

Status AlsaMidiServices::ObjectGetIntegerProperty(ObjectRef object, Property property,
                                                  int32_t* out)
{
    if (out == nullptr)
        return kParamErr;
    std::lock_guard<std::mutex> g(state_->m);
    Object* o = state_->find(object);
    if (o == nullptr)
        return state_->issued(object) ? kObjectNotFound : kUnknownEndpoint;
    if (isStringProperty(property))
        return kWrongPropertyType;
    auto it = o->integers.find(property);
    if (it != o->integers.end()) {
        *out = it->second;
        return kNoErr;
    }
    return listedInteger(*o, property, *out) ? kNoErr : kUnknownProperty;
}

Status AlsaMidiServices::ObjectSetStringProperty(ObjectRef object, Property property,
                                                 cf::StringRef value)
{
    if (value == nullptr)
        return kParamErr;
    std::lock_guard<std::mutex> g(state_->m);
    Object* o = state_->find(object);
    if (o == nullptr)
        return state_->issued(object) ? kObjectNotFound : kUnknownEndpoint;
    if (!isStringProperty(property))
        return kWrongPropertyType;
    if (!o->own || !isEndpoint(o->kind))
        return kUnknownEndpoint;  // the sequencer's and other programs' objects are theirs
    o->strings[property] = textOf(value);
    return kNoErr;
}

Status AlsaMidiServices::ObjectSetIntegerProperty(ObjectRef object, Property property,
                                                  int32_t value)
{
    std::lock_guard<std::mutex> g(state_->m);
    Object* o = state_->find(object);
    if (o == nullptr)
        return state_->issued(object) ? kObjectNotFound : kUnknownEndpoint;
    if (isStringProperty(property))
        return kWrongPropertyType;
    if (!o->own || !isEndpoint(o->kind))
        return kUnknownEndpoint;
    if (property == Property::UniqueID && state_->uniqueIDTaken(value, object))
        return kIDNotUnique;
    o->integers[property] = value;
    return kNoErr;
}

Status AlsaMidiServices::Send(PortRef port, EndpointRef destination, const PacketList* list)
{
    State& s = *state_;
    int srcPort = -1, client = -1, destPort = -1;
    {
        std::lock_guard<std::mutex> g(s.m);
        Object* p = nullptr;
        if (Status st = s.expect(port, {Kind::OutputPort}, kInvalidPort, p))
            return st;
        Object* d = nullptr;
        if (Status st = s.expectEndpoint(destination, Kind::Destination, d))
            return st;
        if (list == nullptr)
            return kParamErr;
        srcPort = p->port;
        client = d->own ? s.self : d->client;
        destPort = d->port;
    }
    std::lock_guard<std::mutex> g(s.sendLock);
    return s.sendList(s.encoderFor(port, destination), srcPort, false, client, destPort, list);
}

Status AlsaMidiServices::SendSysex(SysexSendRequest* request)
{
    if (request == nullptr || request->data == nullptr || request->bytesToSend == 0)
        return kParamErr;
    State& s = *state_;
    {
        std::lock_guard<std::mutex> g(s.m);
        Object* d = nullptr;
        if (Status st = s.expectEndpoint(request->destination, Kind::Destination, d))
            return st;
    }
    request->complete.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> g(s.sysexMutex);
        s.sysexQueue.push_back(request);
    }
    s.sysexCv.notify_all();
    return kNoErr;
}

Status AlsaMidiServices::FlushOutput(EndpointRef endpoint)
{
    State& s = *state_;
    if (s.seq == nullptr)
        return endpoint == 0 ? kNoErr : kUnknownEndpoint;
    snd_seq_addr_t addr{};
    bool any = endpoint == 0;
    if (!any) {
        std::lock_guard<std::mutex> g(s.m);
        Object* e = s.find(endpoint);
        if (e == nullptr)
            return s.issued(endpoint) ? kObjectNotFound : kUnknownEndpoint;
        if (!isEndpoint(e->kind))
            return kUnknownEndpoint;
        if (e->kind == Kind::Source && e->own) {
            addr.client = SND_SEQ_ADDRESS_SUBSCRIBERS;
            addr.port = 0;
        } else if (e->kind == Kind::Source) {
            return kNoErr;  // nothing of ours comes from another program's source
        } else {
            addr.client = static_cast<unsigned char>(e->own ? s.self : e->client);
            addr.port = static_cast<unsigned char>(e->port);
        }
    }
    std::lock_guard<std::mutex> g(s.sendLock);
    snd_seq_remove_events_t* rm = nullptr;
    snd_seq_remove_events_alloca(&rm);
    unsigned int condition = SND_SEQ_REMOVE_OUTPUT;
    if (!any) {
        condition |= SND_SEQ_REMOVE_DEST;
        snd_seq_remove_events_set_dest(rm, &addr);
    }
    snd_seq_remove_events_set_condition(rm, condition);
    if (s.queue && s.queue->valid())
        snd_seq_remove_events_set_queue(rm, s.queue->queue());
    if (snd_seq_remove_events(s.seq, rm) < 0)
        return kMessageSendErr;
    // An unfinished System Exclusive message of the flushed stream is gone as well.
    for (auto& [key, encoder] : s.encoders)
        if (any || key.second == endpoint || key.first == endpoint)
            encoder->reset();
    return kNoErr;
}

Status AlsaMidiServices::SourceCreate(ClientRef client, cf::StringRef name, EndpointRef* out)
{
    std::lock_guard<std::mutex> g(state_->m);
    return state_->createPort(client, Kind::Source, name, nullptr, nullptr, out);
}

Status AlsaMidiServices::DestinationCreate(ClientRef client, cf::StringRef name, ReadProc readProc,
                                           void* refCon, EndpointRef* out)
{
    std::lock_guard<std::mutex> g(state_->m);
    return state_->createPort(client, Kind::Destination, name, readProc, refCon, out);
}

Status AlsaMidiServices::Received(EndpointRef source, const PacketList* list)
{
    State& s = *state_;
    int srcPort = -1;
    {
        std::lock_guard<std::mutex> g(s.m);
        Object* src = nullptr;
        if (Status st = s.expectEndpoint(source, Kind::Source, src))
            return st;
        if (!src->own)
            return kUnknownEndpoint;
        if (list == nullptr)
            return kParamErr;
        srcPort = src->port;
    }
    std::lock_guard<std::mutex> g(s.sendLock);
    return s.sendList(s.encoderFor(source, 0), srcPort, true, 0, 0, list);
}

Status AlsaMidiServices::EndpointDispose(EndpointRef endpoint)
{
    State& s = *state_;
    {
        std::unique_lock<std::mutex> lock(s.m);
        Object* e = nullptr;
        if (Status st = s.expect(endpoint, {Kind::Source, Kind::Destination}, kUnknownEndpoint, e))
            return st;
        if (!e->own)
            return kUnknownEndpoint;
        s.removePort(lock, endpoint);
    }
    s.dropEncoders(endpoint);
    return kNoErr;
}

HostTime AlsaMidiServices::HostTimeNow() { return Sys::hostAbsoluteTime(); }

}  // namespace midisys
}  // namespace Tr
