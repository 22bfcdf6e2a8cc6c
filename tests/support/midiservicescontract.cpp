#include "tests/support/midiservicescontract.h"

#include "platform/mainloop/mainloop.h"
#include "tests/support/testlatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

// Only the implementations' test programs instantiate the suite; every other test program
// links it unused.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MidiServicesContract);

namespace Tr {
namespace Test {

using namespace midisys;

namespace {

using Bytes = std::vector<uint8_t>;

// A name for the layer's calls, released at the end of the scope.
class CfText {
public:
    explicit CfText(const char* text) : ref_(cf::StringCreateWithCString(text, cf::Encoding::UTF8)) {}
    ~CfText() { cf::Release(ref_); }
    CfText(const CfText&) = delete;
    CfText& operator=(const CfText&) = delete;
    operator cf::StringRef() const { return ref_; }

private:
    cf::StringRef ref_;
};

std::string textOf(cf::StringRef str)
{
    char buf[512];
    if (!cf::StringGetCString(str, buf, sizeof buf, cf::Encoding::UTF8))
        return "<no text>";
    return buf;
}

std::string stringProperty(MidiServices& s, ObjectRef object, Property p)
{
    cf::StringRef str = nullptr;
    if (s.ObjectGetStringProperty(object, p, &str) != kNoErr)
        return "<missing>";
    std::string text = textOf(str);
    cf::Release(str);
    return text;
}

// A packet list in a buffer of its own.
class ListBuffer {
public:
    ListBuffer() { cur_ = PacketListInit(list()); }
    PacketList* list() { return reinterpret_cast<PacketList*>(buf_); }
    void add(const Bytes& bytes, HostTime stamp = 0)
    {
        cur_ = PacketListAdd(list(), sizeof buf_, cur_, stamp, bytes.size(), bytes.data());
        ASSERT_NE(cur_, nullptr);
    }

private:
    alignas(8) uint8_t buf_[2048];
    Packet* cur_ = nullptr;
};

struct Arrival {
    Bytes bytes;
    HostTime stamp = 0;
    HostTime arrivedAt = 0;
    void* readRefCon = nullptr;
    void* connRefCon = nullptr;
    std::thread::id thread;
};

// Records what a read procedure gets. `hook` runs inside the read procedure after the
// packets are recorded.
class Reader {
public:
    explicit Reader(MidiServices& s) : services_(s) {}

    static void readProc(const PacketList* list, void* refCon, void* connRefCon)
    {
        static_cast<Reader*>(refCon)->onRead(list, refCon, connRefCon);
    }

    std::vector<Arrival> waitFor(std::size_t count, int timeoutMs = kEventually)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return arrivals_.size() >= count; });
        return arrivals_;
    }

    std::vector<Bytes> bytes(std::size_t count, int timeoutMs = kEventually)
    {
        std::vector<Bytes> out;
        for (Arrival& a : waitFor(count, timeoutMs))
            out.push_back(a.bytes);
        return out;
    }

    std::size_t count()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return arrivals_.size();
    }

    std::function<void()> hook;

private:
    void onRead(const PacketList* list, void* refCon, void* connRefCon)
    {
        const HostTime at = services_.HostTimeNow();
        {
            std::lock_guard<std::mutex> g(mutex_);
            const Packet* p = list->packet;
            for (uint32_t i = 0; i < list->numPackets; ++i, p = PacketNext(p)) {
                Arrival a;
                a.bytes.assign(p->data, p->data + p->length);
                a.stamp = p->timeStamp;
                a.arrivedAt = at;
                a.readRefCon = refCon;
                a.connRefCon = connRefCon;
                a.thread = std::this_thread::get_id();
                arrivals_.push_back(std::move(a));
            }
            cv_.notify_all();
        }
        if (hook)
            hook();
    }

    MidiServices& services_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Arrival> arrivals_;
};

// Records notifications and, at each, whether `watched` is listed as a source or destination.
class Listener {
public:
    explicit Listener(MidiServices& s) : services_(s) {}

    static void notifyProc(const Notification* n, void* refCon)
    {
        static_cast<Listener*>(refCon)->onNotify(*n);
    }

    struct Seen {
        int32_t id;
        bool watchedListed;
        bool onMainThread;
    };

    EndpointRef watched = 0;
    std::vector<Seen> seen;  // main thread only

    bool saw(int32_t id) const
    {
        return std::any_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.id == id; });
    }
    const Seen* first(int32_t id) const
    {
        for (const Seen& s : seen)
            if (s.id == id)
                return &s;
        return nullptr;
    }

    bool listed(EndpointRef ep)
    {
        for (std::size_t i = 0; i < services_.GetNumberOfSources(); ++i)
            if (services_.GetSource(i) == ep)
                return true;
        for (std::size_t i = 0; i < services_.GetNumberOfDestinations(); ++i)
            if (services_.GetDestination(i) == ep)
                return true;
        return false;
    }

private:
    void onNotify(const Notification& n)
    {
        seen.push_back({n.messageID, watched != 0 && listed(watched), MainLoop::isMainThread()});
    }

    MidiServices& services_;
};

void ignoreRead(const PacketList*, void*, void*) {}

bool pumpUntil(const std::function<bool()>& done)
{
    return MainLoop::runUntil(done, kEventually);
}

}  // namespace

void MidiServicesContract::SetUp()
{
    std::string reason;
    peer_ = GetParam().make(reason);
    if (!peer_)
        GTEST_SKIP() << GetParam().name << " not available here: " << reason;
    MainLoop::pump();  // notifications of earlier tests
}

