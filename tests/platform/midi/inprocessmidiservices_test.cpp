#include "platform/midi/inprocess/inprocessmidiservices.h"

#include "platform/mainloop/mainloop.h"
#include "tests/support/midiservicescontract.h"
#include "tests/support/testlatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

namespace Tr {
namespace midisys {
namespace {

using Test::kEventually;
using Bytes = std::vector<uint8_t>;
using Sim = InProcessMidiServices;

// ---- the contract, on the real clock and on the fake one -----------------------------------

class InProcessPeer : public Test::MidiServicesPeer {
public:
    explicit InProcessPeer(bool fakeClock) : fakeClock_(fakeClock)
    {
        if (fakeClock)
            sim_.useFakeClock();
        app_ = sim_.addApp("Contract peer");
    }
    MidiServices& services() override { return sim_; }
    EndpointRef addSource(const std::string& name) override { return sim_.appCreateSource(app_, name); }
    EndpointRef addDestination(const std::string& name) override
    {
        return sim_.appCreateDestination(app_, name);
    }
    bool removeEndpoint(EndpointRef endpoint) override { return sim_.removeEndpoint(endpoint) == kNoErr; }
    bool sendFrom(EndpointRef source, const Bytes& bytes) override
    {
        return sim_.inject(source, bytes) == kNoErr;
    }
    std::vector<Bytes> waitCaptured(EndpointRef destination, std::size_t count, int timeoutMs) override
    {
        sim_.waitForCaptured(destination, count, timeoutMs);
        std::vector<Bytes> out;
        for (const Sim::CapturedPacket& p : sim_.captured(destination))
            out.push_back(p.bytes);
        return out;
    }
    bool hasFakeClock() override { return fakeClock_; }
    void advanceClock(uint64_t nanos) override { sim_.advance(nanos); }
    bool failNextClientCreate(Status status) override
    {
        sim_.failNext(Sim::Call::ClientCreate, status);
        return true;
    }

private:
    Sim sim_;
    bool fakeClock_;
    ObjectRef app_ = 0;
};

std::unique_ptr<Test::MidiServicesPeer> makeRealClockPeer(std::string&)
{
    return std::make_unique<InProcessPeer>(false);
}

std::unique_ptr<Test::MidiServicesPeer> makeFakeClockPeer(std::string&)
{
    return std::make_unique<InProcessPeer>(true);
}

using Test::MidiServicesContract;

INSTANTIATE_TEST_SUITE_P(InProcess, MidiServicesContract,
                         ::testing::Values(Test::MidiServicesContractParam{"InProcess", &makeRealClockPeer},
                                           Test::MidiServicesContractParam{"InProcessFakeClock",
                                                                           &makeFakeClockPeer}),
                         Test::MidiServicesContractName());

// ---- helpers --------------------------------------------------------------------------------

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

std::string stringProperty(MidiServices& s, ObjectRef object, Property p)
{
    cf::StringRef str = nullptr;
    if (s.ObjectGetStringProperty(object, p, &str) != kNoErr)
        return "<missing>";
    char buf[256];
    const bool ok = cf::StringGetCString(str, buf, sizeof buf, cf::Encoding::UTF8);
    cf::Release(str);
    return ok ? buf : "<no text>";
}

std::vector<Bytes> bytesOf(const std::vector<Sim::CapturedPacket>& packets)
{
    std::vector<Bytes> out;
    for (const Sim::CapturedPacket& p : packets)
        out.push_back(p.bytes);
    return out;
}

// Counts packets handed to a read procedure; can be told to throw.
struct Counter {
    std::atomic<int> packets{0};
    std::atomic<bool> throwNext{false};
    static void readProc(const PacketList* list, void* refCon, void*)
    {
        auto* c = static_cast<Counter*>(refCon);
        c->packets += static_cast<int>(list->numPackets);
        if (c->throwNext.exchange(false))
            throw std::runtime_error("read procedure failure");
    }
};

struct Notes {
    std::vector<int32_t> ids;
    static void proc(const Notification* n, void* refCon) { static_cast<Notes*>(refCon)->ids.push_back(n->messageID); }
    int count(int32_t id) const { return static_cast<int>(std::count(ids.begin(), ids.end(), id)); }
};

class InProcessMidiServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::pump();
        ASSERT_EQ(sim.ClientCreate(name, nullptr, nullptr, &client), kNoErr);
    }

