#include "platform/midi/inprocess/inprocessmidiservices.h"

#include "platform/mainloop/mainloop.h"
#include "platform/system/hosttime.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace Tr {
namespace midisys {

namespace {

enum class Kind : uint8_t { Client, InputPort, OutputPort, Source, Destination, Entity, Device, App };

struct PropValue {
    bool isString = false;
    std::string text;
    int32_t number = 0;
};

struct Object {
    Kind kind = Kind::Client;
    ObjectRef ref = 0;
    // Client of a port or virtual endpoint, entity of a device endpoint, device of an
    // entity, application of an application's endpoint; 0 for clients, devices and apps.
    ObjectRef owner = 0;
    std::map<Property, PropValue> props;
    std::vector<ObjectRef> children;  // what disposing this object disposes too

    NotifyProc notifyProc = nullptr;  // client
    void* notifyRefCon = nullptr;
    ReadProc readProc = nullptr;  // input port, own virtual destination
    void* refCon = nullptr;
    std::vector<std::pair<EndpointRef, void*>> connections;  // input port: source, connRefCon

    std::vector<PortRef> readers;       // source: connected input ports
    std::vector<ObjectRef> subscribers;  // source: applications reading it
    std::vector<InProcessMidiServices::CapturedPacket> captured;  // peer destination

    std::vector<EndpointRef> subscriptions;  // app
    std::vector<InProcessMidiServices::CapturedPacket> received;  // app
};

enum class Target : uint8_t {
    InputPort,     // to = input port, from = source
    ReadProcDest,  // to = this program's virtual destination
    Capture,       // to = a peer's destination
    App,           // to = app, from = source
    Sysex,         // request; to = destination
    SysexComplete  // request
};

// One delivery. Jobs are pooled and their byte buffers keep their capacity, so steady traffic
// of short messages allocates nothing.
struct Job {
    Target target = Target::Capture;
    ObjectRef to = 0;
    ObjectRef from = 0;
    HostTime due = 0;
    HostTime stamp = 0;
    uint64_t seq = 0;
    SysexSendRequest* request = nullptr;
    std::vector<uint8_t> bytes;
};

struct LaterFirst {
    bool operator()(const Job* a, const Job* b) const
    {
        return a->due != b->due ? a->due > b->due : a->seq > b->seq;
    }
};

// A callback running right now, so that removals can wait for it to end.
struct InFlight {
    bool active = false;
    std::thread::id thread;
    ObjectRef client = 0;  // client of the callback's port or endpoint
    ObjectRef port = 0;
    ObjectRef source = 0;
    ObjectRef destination = 0;
};

constexpr ObjectRef kFirstRef = 0x00010001u;
constexpr std::size_t kSysexChunk = 256;
constexpr HostTime kSpinNanos = 50000;
constexpr std::size_t kPreparedJobs = 64;
constexpr std::size_t kPreparedJobBytes = 256;

bool isEndpoint(Kind k) { return k == Kind::Source || k == Kind::Destination; }

std::string textOf(cf::StringRef str)
{
    const int units = cf::StringGetLength(str);
    if (str == nullptr || units == 0)
        return std::string();
    // Every UTF-16 unit is at most three UTF-8 bytes (a pair of units is four).
    std::vector<char> buf(static_cast<std::size_t>(units) * 3u + 1u);
    if (!cf::StringGetCString(str, buf.data(), static_cast<int>(buf.size()), cf::Encoding::UTF8))
        return std::string();
    return std::string(buf.data());
}

void reportCallbackFailure(const char* what, const char* detail)
{
    std::fprintf(stderr, "MIDI services: a %s threw%s%s\n", what, detail ? ": " : "",
                 detail ? detail : "");
}

}  // namespace

struct InProcessMidiServices::State {
    std::mutex mutex;
    std::condition_variable work;  // receive thread: a job was queued, the clock moved, stop
    std::condition_variable done;  // a delivery or callback ended, a capture arrived

    // Under mutex, except the atomics.
    ObjectRef nextRef = kFirstRef;
    int32_t nextAutoId = 0x10000001;
    std::unordered_map<ObjectRef, std::unique_ptr<Object>> objects;
    std::vector<EndpointRef> sources;  // enumeration order
    std::vector<EndpointRef> destinations;

    std::vector<Job*> queue;  // heap by (due, seq)
    std::vector<Job*> pool;
    // Jobs queued so far; read without the lock by the receive thread while it spins.
    std::atomic<uint64_t> queuedCount{0};
    uint64_t nextSeq = 0;
    bool stopping = false;
    bool delivering = false;  // the receive thread holds a job
    InFlight rx;
    std::vector<InFlight> notifying;  // main-loop notifications running

    // Atomic rather than under mutex: senders read the clock for every paced message.
    std::atomic<bool> fakeClock{false};
    std::atomic<HostTime> fakeNow{0};

    std::map<Call, std::pair<Status, int>> failures;
    SysexMode sysexMode = SysexMode::Immediate;
    std::vector<SysexSendRequest*> held;
    std::size_t callbackExceptions = 0;

    std::thread thread;

    // ---- helpers, all called with the mutex held ----

    HostTime now() const
    {
        return fakeClock.load(std::memory_order_acquire) ? fakeNow.load(std::memory_order_acquire)
                                                          : Sys::hostAbsoluteTime();
    }

    Object* find(ObjectRef ref)
    {
        auto it = objects.find(ref);
        return it == objects.end() ? nullptr : it->second.get();
    }

    // kNoErr when `ref` is a live object of one of the kinds; otherwise kObjectNotFound for
    // an object that existed once, else `invalid`.
    Status expect(ObjectRef ref, std::initializer_list<Kind> kinds, Status invalid, Object*& out)
    {
        out = nullptr;
        Object* o = find(ref);
        if (o == nullptr)
            return ref >= kFirstRef && ref < nextRef ? kObjectNotFound : invalid;
        for (Kind k : kinds) {
            if (o->kind == k) {
                out = o;
                return kNoErr;
            }
        }
        return invalid;
    }