void MidiServicesContract::TearDown()
{
    if (peer_ && client_ != 0)
        services().ClientDispose(client_);
    client_ = 0;
    // The implementation goes first: once it is gone no callback can reach what the test kept.
    peer_.reset();
    keepAlive_.clear();
    MainLoop::pump();
}

ClientRef MidiServicesContract::client()
{
    if (client_ == 0) {
        CfText name("contract client");
        EXPECT_EQ(services().ClientCreate(name, nullptr, nullptr, &client_), kNoErr);
        EXPECT_NE(client_, 0u);
    }
    return client_;
}

// ---- references and status codes --------------------------------------------------------

TEST_P(MidiServicesContract, AStaleReferenceFailsAndNeverReachesAnEndpointMadeLater)
{
    MidiServices& s = services();
    CfText name("stale");
    EndpointRef first = 0;
    ASSERT_EQ(s.SourceCreate(client(), name, &first), kNoErr);
    ASSERT_EQ(s.EndpointDispose(first), kNoErr);
    EndpointRef second = 0;
    ASSERT_EQ(s.SourceCreate(client(), name, &second), kNoErr);
    EXPECT_NE(second, first);

    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    PortRef port = 0;
    ASSERT_EQ(s.InputPortCreate(client(), name, &Reader::readProc, &reader, &port), kNoErr);
    EXPECT_EQ(s.PortConnectSource(port, first, nullptr), kObjectNotFound);
    ASSERT_EQ(s.PortConnectSource(port, second, nullptr), kNoErr);
    ListBuffer stale;
    stale.add({0x90, 0x01, 0x01});
    EXPECT_EQ(s.Received(first, stale.list()), kObjectNotFound);
    EXPECT_EQ(s.EndpointDispose(first), kObjectNotFound);
    ListBuffer live;
    live.add({0x90, 0x02, 0x02});
    EXPECT_EQ(s.Received(second, live.list()), kNoErr);
    EXPECT_EQ(reader.bytes(1), (std::vector<Bytes>{{0x90, 0x02, 0x02}}));

    // A peer endpoint that goes away and comes back is a new endpoint too.
    const EndpointRef gone = peer().addSource("Replugged");
    ASSERT_NE(gone, 0u);
    ASSERT_EQ(s.PortConnectSource(port, gone, nullptr), kNoErr);
    ASSERT_TRUE(peer().removeEndpoint(gone));
    const EndpointRef back = peer().addSource("Replugged");
    EXPECT_NE(back, gone);
    EXPECT_EQ(s.PortConnectSource(port, gone, nullptr), kObjectNotFound);
    EXPECT_EQ(s.PortDisconnectSource(port, gone), kObjectNotFound);
    EXPECT_EQ(stringProperty(s, gone, Property::Name), "<missing>");
    ASSERT_EQ(s.PortDispose(port), kNoErr);
    EXPECT_EQ(s.PortDispose(port), kObjectNotFound);
}

TEST_P(MidiServicesContract, EachCallGivesItsStatusCode)
{
    MidiServices& s = services();
    CfText name("codes");
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    EndpointRef source = 0, destination = 0;
    PortRef in = 0, out = 0;
    ASSERT_EQ(s.SourceCreate(client(), name, &source), kNoErr);
    ASSERT_EQ(s.DestinationCreate(client(), name, &Reader::readProc, &reader, &destination), kNoErr);
    ASSERT_EQ(s.InputPortCreate(client(), name, &Reader::readProc, &reader, &in), kNoErr);
    ASSERT_EQ(s.OutputPortCreate(client(), name, &out), kNoErr);
    ClientRef gone = 0;
    ASSERT_EQ(s.ClientCreate(name, nullptr, nullptr, &gone), kNoErr);
    ASSERT_EQ(s.ClientDispose(gone), kNoErr);
    ListBuffer list;
    list.add({0xF8});
    ObjectRef unused = 0;
    cf::StringRef text = nullptr;
    int32_t number = 0;

    struct Row {
        const char* call;
        std::function<Status()> run;
        Status expected;
    };
    const Row rows[] = {
        {"ClientCreate null out", [&] { return s.ClientCreate(name, nullptr, nullptr, nullptr); }, kParamErr},
        {"ClientDispose 0", [&] { return s.ClientDispose(0); }, kInvalidClient},
        {"ClientDispose a port", [&] { return s.ClientDispose(in); }, kInvalidClient},
        {"ClientDispose disposed", [&] { return s.ClientDispose(gone); }, kObjectNotFound},
        {"OutputPortCreate on disposed client", [&] { return s.OutputPortCreate(gone, name, &unused); }, kObjectNotFound},
        {"SourceCreate on client 0", [&] { return s.SourceCreate(0, name, &unused); }, kInvalidClient},
        {"PortDispose 0", [&] { return s.PortDispose(0); }, kInvalidPort},
        {"PortDispose an endpoint", [&] { return s.PortDispose(source); }, kInvalidPort},
        {"PortConnectSource on an output port", [&] { return s.PortConnectSource(out, source, nullptr); }, kInvalidPort},
        {"PortConnectSource a destination", [&] { return s.PortConnectSource(in, destination, nullptr); }, kWrongEndpointType},
        {"PortConnectSource endpoint 0", [&] { return s.PortConnectSource(in, 0, nullptr); }, kUnknownEndpoint},
        {"PortDisconnectSource not connected", [&] { return s.PortDisconnectSource(in, source); }, kNoConnection},
        {"Send to a source", [&] { return s.Send(out, source, list.list()); }, kWrongEndpointType},
        {"Send through an input port", [&] { return s.Send(in, destination, list.list()); }, kInvalidPort},
        {"Send to endpoint 0", [&] { return s.Send(out, 0, list.list()); }, kUnknownEndpoint},
        {"Send a null list", [&] { return s.Send(out, destination, nullptr); }, kParamErr},
        {"Received on a destination", [&] { return s.Received(destination, list.list()); }, kWrongEndpointType},
        {"Received a null list", [&] { return s.Received(source, nullptr); }, kParamErr},
        {"SendSysex null", [&] { return s.SendSysex(nullptr); }, kParamErr},
        {"Model not set on an own endpoint", [&] { return s.ObjectGetStringProperty(source, Property::Model, &text); }, kUnknownProperty},
        {"UniqueID read as a string", [&] { return s.ObjectGetStringProperty(source, Property::UniqueID, &text); }, kWrongPropertyType},
        {"Name read as an integer", [&] { return s.ObjectGetIntegerProperty(source, Property::Name, &number); }, kWrongPropertyType},
        {"Manufacturer set from null", [&] { return s.ObjectSetStringProperty(source, Property::Manufacturer, nullptr); }, kParamErr},
        {"Own endpoint's entity", [&] { return s.EndpointGetEntity(source, &unused); }, kObjectNotFound},
        {"EndpointDispose a port", [&] { return s.EndpointDispose(in); }, kUnknownEndpoint},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.run(), row.expected) << row.call;
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(unused, 0u);
}