    Sim::DeviceSpec interfaceSpec()
    {
        Sim::DeviceSpec d;
        d.name = "Acme Box";
        d.model = "Interface";
        d.manufacturer = "Acme";
        d.uniqueID = 0x0000BEEF;
        Sim::EntitySpec e1;
        e1.name = "Port 1";
        e1.uniqueID = 0x12;
        e1.sources = {{"Port 1", 101}};
        e1.destinations = {{"Port 1", 102}};
        Sim::EntitySpec e2;
        e2.name = "Port 2";
        e2.uniqueID = -1;
        e2.sources = {{"Port 2", 201}};
        d.entities = {e1, e2};
        return d;
    }

    Sim sim;
    CfText name{"test"};
    ClientRef client = 0;
};

// ---- devices and applications ---------------------------------------------------------------

TEST_F(InProcessMidiServicesTest, APluggedDeviceIsListedWithEntityDeviceAndInheritedProperties)
{
    Notes notes;
    ClientRef listening = 0;
    ASSERT_EQ(sim.ClientCreate(name, &Notes::proc, &notes, &listening), kNoErr);
    const Sim::AddedDevice dev = sim.addDevice(interfaceSpec());
    ASSERT_EQ(dev.sources.size(), 2u);
    ASSERT_EQ(dev.destinations.size(), 1u);
    EXPECT_EQ(sim.GetNumberOfSources(), 2u);
    EXPECT_EQ(sim.GetSource(0), dev.sources[0]);
    EXPECT_EQ(sim.GetSource(1), dev.sources[1]);
    EXPECT_EQ(sim.GetDestination(0), dev.destinations[0]);

    EntityRef entity = 0;
    DeviceRef device = 0;
    ASSERT_EQ(sim.EndpointGetEntity(dev.destinations[0], &entity), kNoErr);
    EXPECT_EQ(entity, dev.entities[0]);
    ASSERT_EQ(sim.EntityGetDevice(entity, &device), kNoErr);
    EXPECT_EQ(device, dev.device);
    int32_t id = 0;
    EXPECT_EQ(sim.ObjectGetIntegerProperty(entity, Property::UniqueID, &id), kNoErr);
    EXPECT_EQ(id, 0x12);
    EXPECT_EQ(sim.ObjectGetIntegerProperty(dev.entities[1], Property::UniqueID, &id), kNoErr);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(sim.ObjectGetIntegerProperty(device, Property::UniqueID, &id), kNoErr);
    EXPECT_EQ(id, 0xBEEF);

    struct Row {
        ObjectRef object;
        Property property;
        const char* expected;
    };
    const Row rows[] = {
        {dev.destinations[0], Property::Name, "Port 1"},
        {dev.destinations[0], Property::Model, "Interface"},
        {dev.destinations[0], Property::Manufacturer, "Acme"},
        {dev.entities[1], Property::Model, "Interface"},
        {dev.device, Property::Name, "Acme Box"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(stringProperty(sim, row.object, row.property), row.expected)
            << row.object << " property " << static_cast<int>(row.property);
    // The endpoint's own value wins over the device's.
    CfText own("Own maker");
    ASSERT_EQ(sim.ObjectSetStringProperty(dev.sources[0], Property::Manufacturer, own), kNoErr);
    EXPECT_EQ(stringProperty(sim, dev.sources[0], Property::Manufacturer), "Own maker");
    EXPECT_EQ(stringProperty(sim, dev.sources[1], Property::Manufacturer), "Acme");

    ASSERT_TRUE(MainLoop::runUntil([&] { return notes.count(kMsgObjectAdded) == 3; }, kEventually));
    EXPECT_EQ(sim.ClientDispose(listening), kNoErr);
}

TEST_F(InProcessMidiServicesTest, AnUnpluggedDeviceLeavesOnlyStaleReferences)
{
    Notes notes;
    ClientRef listening = 0;
    ASSERT_EQ(sim.ClientCreate(name, &Notes::proc, &notes, &listening), kNoErr);
    const Sim::AddedDevice dev = sim.addDevice(interfaceSpec());
    Counter counter;
    PortRef in = 0;
    ASSERT_EQ(sim.InputPortCreate(client, name, &Counter::readProc, &counter, &in), kNoErr);
    ASSERT_EQ(sim.PortConnectSource(in, dev.sources[0], nullptr), kNoErr);
    ASSERT_EQ(sim.removeDevice(dev.device), kNoErr);
    EXPECT_EQ(sim.GetNumberOfSources(), 0u);
    EXPECT_EQ(sim.GetNumberOfDestinations(), 0u);
    EXPECT_EQ(sim.inject(dev.sources[0], {0x90, 1, 1}), kObjectNotFound);
    EntityRef entity = 5;
    EXPECT_EQ(sim.EndpointGetEntity(dev.sources[0], &entity), kObjectNotFound);
    EXPECT_EQ(sim.EntityGetDevice(dev.entities[0], &entity), kObjectNotFound);
    EXPECT_EQ(sim.removeDevice(dev.device), kObjectNotFound);
    EXPECT_EQ(sim.PortDisconnectSource(in, dev.sources[0]), kObjectNotFound);
    ASSERT_TRUE(MainLoop::runUntil([&] { return notes.count(kMsgObjectRemoved) == 3; }, kEventually));

    // Plugged back: new endpoints, reachable again.
    const Sim::AddedDevice again = sim.addDevice(interfaceSpec());
    EXPECT_NE(again.sources[0], dev.sources[0]);
    ASSERT_EQ(sim.PortConnectSource(in, again.sources[0], nullptr), kNoErr);
    ASSERT_EQ(sim.inject(again.sources[0], {0x90, 1, 1}), kNoErr);
    ASSERT_TRUE(sim.waitIdle(kEventually));
    EXPECT_EQ(counter.packets.load(), 1);
    EXPECT_EQ(sim.ClientDispose(listening), kNoErr);
}

TEST_F(InProcessMidiServicesTest, RenamingAnEndpointIsSeenAndNotified)
{
    Notes notes;
    ClientRef listening = 0;
    ASSERT_EQ(sim.ClientCreate(name, &Notes::proc, &notes, &listening), kNoErr);
    const Sim::AddedDevice dev = sim.addDevice(interfaceSpec());
    ASSERT_EQ(sim.renameEndpoint(dev.sources[1], "Port 2 renamed"), kNoErr);
    EXPECT_EQ(stringProperty(sim, dev.sources[1], Property::Name), "Port 2 renamed");
    ASSERT_TRUE(MainLoop::runUntil([&] { return notes.count(kMsgPropertyChanged) == 1; }, kEventually));
    EXPECT_EQ(sim.ClientDispose(listening), kNoErr);
}

TEST_F(InProcessMidiServicesTest, AnotherApplicationReadsOwnSourcesAndWritesOwnDestinations)
{
    const ObjectRef app = sim.addApp("Sequencer");
    EndpointRef source = 0, destination = 0;
    Counter counter;
    CfText from("From Me"), to("To Me");
    ASSERT_EQ(sim.SourceCreate(client, from, &source), kNoErr);
    ASSERT_EQ(sim.DestinationCreate(client, to, &Counter::readProc, &counter, &destination), kNoErr);
    ASSERT_EQ(sim.appSubscribe(app, source), kNoErr);
    alignas(8) uint8_t buf[272];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t note[] = {0x90, 0x3C, 0x40};
    PacketListAdd(list, sizeof buf, PacketListInit(list), 0, 3, note);
    ASSERT_EQ(sim.Received(source, list), kNoErr);
    ASSERT_EQ(sim.appSendTo(app, destination, {0xC0, 0x01}), kNoErr);
    ASSERT_TRUE(sim.waitIdle(kEventually));
    const std::vector<Sim::CapturedPacket> got = sim.appReceived(app);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(got[0].source, source);
    EXPECT_EQ(counter.packets.load(), 1);

    const EndpointRef appOut = sim.appCreateSource(app, "Seq Out");
    ASSERT_NE(appOut, 0u);
    EXPECT_EQ(sim.GetNumberOfSources(), 2u);
    ASSERT_EQ(sim.removeApp(app), kNoErr);
    EXPECT_EQ(sim.GetNumberOfSources(), 1u);
    EXPECT_EQ(sim.appSendTo(app, destination, {0xF8}), kObjectNotFound);
    EXPECT_EQ(sim.removeEndpoint(source), kUnknownEndpoint);  // own endpoints go by EndpointDispose
}

// ---- the fake clock ------------------------------------------------------------------------

TEST_F(InProcessMidiServicesTest, OnTheFakeClockStampsAreExactAndDeliveryWaitsForTheirTime)
{
    sim.useFakeClock(5000000000u);
    const Sim::AddedDevice dev = sim.addDevice(interfaceSpec());
    PortRef out = 0;
    ASSERT_EQ(sim.OutputPortCreate(client, name, &out), kNoErr);
    const HostTime t0 = sim.HostTimeNow();
    EXPECT_EQ(t0, 5000000000u);
    alignas(8) uint8_t buf[512];
    auto* list = reinterpret_cast<PacketList*>(buf);
    Packet* p = PacketListInit(list);
    const uint8_t ten[10] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7};
    p = PacketListAdd(list, sizeof buf, p, t0, sizeof ten, ten);
    p = PacketListAdd(list, sizeof buf, p, t0 + 3200000, sizeof ten, ten);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(sim.Send(out, dev.destinations[0], list), kNoErr);
    ASSERT_TRUE(sim.waitForCaptured(dev.destinations[0], 1, kEventually));
    ASSERT_TRUE(sim.waitIdle(kEventually));
    EXPECT_EQ(sim.captured(dev.destinations[0]).size(), 1u);
    sim.advance(3199999);
    ASSERT_TRUE(sim.waitIdle(kEventually));
    EXPECT_EQ(sim.captured(dev.destinations[0]).size(), 1u);
    sim.advance(1);
    ASSERT_TRUE(sim.waitForCaptured(dev.destinations[0], 2, kEventually));
    const std::vector<Sim::CapturedPacket> got = sim.captured(dev.destinations[0]);
    EXPECT_EQ(got[0].timeStamp, t0);
    EXPECT_EQ(got[1].timeStamp, t0 + 3200000);
    EXPECT_EQ(got[1].deliveredAt, t0 + 3200000);
    sim.clearCaptured(dev.destinations[0]);
    EXPECT_TRUE(sim.captured(dev.destinations[0]).empty());
}

TEST_F(InProcessMidiServicesTest, FlushingASourceDropsOnlyWhatComesFromIt)
{
    sim.useFakeClock();
    Counter counter;
    EndpointRef a = 0, b = 0;
    PortRef in = 0;
    ASSERT_EQ(sim.SourceCreate(client, name, &a), kNoErr);
    ASSERT_EQ(sim.SourceCreate(client, name, &b), kNoErr);
    ASSERT_EQ(sim.InputPortCreate(client, name, &Counter::readProc, &counter, &in), kNoErr);
    ASSERT_EQ(sim.PortConnectSource(in, a, nullptr), kNoErr);
    ASSERT_EQ(sim.PortConnectSource(in, b, nullptr), kNoErr);
    alignas(8) uint8_t buf[272];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t note[] = {0x90, 0x3C, 0x40};
    PacketListAdd(list, sizeof buf, PacketListInit(list), sim.HostTimeNow() + 1000, 3, note);
    ASSERT_EQ(sim.Received(a, list), kNoErr);
    ASSERT_EQ(sim.Received(b, list), kNoErr);
    ASSERT_EQ(sim.FlushOutput(a), kNoErr);
    sim.advance(1000);
    ASSERT_TRUE(sim.waitIdle(kEventually));
    EXPECT_EQ(counter.packets.load(), 1);
}

// ---- injected failures ---------------------------------------------------------------------

TEST_F(InProcessMidiServicesTest, AnInjectedFailureFailsTheNextCallsOnlyAndChangesNothing)
{
    const Sim::AddedDevice dev = sim.addDevice(interfaceSpec());
    Counter counter;
    PortRef in = 0, out = 0;
    EndpointRef source = 0;
    ASSERT_EQ(sim.InputPortCreate(client, name, &Counter::readProc, &counter, &in), kNoErr);
    ASSERT_EQ(sim.OutputPortCreate(client, name, &out), kNoErr);
    ASSERT_EQ(sim.SourceCreate(client, name, &source), kNoErr);
    alignas(8) uint8_t buf[272];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t clock[] = {0xF8};
    PacketListAdd(list, sizeof buf, PacketListInit(list), 0, 1, clock);
    SysexSendRequest request;
    const uint8_t sysex[] = {0xF0, 0x01, 0xF7};
    request.destination = dev.destinations[0];
    request.data = sysex;
    request.bytesToSend = 3;
    ObjectRef made = 0;
    cf::StringRef text = nullptr;
    int32_t number = 0;

    struct Row {
        Sim::Call call;
        std::function<Status()> run;
    };
    const Row rows[] = {
        {Sim::Call::ClientCreate, [&] { return sim.ClientCreate(name, nullptr, nullptr, &made); }},
        {Sim::Call::InputPortCreate, [&] { return sim.InputPortCreate(client, name, &Counter::readProc, &counter, &made); }},
        {Sim::Call::OutputPortCreate, [&] { return sim.OutputPortCreate(client, name, &made); }},
        {Sim::Call::PortConnectSource, [&] { return sim.PortConnectSource(in, dev.sources[0], nullptr); }},
        {Sim::Call::Send, [&] { return sim.Send(out, dev.destinations[0], list); }},
        {Sim::Call::SendSysex, [&] { return sim.SendSysex(&request); }},
        {Sim::Call::SourceCreate, [&] { return sim.SourceCreate(client, name, &made); }},
        {Sim::Call::DestinationCreate, [&] { return sim.DestinationCreate(client, name, &Counter::readProc, &counter, &made); }},
        {Sim::Call::Received, [&] { return sim.Received(source, list); }},
        {Sim::Call::FlushOutput, [&] { return sim.FlushOutput(source); }},
        {Sim::Call::ObjectGetStringProperty, [&] {
             const Status st = sim.ObjectGetStringProperty(source, Property::Name, &text);
             cf::Release(text);
             text = nullptr;
             return st;
         }},
        {Sim::Call::ObjectGetIntegerProperty, [&] { return sim.ObjectGetIntegerProperty(source, Property::UniqueID, &number); }},
    };
    for (const Row& row : rows) {
        const std::size_t sources = sim.GetNumberOfSources();
        const std::size_t destinations = sim.GetNumberOfDestinations();
        sim.failNext(row.call, kMessageSendErr, 2);
        made = 77;
        EXPECT_EQ(row.run(), kMessageSendErr) << static_cast<int>(row.call);
        EXPECT_EQ(row.run(), kMessageSendErr) << static_cast<int>(row.call);
        EXPECT_EQ(sim.GetNumberOfSources(), sources) << static_cast<int>(row.call);
        EXPECT_EQ(sim.GetNumberOfDestinations(), destinations) << static_cast<int>(row.call);
        EXPECT_EQ(row.run(), kNoErr) << static_cast<int>(row.call);
    }
    ASSERT_TRUE(sim.waitIdle(kEventually));
    // Send and SendSysex went out once each.
    EXPECT_EQ(bytesOf(sim.captured(dev.destinations[0])), (std::vector<Bytes>{{0xF8}, {0xF0, 0x01, 0xF7}}));

    // Always failing, as a computer without a MIDI system does, until cleared.
    sim.failNext(Sim::Call::ClientCreate, kServerStartErr, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sim.ClientCreate(name, nullptr, nullptr, &made), kServerStartErr);
    sim.clearFailures();
    EXPECT_EQ(sim.ClientCreate(name, nullptr, nullptr, &made), kNoErr);
}

TEST_F(InProcessMidiServicesTest, AnEndpointCanVanishBetweenCountAndGet)
{
    sim.addDevice(interfaceSpec());
    ASSERT_EQ(sim.GetNumberOfSources(), 2u);
    sim.failNext(Sim::Call::GetSource, kObjectNotFound);
    sim.failNext(Sim::Call::GetDestination, kObjectNotFound);
    EXPECT_EQ(sim.GetSource(0), 0u);
    EXPECT_EQ(sim.GetDestination(0), 0u);
    EXPECT_NE(sim.GetSource(0), 0u);
    EXPECT_NE(sim.GetDestination(0), 0u);
}

// ---- sysex completion control --------------------------------------------------------------

namespace {

struct Completion {
    std::atomic<int> calls{0};
    Test::Latch done;
    static void proc(SysexSendRequest* r)
    {
        auto* c = static_cast<Completion*>(r->completionRefCon);
        ++c->calls;
        c->done.set();
    }
};

}  // namespace

TEST_F(InProcessMidiServicesTest, AHeldSysexShowsTheFlagBeforeTheCompletionProcedure)
{
    const Sim::AddedDevice dev = sim.addDevice(interfaceSpec());
    sim.setSysexMode(Sim::SysexMode::Held);
    Bytes sysex(600, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    Completion completion;
    SysexSendRequest request;
    request.destination = dev.destinations[0];
    request.data = sysex.data();
    request.bytesToSend = static_cast<uint32_t>(sysex.size());
    request.completionProc = &Completion::proc;
    request.completionRefCon = &completion;
    ASSERT_EQ(sim.SendSysex(&request), kNoErr);
    ASSERT_TRUE(sim.waitIdle(kEventually));
    EXPECT_EQ(sim.heldSysexCount(), 1u);
    EXPECT_FALSE(request.complete.load());
    Bytes joined;
    for (const Bytes& b : bytesOf(sim.captured(dev.destinations[0])))
        joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(joined, sysex);

    ASSERT_TRUE(sim.completeHeldSysex(false));
    EXPECT_TRUE(request.complete.load());
    ASSERT_TRUE(sim.waitIdle(kEventually));
    EXPECT_EQ(completion.calls.load(), 0);
    ASSERT_TRUE(sim.completeHeldSysex(true));
    ASSERT_TRUE(completion.done.waitFor(kEventually));
    EXPECT_EQ(completion.calls.load(), 1);
    EXPECT_EQ(sim.heldSysexCount(), 0u);
    EXPECT_FALSE(sim.completeHeldSysex(true));
}

TEST_F(InProcessMidiServicesTest, ASysexRequestCompletesAfterItsDestinationIsUnplugged)
{
    const Sim::AddedDevice dev = sim.addDevice(interfaceSpec());
    // Held between its bytes and its completion while the device goes away.
    sim.setSysexMode(Sim::SysexMode::Held);
    const uint8_t sysex[] = {0xF0, 0x7E, 0x01, 0xF7};
    Completion first, second;
    SysexSendRequest a, b;
    for (auto* r : {&a, &b}) {
        r->destination = dev.destinations[0];
        r->data = sysex;
        r->bytesToSend = sizeof sysex;
        r->completionProc = &Completion::proc;
    }
    a.completionRefCon = &first;
    b.completionRefCon = &second;
    ASSERT_EQ(sim.SendSysex(&a), kNoErr);
    ASSERT_TRUE(sim.waitIdle(kEventually));
    ASSERT_EQ(sim.removeDevice(dev.device), kNoErr);
    EXPECT_EQ(sim.SendSysex(&b), kObjectNotFound);  // refused at once: never completes
    sim.setSysexMode(Sim::SysexMode::Immediate);
    ASSERT_TRUE(sim.completeHeldSysex(true));
    ASSERT_TRUE(first.done.waitFor(kEventually));
    EXPECT_TRUE(a.complete.load());
    ASSERT_TRUE(sim.waitIdle(kEventually));
    EXPECT_EQ(second.calls.load(), 0);
}

TEST(InProcessMidiServicesLifetime, DeletingWithWorkLeftDropsItWithoutCallingAnyone)
{
    Completion completion;
    std::atomic<int> reads{0};
    {
        Sim sim;
        sim.useFakeClock();
        CfText name("late");
        ClientRef client = 0;
        EndpointRef dest = 0;
        PortRef out = 0;
        ASSERT_EQ(sim.ClientCreate(name, nullptr, nullptr, &client), kNoErr);
        ASSERT_EQ(sim.DestinationCreate(client, name,
                                        [](const PacketList*, void* refCon, void*) {
                                            ++*static_cast<std::atomic<int>*>(refCon);
                                        },
                                        &reads, &dest),
                  kNoErr);
        ASSERT_EQ(sim.OutputPortCreate(client, name, &out), kNoErr);
        alignas(8) uint8_t buf[272];
        auto* list = reinterpret_cast<PacketList*>(buf);
        const uint8_t note[] = {0x90, 0x3C, 0x40};
        PacketListAdd(list, sizeof buf, PacketListInit(list), sim.HostTimeNow() + 1000000, 3, note);
        ASSERT_EQ(sim.Send(out, dest, list), kNoErr);
        sim.setSysexMode(Sim::SysexMode::Held);
        static const uint8_t sysex[] = {0xF0, 0x01, 0xF7};
        static SysexSendRequest request;
        request.destination = dest;
        request.data = sysex;
        request.bytesToSend = sizeof sysex;
        request.completionProc = &Completion::proc;
        request.completionRefCon = &completion;
        ASSERT_EQ(sim.SendSysex(&request), kNoErr);
        ASSERT_TRUE(sim.waitIdle(kEventually));
        EXPECT_EQ(sim.heldSysexCount(), 1u);
        EXPECT_EQ(reads.load(), 1);  // the sysex bytes; the note waits for its time
    }
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(completion.calls.load(), 0);
}

// ---- callbacks that throw, selection -------------------------------------------------------

TEST_F(InProcessMidiServicesTest, AThrowingReadProcedureIsCountedAndDeliveryGoesOn)
{
    Counter counter;
    EndpointRef destination = 0;
    PortRef out = 0;
    ASSERT_EQ(sim.DestinationCreate(client, name, &Counter::readProc, &counter, &destination), kNoErr);
    ASSERT_EQ(sim.OutputPortCreate(client, name, &out), kNoErr);
    alignas(8) uint8_t buf[272];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t clock[] = {0xF8};
    PacketListAdd(list, sizeof buf, PacketListInit(list), 0, 1, clock);
    counter.throwNext = true;
    ASSERT_EQ(sim.Send(out, destination, list), kNoErr);
    ASSERT_EQ(sim.Send(out, destination, list), kNoErr);
    ASSERT_TRUE(sim.waitIdle(kEventually));
    EXPECT_EQ(counter.packets.load(), 2);
    EXPECT_EQ(sim.callbackExceptions(), 1u);
}

TEST(MidiServicesSelection, WithoutAnInstalledSystemNoClientCanBeMade)
{
    CfText name("nobody");
    ClientRef c = 9;
    EXPECT_EQ(services().ClientCreate(name, nullptr, nullptr, &c), kServerStartErr);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(services().GetNumberOfSources(), 0u);
    EXPECT_NE(services().HostTimeNow(), 0u);
    {
        Sim sim;
        EXPECT_EQ(install(&sim), nullptr);
        EXPECT_EQ(&services(), &sim);
        EXPECT_EQ(services().ClientCreate(name, nullptr, nullptr, &c), kNoErr);
    }
    // Deleting the installed one put the stand-in back.
    EXPECT_EQ(services().ClientCreate(name, nullptr, nullptr, &c), kServerStartErr);
    EXPECT_EQ(install(nullptr), nullptr);
}

// ---- packet lists --------------------------------------------------------------------------

TEST(PacketList, AddsFitTheListSizeAndAreNeverMerged)
{
    alignas(8) uint8_t buf[600];
    auto* list = reinterpret_cast<PacketList*>(buf);
    Bytes big(300, 0x42);
    struct Row {
        std::size_t listSize;
        std::size_t n;
        bool fits;
    };
    const Row rows[] = {
        {272, 256, true},
        {272, 258, true},
        {272, 259, false},
        {270, 256, true},
        {269, 256, false},
        {15, 1, true},
        {14, 1, false},
        {272, 0, false},
    };
    for (const Row& row : rows) {
        Packet* p = PacketListInit(list);
        Packet* next = PacketListAdd(list, row.listSize, p, 7, row.n, big.data());
        EXPECT_EQ(next != nullptr, row.fits) << row.listSize << " " << row.n;
        EXPECT_EQ(list->numPackets, row.fits ? 1u : 0u) << row.listSize << " " << row.n;
    }

    Packet* p = PacketListInit(list);
    const uint8_t sysex[] = {0xF0, 0x01, 0x02, 0xF7};
    const uint8_t note[] = {0x90, 0x3C, 0x7F};
    p = PacketListAdd(list, sizeof buf, p, 100, sizeof sysex, sysex);
    p = PacketListAdd(list, sizeof buf, p, 100, sizeof note, note);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(list->numPackets, 2u);
    const Packet* first = list->packet;
    const Packet* second = PacketNext(first);
    EXPECT_EQ(Bytes(first->data, first->data + first->length), Bytes(sysex, sysex + 4));
    EXPECT_EQ(Bytes(second->data, second->data + second->length), Bytes(note, note + 3));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 4, 0u);
    EXPECT_EQ(PacketListSize(list), static_cast<std::size_t>(reinterpret_cast<uint8_t*>(p) - buf));

    EXPECT_EQ(PacketListInit(nullptr), nullptr);
    EXPECT_EQ(PacketListAdd(nullptr, 272, p, 0, 1, note), nullptr);
    EXPECT_EQ(PacketListAdd(list, sizeof buf, nullptr, 0, 1, note), nullptr);
    EXPECT_EQ(PacketListAdd(list, sizeof buf, PacketListInit(list), 0, 1, nullptr), nullptr);
    Bytes huge(70000, 0x01);
    EXPECT_EQ(PacketListAdd(list, 200000, PacketListInit(list), 0, huge.size(), huge.data()), nullptr);
}

}  // namespace
}  // namespace midisys
}  // namespace Tr