    // An endpoint of the wanted direction: kWrongEndpointType for the other direction.
    Status expectEndpoint(ObjectRef ref, Kind direction, Object*& out)
    {
        Status s = expect(ref, {Kind::Source, Kind::Destination}, kUnknownEndpoint, out);
        if (s == kNoErr && out->kind != direction) {
            out = nullptr;
            return kWrongEndpointType;
        }
        return s;
    }

    bool isOwnEndpoint(const Object* ep)
    {
        const Object* owner = find(ep->owner);
        return owner != nullptr && owner->kind == Kind::Client;
    }

    Status injected(Call call)
    {
        auto it = failures.find(call);
        if (it == failures.end())
            return kNoErr;
        const Status status = it->second.first;
        if (it->second.second > 0 && --it->second.second == 0)
            failures.erase(it);
        return status;
    }

    Object& create(Kind kind, ObjectRef owner, cf::StringRef name)
    {
        auto obj = std::make_unique<Object>();
        obj->kind = kind;
        obj->ref = nextRef++;
        obj->owner = owner;
        if (name != nullptr)
            setString(*obj, Property::Name, textOf(name));
        Object& o = *obj;
        objects.emplace(o.ref, std::move(obj));
        if (Object* parent = find(owner))
            parent->children.push_back(o.ref);
        return o;
    }

    bool refsExhausted() const { return nextRef == 0xFFFFFFFFu; }

    static void setString(Object& o, Property p, std::string text)
    {
        PropValue& v = o.props[p];
        v.isString = true;
        v.text = std::move(text);
    }

    static void setInt(Object& o, Property p, int32_t value)
    {
        PropValue& v = o.props[p];
        v.isString = false;
        v.number = value;
    }

    bool uniqueIdInUse(int32_t id, ObjectRef except)
    {
        for (auto& entry : objects) {
            if (entry.first == except)
                continue;
            auto it = entry.second->props.find(Property::UniqueID);
            if (it != entry.second->props.end() && !it->second.isString && it->second.number == id)
                return true;
        }
        return false;
    }

    int32_t autoUniqueId()
    {
        for (;;) {
            const int32_t id = nextAutoId++;
            if (id != 0 && id != -1 && !uniqueIdInUse(id, 0))
                return id;
        }
    }

    // The property as the object sees it: Model, Manufacturer and MaxSysExSpeed come from the
    // entity, then the device, when the endpoint has none of its own.
    const PropValue* property(Object* o, Property p)
    {
        const bool inherited =
            p == Property::Model || p == Property::Manufacturer || p == Property::MaxSysExSpeed;
        while (o != nullptr) {
            auto it = o->props.find(p);
            if (it != o->props.end())
                return &it->second;
            if (!inherited)
                return nullptr;
            if (isEndpoint(o->kind) || o->kind == Kind::Entity) {
                Object* parent = find(o->owner);
                if (parent == nullptr || (parent->kind != Kind::Entity && parent->kind != Kind::Device))
                    return nullptr;
                o = parent;
            } else {
                return nullptr;
            }
        }
        return nullptr;
    }

    void notify(int32_t messageID, const std::weak_ptr<State>& self)
    {
        for (auto& entry : objects) {
            Object& c = *entry.second;
            if (c.kind != Kind::Client || c.notifyProc == nullptr)
                continue;
            const ClientRef client = c.ref;
            MainLoop::post([self, client, messageID] { deliverNotification(self, client, messageID); });
        }
    }

    static void deliverNotification(const std::weak_ptr<State>& weak, ClientRef client, int32_t id)
    {
        std::shared_ptr<State> s = weak.lock();
        if (!s)
            return;
        std::unique_lock<std::mutex> lock(s->mutex);
        Object* c = s->find(client);
        if (c == nullptr || c->kind != Kind::Client || c->notifyProc == nullptr || s->stopping)
            return;
        const NotifyProc proc = c->notifyProc;
        void* refCon = c->notifyRefCon;
        InFlight flight;
        flight.active = true;
        flight.thread = std::this_thread::get_id();
        flight.client = client;
        s->notifying.push_back(flight);
        lock.unlock();
        Notification n;
        n.messageID = id;
        n.messageSize = sizeof(Notification);
        // No exception may leave a platform callback into the main loop's dispatch.
        try {
            proc(&n, refCon);
        } catch (const std::exception& e) {
            reportCallbackFailure("notify procedure", e.what());
            lock.lock();
            ++s->callbackExceptions;
            lock.unlock();
        } catch (...) {
            reportCallbackFailure("notify procedure", nullptr);
            lock.lock();
            ++s->callbackExceptions;
            lock.unlock();
        }
        lock.lock();
        for (auto it = s->notifying.begin(); it != s->notifying.end(); ++it) {
            if (it->client == client && it->thread == flight.thread) {
                s->notifying.erase(it);
                break;
            }
        }
        s->done.notify_all();
    }

    // Waits until no callback matching `match` runs on another thread. A callback on this
    // thread is the caller itself (a removal from inside a read procedure): waiting for it
    // would never end.
    template <class Match>
    void waitForCallbacks(std::unique_lock<std::mutex>& lock, Match match)
    {
        const std::thread::id me = std::this_thread::get_id();
        done.wait(lock, [&] {
            if (rx.active && rx.thread != me && match(rx))
                return false;
            for (const InFlight& f : notifying)
                if (f.thread != me && match(f))
                    return false;
            return true;
        });
    }

    Job* takeJob()
    {
        if (pool.empty())
            return new Job;
        Job* j = pool.back();
        pool.pop_back();
        return j;
    }