TEST_P(MidiServicesContract, AUniqueIDAnotherObjectHasIsRefused)
{
    MidiServices& s = services();
    CfText name("ids");
    EndpointRef a = 0, b = 0;
    ASSERT_EQ(s.SourceCreate(client(), name, &a), kNoErr);
    ASSERT_EQ(s.SourceCreate(client(), name, &b), kNoErr);
    int32_t idA = 0, idB = 0;
    ASSERT_EQ(s.ObjectGetIntegerProperty(a, Property::UniqueID, &idA), kNoErr);
    ASSERT_EQ(s.ObjectGetIntegerProperty(b, Property::UniqueID, &idB), kNoErr);
    EXPECT_NE(idA, idB);
    EXPECT_NE(idA, 0);
    EXPECT_EQ(s.ObjectSetIntegerProperty(b, Property::UniqueID, idA), kIDNotUnique);
    int32_t after = 0;
    ASSERT_EQ(s.ObjectGetIntegerProperty(b, Property::UniqueID, &after), kNoErr);
    EXPECT_EQ(after, idB);
}

TEST_P(MidiServicesContract, ClientCreationCanFail)
{
    if (!peer().failNextClientCreate(kServerStartErr))
        GTEST_SKIP() << "no failure injection";
    CfText name("fails");
    ClientRef c = 123;
    EXPECT_EQ(services().ClientCreate(name, nullptr, nullptr, &c), kServerStartErr);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(services().ClientCreate(name, nullptr, nullptr, &c), kNoErr);
    EXPECT_EQ(services().ClientDispose(c), kNoErr);
}

// ---- enumeration, properties and notifications -------------------------------------------

TEST_P(MidiServicesContract, OwnAndPeerEndpointsAreListedWithTheirProperties)
{
    MidiServices& s = services();
    const std::size_t sources = s.GetNumberOfSources();
    const std::size_t destinations = s.GetNumberOfDestinations();
    CfText sourceName("From Contract \xC3\x9C");
    CfText destName("To Contract");
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    EndpointRef source = 0, destination = 0;
    ASSERT_EQ(s.SourceCreate(client(), sourceName, &source), kNoErr);
    ASSERT_EQ(s.DestinationCreate(client(), destName, &Reader::readProc, &reader, &destination), kNoErr);
    const EndpointRef peerSource = peer().addSource("Peer Out");
    const EndpointRef peerDest = peer().addDestination("Peer In");
    ASSERT_NE(peerSource, 0u);
    ASSERT_NE(peerDest, 0u);

    ASSERT_EQ(s.GetNumberOfSources(), sources + 2);
    ASSERT_EQ(s.GetNumberOfDestinations(), destinations + 2);
    std::vector<EndpointRef> listed;
    for (std::size_t i = 0; i < s.GetNumberOfSources(); ++i)
        listed.push_back(s.GetSource(i));
    for (std::size_t i = 0; i < s.GetNumberOfDestinations(); ++i)
        listed.push_back(s.GetDestination(i));
    for (EndpointRef ep : {source, destination, peerSource, peerDest})
        EXPECT_EQ(std::count(listed.begin(), listed.end(), ep), 1) << ep;
    EXPECT_EQ(s.GetSource(s.GetNumberOfSources()), 0u);
    EXPECT_EQ(s.GetDestination(s.GetNumberOfDestinations()), 0u);

    EXPECT_EQ(stringProperty(s, source, Property::Name), "From Contract \xC3\x9C");
    EXPECT_EQ(stringProperty(s, peerDest, Property::Name), "Peer In");
    CfText maker("Zorvan");
    ASSERT_EQ(s.ObjectSetStringProperty(source, Property::Manufacturer, maker), kNoErr);
    ASSERT_EQ(s.ObjectSetIntegerProperty(source, Property::MaxSysExSpeed, 4194304), kNoErr);
    EXPECT_EQ(stringProperty(s, source, Property::Manufacturer), "Zorvan");
    int32_t speed = 0;
    EXPECT_EQ(s.ObjectGetIntegerProperty(source, Property::MaxSysExSpeed, &speed), kNoErr);
    EXPECT_EQ(speed, 4194304);
    EntityRef entity = 99;
    EXPECT_NE(s.EndpointGetEntity(peerSource, &entity), kNoErr);
    EXPECT_EQ(entity, 0u);
}