    void releaseJob(Job* j)
    {
        j->request = nullptr;
        j->bytes.clear();
        pool.push_back(j);
    }

    void queueJob(Target target, ObjectRef to, ObjectRef from, HostTime stamp, HostTime nowTime,
                  const uint8_t* data, std::size_t n, SysexSendRequest* request = nullptr)
    {
        Job* j = takeJob();
        j->target = target;
        j->to = to;
        j->from = from;
        j->stamp = stamp == 0 ? nowTime : stamp;
        // A past stamp counts from the time of sending, so that packets due at once keep the
        // order in which they were sent.
        j->due = std::max(stamp, nowTime);
        j->seq = nextSeq++;
        j->request = request;
        if (n > 0)
            j->bytes.assign(data, data + n);
        queue.push_back(j);
        std::push_heap(queue.begin(), queue.end(), LaterFirst());
        queuedCount.fetch_add(1, std::memory_order_release);
        work.notify_one();
    }

    // Queues one packet for a destination: its read procedure when it is this program's own,
    // else the peer's capture.
    void queueToDestination(Object* dest, HostTime stamp, HostTime nowTime, const uint8_t* data,
                            std::size_t n, ObjectRef from)
    {
        const Target t = dest->readProc != nullptr ? Target::ReadProcDest : Target::Capture;
        queueJob(t, dest->ref, from, stamp, nowTime, data, n);
    }

    // Queues one packet from a source to each of its readers.
    void queueFromSource(Object* source, HostTime stamp, HostTime nowTime, const uint8_t* data,
                         std::size_t n)
    {
        for (PortRef port : source->readers)
            queueJob(Target::InputPort, port, source->ref, stamp, nowTime, data, n);
        for (ObjectRef app : source->subscribers)
            queueJob(Target::App, app, source->ref, stamp, nowTime, data, n);
    }

    void dropJobs(ObjectRef endpoint)
    {
        auto keep = std::partition(queue.begin(), queue.end(), [&](Job* j) {
            const bool sysex = j->target == Target::Sysex || j->target == Target::SysexComplete;
            return sysex || !(endpoint == 0 || j->to == endpoint || j->from == endpoint);
        });
        for (auto it = keep; it != queue.end(); ++it)
            releaseJob(*it);
        queue.erase(keep, queue.end());
        std::make_heap(queue.begin(), queue.end(), LaterFirst());
        done.notify_all();
    }

    static void eraseRef(std::vector<ObjectRef>& v, ObjectRef ref)
    {
        v.erase(std::remove(v.begin(), v.end(), ref), v.end());
    }

    // Removes an object and everything it owns; counts the endpoints removed so the caller
    // can notify them.
    void destroy(ObjectRef ref, int& endpointsRemoved)
    {
        Object* o = find(ref);
        if (o == nullptr)
            return;
        const std::vector<ObjectRef> children = o->children;
        for (ObjectRef child : children)
            destroy(child, endpointsRemoved);
        o = find(ref);
        switch (o->kind) {
        case Kind::Source:
            eraseRef(sources, ref);
            for (PortRef p : o->readers) {
                if (Object* port = find(p)) {
                    auto& c = port->connections;
                    c.erase(std::remove_if(c.begin(), c.end(),
                                           [&](const std::pair<EndpointRef, void*>& e) {
                                               return e.first == ref;
                                           }),
                            c.end());
                }
            }
            for (ObjectRef a : o->subscribers)
                if (Object* app = find(a))
                    eraseRef(app->subscriptions, ref);
            ++endpointsRemoved;
            break;
        case Kind::Destination:
            eraseRef(destinations, ref);
            ++endpointsRemoved;
            break;
        case Kind::InputPort:
            for (auto& c : o->connections)
                if (Object* src = find(c.first))
                    eraseRef(src->readers, ref);
            break;
        case Kind::App:
            for (EndpointRef s : o->subscriptions)
                if (Object* src = find(s))
                    eraseRef(src->subscribers, ref);
            break;
        default:
            break;
        }
        if (Object* parent = find(o->owner))
            eraseRef(parent->children, ref);
        objects.erase(ref);
    }

    void notifyRemoved(int count, const std::weak_ptr<State>& self)
    {
        for (int i = 0; i < count; ++i)
            notify(kMsgObjectRemoved, self);
    }

    // ---- receive thread ----

    void run()
    {
        pthread_setname_np(pthread_self(), "MIDI receive");
        std::vector<uint8_t> listBuffer;
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (queue.empty()) {
                waitForWork(lock);
                continue;
            }
            const HostTime t = now();
            Job* j = queue.front();
            if (j->due > t) {
                if (fakeClock)
                    work.wait(lock);
                else
                    work.wait_for(lock, std::chrono::nanoseconds(j->due - t));
                continue;
            }
            std::pop_heap(queue.begin(), queue.end(), LaterFirst());
            queue.pop_back();
            delivering = true;
            deliver(*j, lock, listBuffer);
            releaseJob(j);
            delivering = false;
            done.notify_all();
        }
    }