TEST_P(MidiServicesContract, ControlCharactersInNamesReadBackAsSpaces)
{
    MidiServices& s = services();
    CfText name("Evil\r\nName\tX");
    EndpointRef source = 0;
    ASSERT_EQ(s.SourceCreate(client(), name, &source), kNoErr);
    EXPECT_EQ(stringProperty(s, source, Property::Name), "Evil  Name X");
}

TEST_P(MidiServicesContract, AnOwnEndpointKeepsItsWholeName)
{
    // Names are compared to recognise this program's own ports: a shortened one would let the
    // program read its own output back.
    MidiServices& s = services();
    const std::string longName = "From " + std::string(120, 'n') + " end";
    CfText name(longName.c_str());
    EndpointRef destination = 0;
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    ASSERT_EQ(s.DestinationCreate(client(), name, &Reader::readProc, &reader, &destination), kNoErr);
    EXPECT_EQ(stringProperty(s, destination, Property::Name), longName);
}

TEST_P(MidiServicesContract, NotificationsRunOnTheMainLoopAfterTheChangeIsListed)
{
    MidiServices& s = services();
    Listener listener(s);
    CfText name("listener");
    ClientRef listening = 0;
    ASSERT_EQ(s.ClientCreate(name, &Listener::notifyProc, &listener, &listening), kNoErr);

    EndpointRef source = 0;
    CfText sourceName("Watched");
    ASSERT_EQ(s.SourceCreate(client(), sourceName, &source), kNoErr);
    listener.watched = source;
    ASSERT_TRUE(pumpUntil([&] { return listener.saw(kMsgObjectAdded); }));
    EXPECT_TRUE(listener.first(kMsgObjectAdded)->watchedListed);
    EXPECT_TRUE(listener.first(kMsgObjectAdded)->onMainThread);

    listener.seen.clear();
    ASSERT_EQ(s.EndpointDispose(source), kNoErr);
    ASSERT_TRUE(pumpUntil([&] { return listener.saw(kMsgObjectRemoved); }));
    EXPECT_FALSE(listener.first(kMsgObjectRemoved)->watchedListed);

    listener.seen.clear();
    const EndpointRef peerSource = peer().addSource("Peer plugged");
    listener.watched = peerSource;
    ASSERT_TRUE(pumpUntil([&] { return listener.saw(kMsgObjectAdded); }));
    EXPECT_TRUE(listener.first(kMsgObjectAdded)->watchedListed);
    listener.seen.clear();
    ASSERT_TRUE(peer().removeEndpoint(peerSource));
    ASSERT_TRUE(pumpUntil([&] { return listener.saw(kMsgObjectRemoved); }));
    EXPECT_FALSE(listener.first(kMsgObjectRemoved)->watchedListed);

    // Changes made right before the dispose reach no one once it has returned.
    listener.seen.clear();
    EndpointRef late = 0;
    ASSERT_EQ(s.SourceCreate(client(), sourceName, &late), kNoErr);
    ASSERT_EQ(s.ClientDispose(listening), kNoErr);
    MainLoop::pump();
    EXPECT_TRUE(listener.seen.empty());
}

TEST_P(MidiServicesContract, PortsAreNoSetupChangeAndNotifyNothing)
{
    MidiServices& s = services();
    Listener listener(s);
    CfText name("listener");
    ClientRef listening = 0;
    ASSERT_EQ(s.ClientCreate(name, &Listener::notifyProc, &listener, &listening), kNoErr);
    auto count = [&](int32_t id) {
        return std::count_if(listener.seen.begin(), listener.seen.end(),
                             [&](const Listener::Seen& seen) { return seen.id == id; });
    };

    CfText inName("Input port");
    CfText outName("Output port");
    PortRef in = 0, out = 0;
    ASSERT_EQ(s.InputPortCreate(client(), inName, &ignoreRead, nullptr, &in), kNoErr);
    ASSERT_EQ(s.OutputPortCreate(client(), outName, &out), kNoErr);
    ASSERT_EQ(s.PortDispose(in), kNoErr);
    ASSERT_EQ(s.PortDispose(out), kNoErr);
    // An endpoint's notifications come after any the ports could have given.
    EndpointRef marker = 0;
    CfText markerName("Marker");
    ASSERT_EQ(s.SourceCreate(client(), markerName, &marker), kNoErr);
    ASSERT_TRUE(pumpUntil([&] { return listener.saw(kMsgObjectAdded); }));
    ASSERT_EQ(s.EndpointDispose(marker), kNoErr);
    ASSERT_TRUE(pumpUntil([&] { return listener.saw(kMsgObjectRemoved); }));
    EXPECT_EQ(count(kMsgObjectAdded), 1);
    EXPECT_EQ(count(kMsgObjectRemoved), 1);
    EXPECT_EQ(s.ClientDispose(listening), kNoErr);
}

// ---- receiving and sending ---------------------------------------------------------------