    // A packet often follows the last one within microseconds (a chord, a controller sweep, a
    // reply): spinning briefly before sleeping saves the sleeping thread's wake-up, which is
    // most of the delay from a send to its read procedure.
    void waitForWork(std::unique_lock<std::mutex>& lock)
    {
        const uint64_t seen = queuedCount.load(std::memory_order_acquire);
        lock.unlock();
        const HostTime until = Sys::hostAbsoluteTime() + kSpinNanos;
        while (queuedCount.load(std::memory_order_acquire) == seen &&
               Sys::hostAbsoluteTime() < until) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#else
            std::this_thread::yield();
#endif
        }
        lock.lock();
        if (queue.empty() && !stopping)
            work.wait(lock);
    }

    static void buildList(std::vector<uint8_t>& buffer, HostTime stamp, const uint8_t* data,
                          std::size_t n)
    {
        const std::size_t size = kPacketListHeaderSize + PacketSpace(n);
        if (buffer.size() < size)
            buffer.resize(size);
        auto* list = reinterpret_cast<PacketList*>(buffer.data());
        Packet* p = PacketListInit(list);
        PacketListAdd(list, buffer.size(), p, stamp, n, data);
    }

    // Runs one read procedure outside the lock, marked in flight.
    void callReadProc(std::unique_lock<std::mutex>& lock, ReadProc proc, void* refCon,
                      void* connRefCon, const InFlight& flight, std::vector<uint8_t>& buffer,
                      HostTime stamp, const uint8_t* data, std::size_t n)
    {
        rx = flight;
        rx.active = true;
        rx.thread = std::this_thread::get_id();
        lock.unlock();
        buildList(buffer, stamp, data, n);
        bool threw = false;
        try {
            proc(reinterpret_cast<const PacketList*>(buffer.data()), refCon, connRefCon);
        } catch (const std::exception& e) {
            reportCallbackFailure("read procedure", e.what());
            threw = true;
        } catch (...) {
            reportCallbackFailure("read procedure", nullptr);
            threw = true;
        }
        lock.lock();
        if (threw)
            ++callbackExceptions;
        rx = InFlight();
        done.notify_all();
    }

    void deliver(Job& j, std::unique_lock<std::mutex>& lock, std::vector<uint8_t>& buffer)
    {
        switch (j.target) {
        case Target::InputPort: {
            Object* port = find(j.to);
            if (port == nullptr || port->kind != Kind::InputPort)
                return;
            auto it = std::find_if(port->connections.begin(), port->connections.end(),
                                   [&](const std::pair<EndpointRef, void*>& c) {
                                       return c.first == j.from;
                                   });
            if (it == port->connections.end())
                return;
            InFlight f;
            f.client = port->owner;
            f.port = port->ref;
            f.source = j.from;
            callReadProc(lock, port->readProc, port->refCon, it->second, f, buffer, j.stamp,
                         j.bytes.data(), j.bytes.size());
            return;
        }
        case Target::ReadProcDest: {
            Object* dest = find(j.to);
            if (dest == nullptr || dest->readProc == nullptr)
                return;
            InFlight f;
            f.client = dest->owner;
            f.destination = dest->ref;
            callReadProc(lock, dest->readProc, dest->refCon, nullptr, f, buffer, j.stamp,
                         j.bytes.data(), j.bytes.size());
            return;
        }
        case Target::Capture: {
            Object* dest = find(j.to);
            if (dest == nullptr || dest->kind != Kind::Destination)
                return;
            CapturedPacket p;
            p.timeStamp = j.stamp;
            p.deliveredAt = now();
            p.bytes = j.bytes;
            dest->captured.push_back(std::move(p));
            return;
        }
        case Target::App: {
            Object* app = find(j.to);
            if (app == nullptr ||
                std::find(app->subscriptions.begin(), app->subscriptions.end(), j.from) ==
                    app->subscriptions.end())
                return;
            CapturedPacket p;
            p.timeStamp = j.stamp;
            p.deliveredAt = now();
            p.source = j.from;
            p.bytes = j.bytes;
            app->received.push_back(std::move(p));
            return;
        }
        case Target::Sysex: {
            SysexSendRequest* r = j.request;
            const uint8_t* data = r->data;
            std::size_t left = r->bytesToSend;
            while (left > 0) {
                const std::size_t n = std::min(left, kSysexChunk);
                Object* dest = find(j.to);
                if (dest == nullptr)
                    break;  // unplugged meanwhile: the rest is lost, the request still ends
                const HostTime t = now();
                if (dest->readProc != nullptr) {
                    InFlight f;
                    f.client = dest->owner;
                    f.destination = dest->ref;
                    callReadProc(lock, dest->readProc, dest->refCon, nullptr, f, buffer, t, data, n);
                } else {
                    CapturedPacket p;
                    p.timeStamp = t;
                    p.deliveredAt = t;
                    p.bytes.assign(data, data + n);
                    dest->captured.push_back(std::move(p));
                }
                data += n;
                left -= n;
                if (stopping)
                    return;
            }
            if (sysexMode == SysexMode::Held) {
                held.push_back(r);
                return;
            }
            complete(r, lock);
            return;
        }
        case Target::SysexComplete:
            complete(j.request, lock);
            return;
        }
    }

    // The flag first, then the procedure; the request is not touched after the procedure.
    void complete(SysexSendRequest* r, std::unique_lock<std::mutex>& lock)
    {
        r->bytesToSend = 0;
        const CompletionProc proc = r->completionProc;
        r->complete.store(true, std::memory_order_release);
        if (proc == nullptr)
            return;
        lock.unlock();
        bool threw = false;
        try {
            proc(r);
        } catch (...) {
            reportCallbackFailure("sysex completion procedure", nullptr);
            threw = true;
        }
        lock.lock();
        if (threw)
            ++callbackExceptions;
    }

    bool idle()
    {
        if (delivering)
            return false;
        return queue.empty() || queue.front()->due > now();
    }
};

using State = InProcessMidiServices::State;

InProcessMidiServices::InProcessMidiServices() : state_(std::make_shared<State>())
{
    State* s = state_.get();
    // Enough jobs for ordinary traffic up front, so that a running road allocates nothing when
    // its queue first grows past one packet.
    for (std::size_t i = 0; i < kPreparedJobs; ++i) {
        Job* j = new Job;
        j->bytes.reserve(kPreparedJobBytes);
        s->pool.push_back(j);
    }
    s->queue.reserve(kPreparedJobs);
    s->thread = std::thread([s] { s->run(); });
}