TEST_P(MidiServicesContract, ReceivedPacketsReachConnectedPortsOnTheReceiveThreadUnmerged)
{
    MidiServices& s = services();
    CfText name("loop");
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    int connTag = 0;
    EndpointRef source = 0;
    PortRef port = 0;
    ASSERT_EQ(s.SourceCreate(client(), name, &source), kNoErr);
    ASSERT_EQ(s.InputPortCreate(client(), name, &Reader::readProc, &reader, &port), kNoErr);
    ASSERT_EQ(s.PortConnectSource(port, source, &connTag), kNoErr);

    ListBuffer list;
    list.add({0xF0, 0x7D, 0x01, 0xF7});
    list.add({0x90, 0x3C, 0x7F});
    list.add({0x90, 0x3C, 0x00});
    ASSERT_EQ(s.Received(source, list.list()), kNoErr);
    const std::vector<Arrival> got = reader.waitFor(3);
    std::vector<Bytes> bytes;
    for (const Arrival& a : got) {
        bytes.push_back(a.bytes);
        EXPECT_EQ(a.connRefCon, &connTag);
        EXPECT_EQ(a.readRefCon, &reader);
        EXPECT_NE(a.thread, std::this_thread::get_id());
        EXPECT_NE(a.stamp, 0u);
    }
    EXPECT_EQ(bytes, (std::vector<Bytes>{{0xF0, 0x7D, 0x01, 0xF7}, {0x90, 0x3C, 0x7F}, {0x90, 0x3C, 0x00}}));

    // A peer's source reaches the port the same way.
    const EndpointRef peerSource = peer().addSource("Keyboard");
    ASSERT_NE(peerSource, 0u);
    int peerTag = 0;
    ASSERT_EQ(s.PortConnectSource(port, peerSource, &peerTag), kNoErr);
    ASSERT_TRUE(peer().sendFrom(peerSource, {0xB0, 0x07, 0x64}));
    const std::vector<Arrival> more = reader.waitFor(4);
    ASSERT_EQ(more.size(), 4u);
    EXPECT_EQ(more[3].bytes, (Bytes{0xB0, 0x07, 0x64}));
    EXPECT_EQ(more[3].connRefCon, &peerTag);

    // Connecting again replaces the reference; the source is still read once.
    int againTag = 0;
    ASSERT_EQ(s.PortConnectSource(port, peerSource, &againTag), kNoErr);
    ASSERT_TRUE(peer().sendFrom(peerSource, {0xB0, 0x07, 0x65}));
    ASSERT_TRUE(peer().sendFrom(peerSource, {0xB0, 0x07, 0x66}));
    const std::vector<Arrival> last = reader.waitFor(6);
    ASSERT_EQ(last.size(), 6u);
    EXPECT_EQ(last[4].bytes, (Bytes{0xB0, 0x07, 0x65}));
    EXPECT_EQ(last[5].bytes, (Bytes{0xB0, 0x07, 0x66}));
    EXPECT_EQ(last[4].connRefCon, &againTag);
}

TEST_P(MidiServicesContract, SentPacketsReachOwnAndPeerDestinationsInOrder)
{
    MidiServices& s = services();
    CfText name("send");
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    EndpointRef destination = 0;
    PortRef out = 0;
    ASSERT_EQ(s.DestinationCreate(client(), name, &Reader::readProc, &reader, &destination), kNoErr);
    ASSERT_EQ(s.OutputPortCreate(client(), name, &out), kNoErr);
    ListBuffer list;
    list.add({0xC0, 0x05});
    list.add({0xF8});
    list.add({0x80, 0x40, 0x00});
    ASSERT_EQ(s.Send(out, destination, list.list()), kNoErr);
    const std::vector<Arrival> got = reader.waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, (Bytes{0xC0, 0x05}));
    EXPECT_EQ(got[1].bytes, (Bytes{0xF8}));
    EXPECT_EQ(got[2].bytes, (Bytes{0x80, 0x40, 0x00}));
    EXPECT_EQ(got[0].connRefCon, nullptr);
    EXPECT_EQ(got[0].readRefCon, &reader);

    const EndpointRef peerDest = peer().addDestination("Synth");
    ASSERT_NE(peerDest, 0u);
    ASSERT_EQ(s.Send(out, peerDest, list.list()), kNoErr);
    EXPECT_EQ(peer().waitCaptured(peerDest, 3, kEventually),
              (std::vector<Bytes>{{0xC0, 0x05}, {0xF8}, {0x80, 0x40, 0x00}}));
}

TEST_P(MidiServicesContract, AFutureStampIsDeliveredAtItsTimeWithoutHoldingBackLaterPackets)
{
    MidiServices& s = services();
    CfText name("future");
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    EndpointRef destination = 0;
    PortRef out = 0;
    ASSERT_EQ(s.DestinationCreate(client(), name, &Reader::readProc, &reader, &destination), kNoErr);
    ASSERT_EQ(s.OutputPortCreate(client(), name, &out), kNoErr);

    const uint64_t delay = NanosToHostTime(50000000);  // 50 ms
    const HostTime due = s.HostTimeNow() + delay;
    ListBuffer later;
    later.add({0x90, 0x01, 0x01}, due);
    ASSERT_EQ(s.Send(out, destination, later.list()), kNoErr);
    ListBuffer now;
    now.add({0x90, 0x02, 0x02});
    ASSERT_EQ(s.Send(out, destination, now.list()), kNoErr);

    std::vector<Arrival> got = reader.waitFor(1);
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (Bytes{0x90, 0x02, 0x02}));
    if (peer().hasFakeClock()) {
        EXPECT_EQ(reader.count(), 1u);
        peer().advanceClock(delay);
    }
    got = reader.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bytes, (Bytes{0x90, 0x01, 0x01}));
    // A sequencer may stamp what it delivers at receipt: later than asked, never earlier.
    EXPECT_GE(got[1].stamp, due);
    EXPECT_GE(got[1].arrivedAt, due);
}