InProcessMidiServices::~InProcessMidiServices()
{
    uninstall(this);
    {
        std::lock_guard<std::mutex> g(state_->mutex);
        state_->stopping = true;
        state_->work.notify_all();
    }
    state_->thread.join();
    std::lock_guard<std::mutex> g(state_->mutex);
    for (Job* j : state_->queue)
        delete j;
    for (Job* j : state_->pool)
        delete j;
    state_->queue.clear();
    state_->pool.clear();
}

Status InProcessMidiServices::ClientCreate(cf::StringRef name, NotifyProc notifyProc,
                                           void* notifyRefCon, ClientRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = 0;
    std::lock_guard<std::mutex> g(state_->mutex);
    if (Status s = state_->injected(Call::ClientCreate))
        return s;
    if (state_->refsExhausted())
        return kMessageSendErr;
    Object& c = state_->create(Kind::Client, 0, name);
    c.notifyProc = notifyProc;
    c.notifyRefCon = notifyRefCon;
    *out = c.ref;
    return kNoErr;
}

Status InProcessMidiServices::ClientDispose(ClientRef client)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    Object* c = nullptr;
    if (Status s = state_->expect(client, {Kind::Client}, kInvalidClient, c))
        return s;
    int removed = 0;
    state_->destroy(client, removed);
    state_->notifyRemoved(removed, state_);
    state_->waitForCallbacks(lock, [&](const InFlight& f) { return f.client == client; });
    return kNoErr;
}

Status InProcessMidiServices::InputPortCreate(ClientRef client, cf::StringRef name,
                                              ReadProc readProc, void* refCon, PortRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = 0;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* c = nullptr;
    if (Status s = state_->expect(client, {Kind::Client}, kInvalidClient, c))
        return s;
    if (readProc == nullptr)
        return kParamErr;
    if (Status s = state_->injected(Call::InputPortCreate))
        return s;
    if (state_->refsExhausted())
        return kMessageSendErr;
    Object& p = state_->create(Kind::InputPort, client, name);
    p.readProc = readProc;
    p.refCon = refCon;
    *out = p.ref;
    return kNoErr;
}

Status InProcessMidiServices::OutputPortCreate(ClientRef client, cf::StringRef name, PortRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = 0;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* c = nullptr;
    if (Status s = state_->expect(client, {Kind::Client}, kInvalidClient, c))
        return s;
    if (Status s = state_->injected(Call::OutputPortCreate))
        return s;
    if (state_->refsExhausted())
        return kMessageSendErr;
    *out = state_->create(Kind::OutputPort, client, name).ref;
    return kNoErr;
}

Status InProcessMidiServices::PortDispose(PortRef port)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    Object* p = nullptr;
    if (Status s = state_->expect(port, {Kind::InputPort, Kind::OutputPort}, kInvalidPort, p))
        return s;
    int removed = 0;
    state_->destroy(port, removed);
    state_->waitForCallbacks(lock, [&](const InFlight& f) { return f.port == port; });
    return kNoErr;
}

Status InProcessMidiServices::PortConnectSource(PortRef port, EndpointRef source, void* connRefCon)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* p = nullptr;
    if (Status s = state_->expect(port, {Kind::InputPort}, kInvalidPort, p))
        return s;
    Object* src = nullptr;
    if (Status s = state_->expectEndpoint(source, Kind::Source, src))
        return s;
    if (Status s = state_->injected(Call::PortConnectSource))
        return s;
    for (auto& c : p->connections) {
        if (c.first == source) {
            c.second = connRefCon;
            return kNoErr;
        }
    }
    p->connections.emplace_back(source, connRefCon);
    src->readers.push_back(port);
    return kNoErr;
}

Status InProcessMidiServices::PortDisconnectSource(PortRef port, EndpointRef source)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    Object* p = nullptr;
    if (Status s = state_->expect(port, {Kind::InputPort}, kInvalidPort, p))
        return s;
    Object* src = nullptr;
    if (Status s = state_->expectEndpoint(source, Kind::Source, src))
        return s;
    auto it = std::find_if(p->connections.begin(), p->connections.end(),
                           [&](const std::pair<EndpointRef, void*>& c) { return c.first == source; });
    if (it == p->connections.end())
        return kNoConnection;
    p->connections.erase(it);
    State::eraseRef(src->readers, port);
    state_->waitForCallbacks(lock, [&](const InFlight& f) {
        return f.port == port && f.source == source;
    });
    return kNoErr;
}

std::size_t InProcessMidiServices::GetNumberOfSources()
{
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->sources.size();
}

std::size_t InProcessMidiServices::GetNumberOfDestinations()
{
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->destinations.size();
}

EndpointRef InProcessMidiServices::GetSource(std::size_t index)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    if (state_->injected(Call::GetSource) != kNoErr)
        return 0;
    return index < state_->sources.size() ? state_->sources[index] : 0;
}

EndpointRef InProcessMidiServices::GetDestination(std::size_t index)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    if (state_->injected(Call::GetDestination) != kNoErr)
        return 0;
    return index < state_->destinations.size() ? state_->destinations[index] : 0;
}

Status InProcessMidiServices::EndpointGetEntity(EndpointRef endpoint, EntityRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = 0;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* ep = nullptr;
    if (Status s = state_->expect(endpoint, {Kind::Source, Kind::Destination}, kUnknownEndpoint, ep))
        return s;
    Object* owner = state_->find(ep->owner);
    if (owner == nullptr || owner->kind != Kind::Entity)
        return kObjectNotFound;
    *out = owner->ref;
    return kNoErr;
}

Status InProcessMidiServices::EntityGetDevice(EntityRef entity, DeviceRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = 0;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* e = nullptr;
    if (Status s = state_->expect(entity, {Kind::Entity}, kObjectNotFound, e))
        return s;
    *out = e->owner;
    return kNoErr;
}

Status InProcessMidiServices::ObjectGetStringProperty(ObjectRef object, Property property,
                                                      cf::StringRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = nullptr;
    std::string text;
    {
        std::lock_guard<std::mutex> g(state_->mutex);
        Object* o = state_->find(object);
        if (o == nullptr)
            return kObjectNotFound;
        if (Status s = state_->injected(Call::ObjectGetStringProperty))
            return s;
        const PropValue* v = state_->property(o, property);
        if (v == nullptr)
            return kUnknownProperty;
        if (!v->isString)
            return kWrongPropertyType;
        text = v->text;
    }
    // Names end up in settings files and window labels: no control characters.
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 0x20)
            ch = ' ';
    *out = cf::StringCreateWithCString(text.c_str(), cf::Encoding::UTF8);
    return *out != nullptr ? kNoErr : kWrongPropertyType;
}

Status InProcessMidiServices::ObjectGetIntegerProperty(ObjectRef object, Property property,
                                                       int32_t* out)
{
    if (out == nullptr)
        return kParamErr;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* o = state_->find(object);
    if (o == nullptr)
        return kObjectNotFound;
    if (Status s = state_->injected(Call::ObjectGetIntegerProperty))
        return s;
    const PropValue* v = state_->property(o, property);
    if (v == nullptr)
        return kUnknownProperty;
    if (v->isString)
        return kWrongPropertyType;
    *out = v->number;
    return kNoErr;
}

Status InProcessMidiServices::ObjectSetStringProperty(ObjectRef object, Property property,
                                                      cf::StringRef value)
{
    if (value == nullptr)
        return kParamErr;
    if (property == Property::UniqueID || property == Property::MaxSysExSpeed)
        return kWrongPropertyType;
    std::string text = textOf(value);
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* o = state_->find(object);
    if (o == nullptr)
        return kObjectNotFound;
    State::setString(*o, property, std::move(text));
    if (isEndpoint(o->kind))
        state_->notify(kMsgPropertyChanged, state_);
    return kNoErr;
}

Status InProcessMidiServices::ObjectSetIntegerProperty(ObjectRef object, Property property,
                                                       int32_t value)
{
    if (property != Property::UniqueID && property != Property::MaxSysExSpeed)
        return kWrongPropertyType;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* o = state_->find(object);
    if (o == nullptr)
        return kObjectNotFound;
    if (property == Property::UniqueID && state_->uniqueIdInUse(value, object))
        return kIDNotUnique;
    State::setInt(*o, property, value);
    if (isEndpoint(o->kind))
        state_->notify(kMsgPropertyChanged, state_);
    return kNoErr;
}

Status InProcessMidiServices::Send(PortRef port, EndpointRef destination, const PacketList* list)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* p = nullptr;
    if (Status s = state_->expect(port, {Kind::OutputPort}, kInvalidPort, p))
        return s;
    Object* dest = nullptr;
    if (Status s = state_->expectEndpoint(destination, Kind::Destination, dest))
        return s;
    if (list == nullptr)
        return kParamErr;
    if (Status s = state_->injected(Call::Send))
        return s;
    const HostTime t = state_->now();
    const Packet* packet = list->packet;
    for (uint32_t i = 0; i < list->numPackets; ++i, packet = PacketNext(packet)) {
        if (packet->length > 0)
            state_->queueToDestination(dest, packet->timeStamp, t, packet->data, packet->length, 0);
    }
    return kNoErr;
}

Status InProcessMidiServices::SendSysex(SysexSendRequest* request)
{
    if (request == nullptr || request->data == nullptr || request->bytesToSend == 0)
        return kParamErr;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* dest = nullptr;
    if (Status s = state_->expectEndpoint(request->destination, Kind::Destination, dest))
        return s;
    if (Status s = state_->injected(Call::SendSysex))
        return s;
    request->complete.store(false, std::memory_order_relaxed);
    state_->queueJob(Target::Sysex, dest->ref, 0, 0, state_->now(), nullptr, 0, request);
    return kNoErr;
}

Status InProcessMidiServices::FlushOutput(EndpointRef endpoint)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    if (endpoint != 0) {
        Object* ep = nullptr;
        if (Status s = state_->expect(endpoint, {Kind::Source, Kind::Destination},
                                      kUnknownEndpoint, ep))
            return s;
    }
    if (Status s = state_->injected(Call::FlushOutput))
        return s;
    state_->dropJobs(endpoint);
    return kNoErr;
}

Status InProcessMidiServices::SourceCreate(ClientRef client, cf::StringRef name, EndpointRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = 0;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* c = nullptr;
    if (Status s = state_->expect(client, {Kind::Client}, kInvalidClient, c))
        return s;
    if (Status s = state_->injected(Call::SourceCreate))
        return s;
    if (state_->refsExhausted())
        return kMessageSendErr;
    Object& ep = state_->create(Kind::Source, client, name);
    State::setInt(ep, Property::UniqueID, state_->autoUniqueId());
    state_->sources.push_back(ep.ref);
    *out = ep.ref;
    state_->notify(kMsgObjectAdded, state_);
    return kNoErr;
}

Status InProcessMidiServices::DestinationCreate(ClientRef client, cf::StringRef name,
                                                ReadProc readProc, void* refCon, EndpointRef* out)
{
    if (out == nullptr)
        return kParamErr;
    *out = 0;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* c = nullptr;
    if (Status s = state_->expect(client, {Kind::Client}, kInvalidClient, c))
        return s;
    if (readProc == nullptr)
        return kParamErr;
    if (Status s = state_->injected(Call::DestinationCreate))
        return s;
    if (state_->refsExhausted())
        return kMessageSendErr;
    Object& ep = state_->create(Kind::Destination, client, name);
    ep.readProc = readProc;
    ep.refCon = refCon;
    State::setInt(ep, Property::UniqueID, state_->autoUniqueId());
    state_->destinations.push_back(ep.ref);
    *out = ep.ref;
    state_->notify(kMsgObjectAdded, state_);
    return kNoErr;
}