TEST_P(MidiServicesContract, PacketsStampedInTheFutureArriveInTheOrderOfTheirStamps)
{
    MidiServices& s = services();
    CfText name("order");
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    EndpointRef destination = 0;
    PortRef out = 0;
    ASSERT_EQ(s.DestinationCreate(client(), name, &Reader::readProc, &reader, &destination), kNoErr);
    ASSERT_EQ(s.OutputPortCreate(client(), name, &out), kNoErr);
    const uint64_t ms = NanosToHostTime(1000000);
    const HostTime t0 = s.HostTimeNow();
    const int order[] = {30, 10, 20};
    for (int delay : order) {
        ListBuffer list;
        list.add({0x90, static_cast<uint8_t>(delay), 0x40}, t0 + static_cast<uint64_t>(delay) * ms);
        ASSERT_EQ(s.Send(out, destination, list.list()), kNoErr);
    }
    if (peer().hasFakeClock())
        peer().advanceClock(30 * ms);
    EXPECT_EQ(reader.bytes(3), (std::vector<Bytes>{{0x90, 10, 0x40}, {0x90, 20, 0x40}, {0x90, 30, 0x40}}));
}

TEST_P(MidiServicesContract, FlushedPacketsAreNeverDelivered)
{
    MidiServices& s = services();
    CfText name("flush");
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    EndpointRef destination = 0;
    PortRef out = 0;
    ASSERT_EQ(s.DestinationCreate(client(), name, &Reader::readProc, &reader, &destination), kNoErr);
    ASSERT_EQ(s.OutputPortCreate(client(), name, &out), kNoErr);
    const uint64_t delay = NanosToHostTime(60000000000ull);  // a minute
    ListBuffer later;
    later.add({0x90, 0x01, 0x01}, s.HostTimeNow() + delay);
    ASSERT_EQ(s.Send(out, destination, later.list()), kNoErr);
    EXPECT_EQ(s.FlushOutput(destination), kNoErr);
    if (peer().hasFakeClock())
        peer().advanceClock(delay);
    ListBuffer now;
    now.add({0x90, 0x02, 0x02});
    ASSERT_EQ(s.Send(out, destination, now.list()), kNoErr);
    EXPECT_EQ(reader.bytes(1), (std::vector<Bytes>{{0x90, 0x02, 0x02}}));
    EXPECT_EQ(s.FlushOutput(0), kNoErr);
}

TEST_P(MidiServicesContract, SendsAndReceivedCallsFromManyThreadsAllArriveInEachThreadsOrder)
{
    MidiServices& s = services();
    CfText name("threads");
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    EndpointRef destination = 0, source = 0;
    PortRef out = 0, in = 0;
    ASSERT_EQ(s.DestinationCreate(client(), name, &Reader::readProc, &reader, &destination), kNoErr);
    ASSERT_EQ(s.SourceCreate(client(), name, &source), kNoErr);
    ASSERT_EQ(s.OutputPortCreate(client(), name, &out), kNoErr);
    ASSERT_EQ(s.InputPortCreate(client(), name, &Reader::readProc, &reader, &in), kNoErr);
    ASSERT_EQ(s.PortConnectSource(in, source, nullptr), kNoErr);

    constexpr int kThreads = 4;
    constexpr int kEach = 400;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                ListBuffer list;
                list.add({static_cast<uint8_t>(0x90 | t), static_cast<uint8_t>(i & 0x7F),
                          static_cast<uint8_t>(i >> 7)});
                const Status st = (t % 2 == 0) ? s.Send(out, destination, list.list())
                                               : s.Received(source, list.list());
                if (st != kNoErr)
                    ++failures;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    const std::vector<Arrival> got = reader.waitFor(kThreads * kEach);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kEach));
    int next[kThreads] = {};
    for (const Arrival& a : got) {
        ASSERT_EQ(a.bytes.size(), 3u);
        const int t = a.bytes[0] & 0x0F;
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(a.bytes[1] | (a.bytes[2] << 7), next[t]) << "thread " << t;
        next[t] = (a.bytes[1] | (a.bytes[2] << 7)) + 1;
    }
}

// ---- removal while a read procedure runs ---------------------------------------------------

struct DisposeRow {
    const char* what;
    // Removes the connection or port under test; the witness port stays connected.
    std::function<Status(MidiServices&, PortRef port, EndpointRef source)> remove;
};

TEST_P(MidiServicesContract, RemovalWaitsForTheReadProcedureInFlightAndNoneRunsAfter)
{
    const DisposeRow rows[] = {
        {"PortDisconnectSource", [](MidiServices& s, PortRef p, EndpointRef src) { return s.PortDisconnectSource(p, src); }},
        {"PortDispose", [](MidiServices& s, PortRef p, EndpointRef) { return s.PortDispose(p); }},
    };
    MidiServices& s = services();
    for (const DisposeRow& row : rows) {
        CfText name("dispose");
        Reader& reader = keepAlive(std::make_shared<Reader>(s));
        Reader& witness = keepAlive(std::make_shared<Reader>(s));
        EndpointRef source = 0;
        PortRef port = 0, witnessPort = 0;
        ASSERT_EQ(s.SourceCreate(client(), name, &source), kNoErr) << row.what;
        ASSERT_EQ(s.InputPortCreate(client(), name, &Reader::readProc, &reader, &port), kNoErr);
        ASSERT_EQ(s.InputPortCreate(client(), name, &Reader::readProc, &witness, &witnessPort), kNoErr);
        ASSERT_EQ(s.PortConnectSource(port, source, nullptr), kNoErr);
        ASSERT_EQ(s.PortConnectSource(witnessPort, source, nullptr), kNoErr);

        Latch entered, removerReturned;
        std::atomic<bool> returnedWhileRunning{false};
        std::atomic<bool> first{true};
        reader.hook = [&] {
            if (!first.exchange(false))
                return;
            entered.set();
            // The removal must not return while this call runs: give it every chance to.
            returnedWhileRunning = removerReturned.waitFor(200);
        };
        ListBuffer list;
        list.add({0x90, 0x40, 0x40});
        ASSERT_EQ(s.Received(source, list.list()), kNoErr);
        ASSERT_TRUE(entered.waitFor(kEventually)) << row.what;
        Status removed = kParamErr;
        std::thread remover([&] {
            removed = row.remove(s, port, source);
            removerReturned.set();
        });
        remover.join();
        EXPECT_EQ(removed, kNoErr) << row.what;
        EXPECT_FALSE(returnedWhileRunning) << row.what;

        // The witness sees the next packets; the removed port sees none of them.
        const std::size_t before = reader.count();
        ListBuffer after;
        after.add({0x90, 0x41, 0x41});
        after.add({0x90, 0x42, 0x42});
        ASSERT_EQ(s.Received(source, after.list()), kNoErr);
        EXPECT_EQ(witness.waitFor(3).size(), 3u) << row.what;
        EXPECT_EQ(reader.count(), before) << row.what;
        reader.hook = nullptr;
    }
}