Status InProcessMidiServices::Received(EndpointRef source, const PacketList* list)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* src = nullptr;
    if (Status s = state_->expectEndpoint(source, Kind::Source, src))
        return s;
    if (!state_->isOwnEndpoint(src))
        return kUnknownEndpoint;
    if (list == nullptr)
        return kParamErr;
    if (Status s = state_->injected(Call::Received))
        return s;
    const HostTime t = state_->now();
    const Packet* packet = list->packet;
    for (uint32_t i = 0; i < list->numPackets; ++i, packet = PacketNext(packet)) {
        if (packet->length > 0)
            state_->queueFromSource(src, packet->timeStamp, t, packet->data, packet->length);
    }
    return kNoErr;
}

Status InProcessMidiServices::EndpointDispose(EndpointRef endpoint)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    Object* ep = nullptr;
    if (Status s = state_->expect(endpoint, {Kind::Source, Kind::Destination}, kUnknownEndpoint, ep))
        return s;
    if (!state_->isOwnEndpoint(ep))
        return kUnknownEndpoint;
    int removed = 0;
    state_->destroy(endpoint, removed);
    state_->notifyRemoved(removed, state_);
    // A source has no read procedure of its own: only a destination's can be in flight.
    state_->waitForCallbacks(lock, [&](const InFlight& f) { return f.destination == endpoint; });
    return kNoErr;
}

HostTime InProcessMidiServices::HostTimeNow()
{
    return state_->now();
}

// ---- test interface ---------------------------------------------------------------------

namespace {

void setNameText(Object& o, const std::string& name)
{
    PropValue& v = o.props[Property::Name];
    v.isString = true;
    v.text = name;
}

}  // namespace

InProcessMidiServices::AddedDevice InProcessMidiServices::addDevice(const DeviceSpec& spec)
{
    AddedDevice added;
    std::lock_guard<std::mutex> g(state_->mutex);
    State& s = *state_;
    Object& dev = s.create(Kind::Device, 0, nullptr);
    setNameText(dev, spec.name);
    if (!spec.model.empty())
        State::setString(dev, Property::Model, spec.model);
    if (!spec.manufacturer.empty())
        State::setString(dev, Property::Manufacturer, spec.manufacturer);
    State::setInt(dev, Property::UniqueID, spec.uniqueID);
    added.device = dev.ref;
    int endpoints = 0;
    for (const EntitySpec& es : spec.entities) {
        Object& ent = s.create(Kind::Entity, added.device, nullptr);
        setNameText(ent, es.name);
        State::setInt(ent, Property::UniqueID, es.uniqueID);
        added.entities.push_back(ent.ref);
        const EntityRef entityRef = ent.ref;
        for (const EndpointSpec& eps : es.sources) {
            Object& ep = s.create(Kind::Source, entityRef, nullptr);
            setNameText(ep, eps.name);
            State::setInt(ep, Property::UniqueID, eps.uniqueID);
            s.sources.push_back(ep.ref);
            added.sources.push_back(ep.ref);
            ++endpoints;
        }
        for (const EndpointSpec& eps : es.destinations) {
            Object& ep = s.create(Kind::Destination, entityRef, nullptr);
            setNameText(ep, eps.name);
            State::setInt(ep, Property::UniqueID, eps.uniqueID);
            s.destinations.push_back(ep.ref);
            added.destinations.push_back(ep.ref);
            ++endpoints;
        }
    }
    for (int i = 0; i < endpoints; ++i)
        s.notify(kMsgObjectAdded, state_);
    return added;
}

Status InProcessMidiServices::removeDevice(DeviceRef device)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* d = nullptr;
    if (Status s = state_->expect(device, {Kind::Device}, kObjectNotFound, d))
        return s;
    int removed = 0;
    state_->destroy(device, removed);
    state_->notifyRemoved(removed, state_);
    return kNoErr;
}

Status InProcessMidiServices::removeEndpoint(EndpointRef endpoint)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* ep = nullptr;
    if (Status s = state_->expect(endpoint, {Kind::Source, Kind::Destination}, kUnknownEndpoint, ep))
        return s;
    if (state_->isOwnEndpoint(ep))
        return kUnknownEndpoint;  // this program's own: EndpointDispose
    int removed = 0;
    state_->destroy(endpoint, removed);
    state_->notifyRemoved(removed, state_);
    return kNoErr;
}

Status InProcessMidiServices::renameEndpoint(EndpointRef endpoint, const std::string& name)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* ep = nullptr;
    if (Status s = state_->expect(endpoint, {Kind::Source, Kind::Destination}, kUnknownEndpoint, ep))
        return s;
    setNameText(*ep, name);
    state_->notify(kMsgPropertyChanged, state_);
    return kNoErr;
}

ObjectRef InProcessMidiServices::addApp(const std::string& name)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object& app = state_->create(Kind::App, 0, nullptr);
    setNameText(app, name);
    return app.ref;
}

Status InProcessMidiServices::removeApp(ObjectRef app)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* a = nullptr;
    if (Status s = state_->expect(app, {Kind::App}, kObjectNotFound, a))
        return s;
    int removed = 0;
    state_->destroy(app, removed);
    state_->notifyRemoved(removed, state_);
    return kNoErr;
}

EndpointRef InProcessMidiServices::appCreateSource(ObjectRef app, const std::string& name)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* a = nullptr;
    if (state_->expect(app, {Kind::App}, kObjectNotFound, a) != kNoErr)
        return 0;
    Object& ep = state_->create(Kind::Source, app, nullptr);
    setNameText(ep, name);
    State::setInt(ep, Property::UniqueID, state_->autoUniqueId());
    state_->sources.push_back(ep.ref);
    state_->notify(kMsgObjectAdded, state_);
    return ep.ref;
}

EndpointRef InProcessMidiServices::appCreateDestination(ObjectRef app, const std::string& name)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* a = nullptr;
    if (state_->expect(app, {Kind::App}, kObjectNotFound, a) != kNoErr)
        return 0;
    Object& ep = state_->create(Kind::Destination, app, nullptr);
    setNameText(ep, name);
    State::setInt(ep, Property::UniqueID, state_->autoUniqueId());
    state_->destinations.push_back(ep.ref);
    state_->notify(kMsgObjectAdded, state_);
    return ep.ref;
}

Status InProcessMidiServices::appSubscribe(ObjectRef app, EndpointRef source)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* a = nullptr;
    if (Status s = state_->expect(app, {Kind::App}, kObjectNotFound, a))
        return s;
    Object* src = nullptr;
    if (Status s = state_->expectEndpoint(source, Kind::Source, src))
        return s;
    if (std::find(a->subscriptions.begin(), a->subscriptions.end(), source) == a->subscriptions.end()) {
        a->subscriptions.push_back(source);
        src->subscribers.push_back(app);
    }
    return kNoErr;
}

Status InProcessMidiServices::appUnsubscribe(ObjectRef app, EndpointRef source)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* a = nullptr;
    if (Status s = state_->expect(app, {Kind::App}, kObjectNotFound, a))
        return s;
    Object* src = nullptr;
    if (Status s = state_->expectEndpoint(source, Kind::Source, src))
        return s;
    if (std::find(a->subscriptions.begin(), a->subscriptions.end(), source) == a->subscriptions.end())
        return kNoConnection;
    State::eraseRef(a->subscriptions, source);
    State::eraseRef(src->subscribers, app);
    return kNoErr;
}

Status InProcessMidiServices::appSendTo(ObjectRef app, EndpointRef destination,
                                        const std::vector<uint8_t>& bytes, HostTime timeStamp)
{
    if (bytes.empty() || bytes.size() > 0xFFFFu)
        return kParamErr;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* a = nullptr;
    if (Status s = state_->expect(app, {Kind::App}, kObjectNotFound, a))
        return s;
    Object* dest = nullptr;
    if (Status s = state_->expectEndpoint(destination, Kind::Destination, dest))
        return s;
    state_->queueToDestination(dest, timeStamp, state_->now(), bytes.data(), bytes.size(), 0);
    return kNoErr;
}

Status InProcessMidiServices::inject(EndpointRef source, const std::vector<uint8_t>& bytes,
                                     HostTime timeStamp)
{
    if (bytes.empty() || bytes.size() > 0xFFFFu)
        return kParamErr;
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* src = nullptr;
    if (Status s = state_->expectEndpoint(source, Kind::Source, src))
        return s;
    state_->queueFromSource(src, timeStamp, state_->now(), bytes.data(), bytes.size());
    return kNoErr;
}

std::vector<InProcessMidiServices::CapturedPacket> InProcessMidiServices::captured(
    EndpointRef destination)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* dest = state_->find(destination);
    return dest != nullptr ? dest->captured : std::vector<CapturedPacket>();
}

void InProcessMidiServices::clearCaptured(EndpointRef destination)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    if (Object* dest = state_->find(destination))
        dest->captured.clear();
}

std::vector<InProcessMidiServices::CapturedPacket> InProcessMidiServices::appReceived(ObjectRef app)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    Object* a = state_->find(app);
    return a != nullptr ? a->received : std::vector<CapturedPacket>();
}

bool InProcessMidiServices::waitForCaptured(EndpointRef destination, std::size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        Object* dest = state_->find(destination);
        return dest != nullptr && dest->captured.size() >= count;
    });
}

bool InProcessMidiServices::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Bounded slices: with the real clock a packet stamped in the future falls due without
    // anyone notifying.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!state_->idle()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        state_->done.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

void InProcessMidiServices::useFakeClock(HostTime start)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->fakeNow.store(start, std::memory_order_release);
    state_->fakeClock.store(true, std::memory_order_release);
    state_->work.notify_all();
}

void InProcessMidiServices::setHostTime(HostTime time)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->fakeNow.store(time, std::memory_order_release);
    state_->work.notify_all();
}

void InProcessMidiServices::advance(uint64_t nanos)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->fakeNow.fetch_add(nanos, std::memory_order_acq_rel);
    state_->work.notify_all();
}

void InProcessMidiServices::failNext(Call call, Status status, int times)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    if (times == 0 || status == kNoErr)
        state_->failures.erase(call);
    else
        state_->failures[call] = std::make_pair(status, times);
}

void InProcessMidiServices::clearFailures()
{
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->failures.clear();
}

void InProcessMidiServices::setSysexMode(SysexMode mode)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->sysexMode = mode;
}

std::size_t InProcessMidiServices::heldSysexCount()
{
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->held.size();
}

bool InProcessMidiServices::completeHeldSysex(bool callCompletion)
{
    std::lock_guard<std::mutex> g(state_->mutex);
    if (state_->held.empty())
        return false;
    SysexSendRequest* r = state_->held.front();
    if (!callCompletion) {
        r->bytesToSend = 0;
        r->complete.store(true, std::memory_order_release);
        return true;
    }
    state_->held.erase(state_->held.begin());
    state_->queueJob(Target::SysexComplete, 0, 0, 0, state_->now(), nullptr, 0, r);
    return true;
}

std::size_t InProcessMidiServices::callbackExceptions()
{
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->callbackExceptions;
}

}  // namespace midisys
}  // namespace Tr