TEST_P(MidiServicesContract, ARemovalFromInsideTheReadProcedureReturnsAtOnce)
{
    MidiServices& s = services();
    CfText name("self");
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    // A client of its own, so that disposing it waits for the read procedure's last steps.
    ClientRef owner = 0;
    ASSERT_EQ(s.ClientCreate(name, nullptr, nullptr, &owner), kNoErr);
    EndpointRef source = 0;
    PortRef port = 0;
    ASSERT_EQ(s.SourceCreate(client(), name, &source), kNoErr);
    ASSERT_EQ(s.InputPortCreate(owner, name, &Reader::readProc, &reader, &port), kNoErr);
    ASSERT_EQ(s.PortConnectSource(port, source, nullptr), kNoErr);
    Latch done;
    std::atomic<Status> disconnected{kParamErr}, disposed{kParamErr};
    reader.hook = [&] {
        disconnected = s.PortDisconnectSource(port, source);
        disposed = s.PortDispose(port);
        done.set();
    };
    ListBuffer list;
    list.add({0xFE});
    ASSERT_EQ(s.Received(source, list.list()), kNoErr);
    ASSERT_TRUE(done.waitFor(kEventually));
    EXPECT_EQ(disconnected.load(), kNoErr);
    EXPECT_EQ(disposed.load(), kNoErr);
    EXPECT_EQ(s.ClientDispose(owner), kNoErr);
}

TEST_P(MidiServicesContract, DisposingAClientRemovesItsEndpointsAndStopsItsReadProcedures)
{
    MidiServices& s = services();
    CfText name("owner");
    ClientRef owner = 0;
    ASSERT_EQ(s.ClientCreate(name, nullptr, nullptr, &owner), kNoErr);
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    EndpointRef ownSource = 0, ownDest = 0;
    PortRef in = 0;
    const std::size_t sources = s.GetNumberOfSources();
    ASSERT_EQ(s.SourceCreate(owner, name, &ownSource), kNoErr);
    ASSERT_EQ(s.DestinationCreate(owner, name, &Reader::readProc, &reader, &ownDest), kNoErr);
    ASSERT_EQ(s.InputPortCreate(owner, name, &Reader::readProc, &reader, &in), kNoErr);

    EndpointRef feed = 0;
    ASSERT_EQ(s.SourceCreate(client(), name, &feed), kNoErr);
    ASSERT_EQ(s.PortConnectSource(in, feed, nullptr), kNoErr);
    ASSERT_EQ(s.ClientDispose(owner), kNoErr);
    EXPECT_EQ(s.GetNumberOfSources(), sources + 1);
    EXPECT_EQ(s.PortDispose(in), kObjectNotFound);
    EXPECT_EQ(s.EndpointDispose(ownSource), kObjectNotFound);

    Reader& witness = keepAlive(std::make_shared<Reader>(s));
    PortRef witnessPort = 0;
    ASSERT_EQ(s.InputPortCreate(client(), name, &Reader::readProc, &witness, &witnessPort), kNoErr);
    ASSERT_EQ(s.PortConnectSource(witnessPort, feed, nullptr), kNoErr);
    ListBuffer list;
    list.add({0x90, 0x10, 0x10});
    ASSERT_EQ(s.Received(feed, list.list()), kNoErr);
    EXPECT_EQ(witness.waitFor(1).size(), 1u);
    EXPECT_EQ(reader.count(), 0u);
}

namespace {

// A port's read procedure that counts calls made after its dispose returned.
struct Probe {
    std::atomic<bool> disposed{false};
    std::atomic<int> late{0};
    std::atomic<int> calls{0};
    static void readProc(const PacketList*, void* refCon, void*)
    {
        auto* p = static_cast<Probe*>(refCon);
        ++p->calls;
        if (p->disposed.load(std::memory_order_acquire))
            ++p->late;
    }
};

}  // namespace

TEST_P(MidiServicesContract, SetupChangesDuringTrafficNeverDeliverToARemovedPort)
{
    MidiServices& s = services();
    CfText name("stress");
    const ClientRef c = client();
    EndpointRef source = 0;
    ASSERT_EQ(s.SourceCreate(c, name, &source), kNoErr);
    constexpr int kCycles = 400;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::shared_ptr<Probe>> probes;
    for (int i = 0; i < 2 * kCycles; ++i)
        probes.push_back(std::make_shared<Probe>());
    keepAlive(std::make_shared<std::vector<std::shared_ptr<Probe>>>(probes));
    Probe& witness = keepAlive(std::make_shared<Probe>());
    PortRef witnessPort = 0;
    ASSERT_EQ(s.InputPortCreate(c, name, &Probe::readProc, &witness, &witnessPort), kNoErr);
    ASSERT_EQ(s.PortConnectSource(witnessPort, source, nullptr), kNoErr);

    std::thread traffic([&] {
        ListBuffer list;
        list.add({0x90, 0x3C, 0x40});
        // At least one send, however quickly the other threads finish.
        do {
            if (s.Received(source, list.list()) != kNoErr)
                ++failures;
        } while (!stop.load());
    });
    // Ports come and go on the source that carries the traffic.
    std::thread ports([&] {
        for (int i = 0; i < kCycles; ++i) {
            Probe& probe = *probes[static_cast<std::size_t>(i)];
            PortRef port = 0;
            if (s.InputPortCreate(c, name, &Probe::readProc, &probe, &port) != kNoErr ||
                s.PortConnectSource(port, source, nullptr) != kNoErr) {
                ++failures;
                continue;
            }
            const Status st = (i % 2 == 0) ? s.PortDispose(port) : s.PortDisconnectSource(port, source);
            probe.disposed.store(true, std::memory_order_release);
            if (st != kNoErr)
                ++failures;
        }
    });
    // Sources come and go under a port that stays.
    std::thread endpoints([&] {
        for (int i = 0; i < kCycles; ++i) {
            Probe& probe = *probes[static_cast<std::size_t>(kCycles + i)];
            EndpointRef ep = 0;
            PortRef port = 0;
            ListBuffer list;
            list.add({0xB0, 0x01, static_cast<uint8_t>(i & 0x7F)});
            if (s.SourceCreate(c, name, &ep) != kNoErr ||
                s.InputPortCreate(c, name, &Probe::readProc, &probe, &port) != kNoErr ||
                s.PortConnectSource(port, ep, nullptr) != kNoErr || s.Received(ep, list.list()) != kNoErr) {
                ++failures;
                continue;
            }
            if (s.EndpointDispose(ep) != kNoErr)
                ++failures;
            if (s.PortDispose(port) != kNoErr)
                ++failures;
            probe.disposed.store(true, std::memory_order_release);
        }
    });
    ports.join();
    endpoints.join();
    stop = true;
    traffic.join();
    EXPECT_EQ(failures.load(), 0);
    int late = 0;
    for (const auto& p : probes)
        late += p->late.load();
    EXPECT_EQ(late, 0);
    // The traffic did flow; delivery may still be on its way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventually);
    while (witness.calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(witness.calls.load(), 0);
}

// ---- sysex requests ------------------------------------------------------------------------

namespace {

struct SysexWatch {
    Latch completed;
    std::atomic<bool> flagSetAtCompletion{false};
    std::atomic<int> calls{0};
    std::thread::id thread;

    static void completion(SysexSendRequest* r)
    {
        auto* w = static_cast<SysexWatch*>(r->completionRefCon);
        w->flagSetAtCompletion = r->complete.load(std::memory_order_acquire);
        w->thread = std::this_thread::get_id();
        ++w->calls;
        w->completed.set();
    }
};

}  // namespace

TEST_P(MidiServicesContract, ASysexRequestIsSentWholeAndCompletedAfterItsFlagIsSet)
{
    MidiServices& s = services();
    CfText name("sysex");
    Reader& reader = keepAlive(std::make_shared<Reader>(s));
    EndpointRef destination = 0;
    ASSERT_EQ(s.DestinationCreate(client(), name, &Reader::readProc, &reader, &destination), kNoErr);
    Bytes sysex(700);
    sysex.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < sysex.size(); ++i)
        sysex[i] = static_cast<uint8_t>(i & 0x7F);
    sysex.back() = 0xF7;

    SysexWatch watch;
    SysexSendRequest request;
    request.destination = destination;
    request.data = sysex.data();
    request.bytesToSend = static_cast<uint32_t>(sysex.size());
    request.completionProc = &SysexWatch::completion;
    request.completionRefCon = &watch;
    ASSERT_EQ(s.SendSysex(&request), kNoErr);
    ASSERT_TRUE(watch.completed.waitFor(kEventually));
    EXPECT_TRUE(watch.flagSetAtCompletion);
    EXPECT_TRUE(request.complete.load());
    EXPECT_NE(watch.thread, std::this_thread::get_id());
    EXPECT_EQ(watch.calls.load(), 1);

    Bytes joined;
    std::size_t packets = 0;
    while (joined.size() < sysex.size()) {
        const std::vector<Arrival> got = reader.waitFor(packets + 1);
        if (got.size() <= packets)
            break;
        joined.insert(joined.end(), got[packets].bytes.begin(), got[packets].bytes.end());
        ++packets;
    }
    EXPECT_EQ(joined, sysex);

    // A refused request sends nothing and never completes.
    SysexWatch refused;
    SysexSendRequest bad;
    bad.destination = 0;
    bad.data = sysex.data();
    bad.bytesToSend = 4;
    bad.completionProc = &SysexWatch::completion;
    bad.completionRefCon = &refused;
    EXPECT_EQ(s.SendSysex(&bad), kUnknownEndpoint);
    bad.destination = destination;
    bad.bytesToSend = 0;
    EXPECT_EQ(s.SendSysex(&bad), kParamErr);
    EXPECT_EQ(refused.calls.load(), 0);
}

// ---- clock ---------------------------------------------------------------------------------

TEST_P(MidiServicesContract, HostTimeIsMonotonicNanoseconds)
{
    MidiServices& s = services();
    const HostTime a = s.HostTimeNow();
    const HostTime b = s.HostTimeNow();
    EXPECT_NE(a, 0u);
    EXPECT_GE(b, a);
    EXPECT_EQ(NanosToHostTime(320000), 320000u);
    EXPECT_EQ(HostTimeToNanos(NanosToHostTime(12345)), 12345u);
}

}  // namespace Test
}  // namespace Tr
