#include "midi/system/midimacfactory.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/text/strfuncs.h"
#include "midi/emidierror.h"
#include "midi/midibytes.h"
#include "midi/mididevicedescriptor.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"
#include "tests/support/midimanagerpeers.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace {

using Bytes = std::vector<uint8_t>;
using Sim = midisys::InProcessMidiServices;
using Test::kEventually;

constexpr uint64_t kPerByte = 320000; // ns

/** Whether the condition held within ms milliseconds (asked again after each short pause). */
template <class Condition> bool eventually(Condition condition, int ms = kEventually)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/** A fresh in-process MIDI system installed, fresh singletons, and the system factory. */
class SystemMidiTest : public Tr::Test::MidiSingletonsTest {
protected:
    void SetUp() override
    {
        Tr::Test::MidiSingletonsTest::SetUp();
        MidiMacFactory::ForgetDestructionForTesting();
        ForgetGlobalMidiClientForTesting();
        midisys::install(&sim);
        factory = MidiMacFactory::instance();
    }
    void TearDown() override
    {
        devices.clear(); // devices before the factory and the system
        Tr::Test::MidiSingletonsTest::TearDown();
        midisys::uninstall(&sim);
        ForgetGlobalMidiClientForTesting();
    }

    Sim::AddedDevice plug(const std::string& name, const std::string& model,
                          const std::string& maker, int sources, int destinations,
                          int32_t entityID = 0, int32_t deviceID = 0)
    {
        Sim::DeviceSpec spec;
        spec.name = name;
        spec.model = model;
        spec.manufacturer = maker;
        spec.uniqueID = deviceID;
        Sim::EntitySpec entity;
        entity.name = name;
        entity.uniqueID = entityID;
        for (int i = 0; i < sources; ++i)
            entity.sources.push_back({sources == 1 ? name : name + " " + std::to_string(i + 1)});
        for (int i = 0; i < destinations; ++i)
            entity.destinations.push_back(
                {destinations == 1 ? name : name + " " + std::to_string(i + 1)});
        spec.entities.push_back(entity);
        return sim.addDevice(spec);
    }

    /** The device of the endpoint at the index, opened. */
    template <class Device> Device* open(int direction, int index)
    {
        std::unique_ptr<MidiDeviceDescriptor> d(factory->CreateDescriptor(direction, index));
        EXPECT_NE(d, nullptr);
        if (d == nullptr)
            return nullptr;
        Device* device = dynamic_cast<Device*>(factory->CreateDevice(d.get()));
        devices.emplace_back(device);
        device->Open();
        return device;
    }

    Sim sim;
    MidiMacFactory* factory = nullptr;
    std::vector<std::unique_ptr<TMidiDeviceBase>> devices;
};

TEST_F(SystemMidiTest, ErrorTexts)
{
    const struct {
        int code;
        const char* text;
    } rows[] = {
        {-10830, "An invalid MIDIClientRef was passed."},
        {-10833, "Attempt to close a non-existant connection."},
        {-10838, "Communication with MIDIServer failed."},
        {-10839, "Unable to start MIDIServer."},
        {-10842, "The requested object does not exist."},
        {-10843, "Attempt to set a non-unique kMIDIPropertyUniqueID on an object."},
        {-10829, "MIDI ERROR -10829"},
        {0, "MIDI ERROR 0"},
        {-10844, "MIDI ERROR -10844"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(midiGetErrorText(row.code).c_str(), row.text) << row.code;
}

TEST_F(SystemMidiTest, ListsEndpointsWithComposedNamesSerialAndInterface)
{
    const struct {
        const char* name;
        const char* model;
        const char* maker;
        int32_t entityID;
        int32_t deviceID;
        const char* listed;
        const char* serial;
        const char* interfaceName;
    } rows[] = {
        {"Port 1", "Interface", "Acme", 0x1A2B, 0xFF, "Interface : Port 1 (Acme)", "00001A2B",
         "000000FF"},
        {"Acme Interface Port 1", "Interface", "Acme", 0, -1, "Acme Interface Port 1", "", ""},
        {"acme INTERFACE port", "Interface", "Acme", -1, 0, "acme INTERFACE port", "", ""},
        {"Keys", "", "", static_cast<int32_t>(0xDEADBEEF), 1, "Keys", "DEADBEEF", "00000001"},
        {"Keys", "", "Acme", 7, 0, "Keys (Acme)", "00000007", ""},
        {"Keys", "Synth", "", 0, 0, "Synth : Keys", "", ""},
    };
    for (const auto& row : rows) {
        const Sim::AddedDevice added =
            plug(row.name, row.model, row.maker, 1, 1, row.entityID, row.deviceID);
        for (int direction : {1, 0}) {
            ASSERT_EQ(factory->GetNumDevs(direction), 1) << row.name;
            std::unique_ptr<MidiDeviceDescriptor> d(factory->CreateDescriptor(direction, 0));
            ASSERT_NE(d, nullptr) << row.name;
            EXPECT_STREQ(d->name.c_str(), row.listed) << row.name << " " << direction;
            EXPECT_STREQ(d->serial.c_str(), row.serial) << row.name;
            EXPECT_STREQ(d->interfaceName.c_str(), row.interfaceName) << row.name;
            EXPECT_EQ(d->direction, direction);
            EXPECT_EQ(d->factory, factory);
            EXPECT_TRUE(d->publicName.isEmpty());
        }
        ASSERT_EQ(sim.removeDevice(added.device), midisys::kNoErr);
    }
    // Another application's endpoint has no entity: no serial, no interface.
    const midisys::ObjectRef app = sim.addApp("Sequencer");
    sim.appCreateSource(app, "Seq Out");
    std::unique_ptr<MidiDeviceDescriptor> d(factory->CreateDescriptor(1, 0));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name.c_str(), "Seq Out");
    EXPECT_TRUE(d->serial.isEmpty());
    EXPECT_TRUE(d->interfaceName.isEmpty());
    EXPECT_EQ(factory->CreateDescriptor(1, 1), nullptr);
    EXPECT_EQ(factory->CreateDescriptor(1, -1), nullptr);
}

TEST_F(SystemMidiTest, CacheFollowsTheSystemAndTypeTexts)
{
    plug("A", "", "", 2, 1);
    plug("B", "", "", 1, 0);
    EXPECT_EQ(factory->GetType(), 0x4944494Du);
    EXPECT_STREQ(factory->GetTypeName(1).c_str(), "MIDI Input");
    EXPECT_STREQ(factory->GetTypeName(0).c_str(), "MIDI Output");
    EXPECT_STREQ(factory->GetNameManufacturerSuffix("Zorvan").c_str(), " (Zorvan)");
    EXPECT_TRUE(factory->GetNameManufacturerSuffix("").isEmpty());
    BOwnedList<MidiDeviceDescriptor*> list;
    factory->GetDeviceList(1, list);
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list.items[0]->name.c_str(), "A 1");
    EXPECT_STREQ(list.items[2]->name.c_str(), "B");
    for (int i = 0; i < list.count; ++i)
        EXPECT_EQ(list.items[i]->index, i);
    // A vanishing index between count and get gives fewer entries, not a gap.
    sim.failNext(Sim::Call::GetSource, midisys::kObjectNotFound);
    BOwnedList<MidiDeviceDescriptor*> cache;
    cache.add(new MidiDeviceDescriptor());
    factory->recreateCache(1, cache);
    ASSERT_EQ(cache.count, 2);
    EXPECT_STREQ(cache.items[0]->name.c_str(), "A 2");
    EXPECT_EQ(cache.items[0]->index, 1);
}

void ignorePackets(const midisys::PacketList*, void*, void*) {}

TEST_F(SystemMidiTest, OwnVirtualPortsAreHiddenFromTheSystemLists)
{
    // The program's own destination "To Celvix", as the virtual-port layer makes it.
    midisys::ClientRef client = GetGlobalMidiClientRef();
    ASSERT_NE(client, 0u);
    cf::StringRef name = CFStringFrom("To Celvix");
    cf::StringRef maker = CFStringFrom("Zorvan");
    midisys::EndpointRef own = 0;
    ASSERT_EQ(sim.DestinationCreate(client, name, &ignorePackets, nullptr, &own),
              midisys::kNoErr);
    ASSERT_EQ(sim.ObjectSetStringProperty(own, midisys::Property::Manufacturer, maker),
              midisys::kNoErr);
    cf::Release(name);
    cf::Release(maker);
    plug("Synth", "", "", 0, 1);

    // The virtual ports' backend lists the port with its public name.
    auto* virtualPorts = new Tr::Test::FakeMidiFactory(MidiTypeVirtual, true);
    virtualPorts->setEndpoints(1, {Tr::Test::FakeEndpoint("Celvix Virtual In", "", "", "To Celvix")});
    MidiManager::AddInitializer(new Tr::Test::FakeBackendsInitializer({virtualPorts}));
    MidiPortMac_Register();
    MidiManager* midi = MidiManager::instance();
    midi->SetSuspended(0);
    std::vector<std::string> outs;
    for (int i = 0; i < midi->GetDevCount(0); ++i)
        if (midi->GetDevDescriptor(i, 0)->IsFound())
            outs.push_back(midi->GetDevDescriptor(i, 0)->GetName().c_str());
    EXPECT_EQ(outs, std::vector<std::string>({"Synth"}));
}

TEST_F(SystemMidiTest, StaleIndexIsRefusedAtOpen)
{
    const Sim::AddedDevice a = plug("Alpha", "", "", 1, 1, 11, 12);
    plug("Beta", "", "", 1, 1, 21, 22);
    std::unique_ptr<MidiDeviceDescriptor> in(factory->CreateDescriptor(1, 1));
    std::unique_ptr<MidiDeviceDescriptor> out(factory->CreateDescriptor(0, 1));
    // Alpha goes and Gamma comes before any refresh: index 1 now names Gamma.
    ASSERT_EQ(sim.removeDevice(a.device), midisys::kNoErr);
    const Sim::AddedDevice g = plug("Gamma", "", "", 1, 1, 31, 32);

    std::unique_ptr<TMidiDeviceBase> input(factory->CreateDevice(in.get()));
    try {
        input->Open();
        FAIL() << "opened";
    } catch (const EMidiError& e) {
        EXPECT_STREQ(e.what(), "Cannot open MIDI input device \"Beta\":");
    }
    EXPECT_FALSE(input->IsOpen());
    std::unique_ptr<TMidiDeviceBase> output(factory->CreateDevice(out.get()));
    try {
        output->Open();
        FAIL() << "opened";
    } catch (const EMidiError& e) {
        EXPECT_STREQ(e.what(), "Cannot open MIDI output device \"Beta\":");
    }
    EXPECT_FALSE(output->IsOpen());
    unsigned char note[3] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(static_cast<TMidiOutputMac*>(output.get())->SendLong(note, 3), 0);
    sim.waitIdle(kEventually);
    EXPECT_TRUE(sim.captured(g.destinations[0]).empty());
}

TEST_F(SystemMidiTest, OutputPortFailureTextHasTwoColons)
{
    plug("Port 1", "Interface", "Acme", 0, 1);
    sim.failNext(Sim::Call::OutputPortCreate, midisys::kMessageSendErr);
    std::unique_ptr<MidiDeviceDescriptor> d(factory->CreateDescriptor(0, 0));
    std::unique_ptr<TMidiDeviceBase> output(factory->CreateDevice(d.get()));
    try {
        output->Open();
        FAIL() << "opened";
    } catch (const EMidiError& e) {
        EXPECT_STREQ(e.what(), "Cannot open MIDI output device \"Interface : Port 1 (Acme)\":: "
                               "Communication with MIDIServer failed.");
    }
    // The shared client could not be made: the next open makes it.
    ForgetGlobalMidiClientForTesting();
    sim.failNext(Sim::Call::ClientCreate, midisys::kServerStartErr);
    EXPECT_THROW(output->Open(), EMidiError);
    output->Open();
    EXPECT_TRUE(output->IsOpen());
}

TEST_F(SystemMidiTest, PacedLongSendsOnTheFakeClock)
{
    sim.useFakeClock(5000000000u);
    const Sim::AddedDevice dev = plug("Synth", "", "", 0, 1);
    TMidiOutputMac* out = open<TMidiOutputMac>(0, 0);
    ASSERT_TRUE(out->IsOpen());
    unsigned char tenBytes[10] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out->SendLong(tenBytes, 10), 1);
    // A four-byte sysex and a note in one stream: two packets, the note 4 bytes later.
    unsigned char stream[7] = {0xF0, 0x7E, 0x01, 0xF7, 0x90, 0x3C, 0x40};
    EXPECT_EQ(out->SendLong(stream, 7), 1);
    sim.advance(20000000);
    ASSERT_TRUE(sim.waitForCaptured(dev.destinations[0], 5, kEventually));
    const auto got = sim.captured(dev.destinations[0]);
    ASSERT_EQ(got.size(), 5u);
    const uint64_t t0 = 5000000000u;
    const uint64_t stamps[5] = {t0, t0 + 3200000, t0 + 6400000, t0 + 9600000,
                                t0 + 9600000 + 4 * kPerByte};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(got[i].timeStamp, stamps[i]) << i;
    EXPECT_EQ(got[3].bytes, Bytes({0xF0, 0x7E, 0x01, 0xF7}));
    EXPECT_EQ(got[4].bytes, Bytes({0x90, 0x3C, 0x40}));
    EXPECT_EQ(out->GetNextFreeTime(), t0 + 9600000 + 7 * kPerByte);
}

TEST_F(SystemMidiTest, ShortSendsAndEmptyOnes)
{
    const Sim::AddedDevice dev = plug("Synth", "", "", 0, 1);
    TMidiOutputMac* out = open<TMidiOutputMac>(0, 0);
    const struct {
        unsigned packed;
        int result;
        Bytes sent;
    } rows[] = {
        {0xF8, 1, {0xF8}},
        {0x0512C0, 1, {0xC0, 0x12}},
        {0x403C90, 1, {0x90, 0x3C, 0x40}},
        {0xF0, 0, {}},
        {0x12, 0, {}},
    };
    for (const auto& row : rows) {
        sim.clearCaptured(dev.destinations[0]);
        EXPECT_EQ(out->SendShort(row.packed), row.result) << std::hex << row.packed;
        // Paced: a stamp may lie ahead.
        sim.waitForCaptured(dev.destinations[0], row.sent.empty() ? 0 : 1, kEventually);
        sim.waitIdle(kEventually);
        const auto got = sim.captured(dev.destinations[0]);
        if (row.sent.empty()) {
            EXPECT_TRUE(got.empty()) << std::hex << row.packed;
        } else {
            ASSERT_EQ(got.size(), 1u) << std::hex << row.packed;
            EXPECT_EQ(got[0].bytes, row.sent) << std::hex << row.packed;
        }
    }
    // The three-byte form is not paced.
    const uint64_t before = out->GetNextFreeTime();
    EXPECT_EQ(out->SendShort(0xB0, 7, 100), 1);
    EXPECT_EQ(out->GetNextFreeTime(), before);
    ASSERT_TRUE(sim.waitForCaptured(dev.destinations[0], 1, kEventually));
    // A short sysex goes whole, neither dropped nor padded.
    sim.clearCaptured(dev.destinations[0]);
    unsigned char sysex[3] = {0xF0, 0x7E, 0xF7};
    EXPECT_EQ(out->SendLong(sysex, 3), 1);
    ASSERT_TRUE(sim.waitForCaptured(dev.destinations[0], 1, kEventually));
    EXPECT_EQ(sim.captured(dev.destinations[0])[0].bytes, Bytes({0xF0, 0x7E, 0xF7}));
    EXPECT_EQ(out->SendLong(sysex, 0), 0);
    EXPECT_EQ(out->SendLong(sysex, -1), 0);
    out->Close();
    EXPECT_EQ(out->SendLong(sysex, 3), 0);
    EXPECT_EQ(out->SendShort(0x90, 1, 1), 0);
    // A send error of the three-byte form is thrown with its text.
    out->Open();
    sim.failNext(Sim::Call::Send, midisys::kMessageSendErr);
    try {
        out->SendShort(0x90, 1, 1);
        FAIL() << "no error";
    } catch (const EMidiError& e) {
        EXPECT_STREQ(e.what(), "Communication with MIDIServer failed.");
    }
    sim.failNext(Sim::Call::Send, midisys::kMessageSendErr);
    EXPECT_EQ(out->SendLong(sysex, 3), 0);
}

struct BigSend {
    TMidiOutputMac* out;
    std::vector<unsigned char>* bytes;
    int result;
};

void* bigSend(void* arg)
{
    auto* s = static_cast<BigSend*>(arg);
    s->result = s->out->SendLong(s->bytes->data(), static_cast<int>(s->bytes->size()));
    return nullptr;
}

TEST_F(SystemMidiTest, LongSysexGoesInContinuationPacketsFromASmallStack)
{
    sim.useFakeClock(1000);
    const Sim::AddedDevice dev = plug("Synth", "", "", 0, 1);
    TMidiOutputMac* out = open<TMidiOutputMac>(0, 0);
    std::vector<unsigned char> bytes(300000);
    bytes.front() = 0xF0;
    for (size_t i = 1; i + 1 < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i % 128);
    bytes.back() = 0xF7;
    // Sent from a thread whose stack is smaller than the message.
    BigSend send{out, &bytes, -1};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, &bigSend, &send), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(send.result, 1);
    sim.advance(300000ull * kPerByte + 1);
    ASSERT_TRUE(sim.waitIdle(kEventually));
    const auto got = sim.captured(dev.destinations[0]);
    ASSERT_GT(got.size(), 1u);
    Bytes all;
    uint64_t offset = 0;
    for (const auto& p : got) {
        EXPECT_EQ(p.timeStamp, 1000 + offset * kPerByte);
        offset += p.bytes.size();
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    }
    EXPECT_EQ(all, Bytes(bytes.begin(), bytes.end()));
}

TEST_F(SystemMidiTest, SplitterPacksWholeMessagesAndSplitsOversizedOnes)
{
    alignas(8) uint8_t buffer[64];
    auto* list = reinterpret_cast<midisys::PacketList*>(buffer);
    const uint8_t stream[] = {0x90, 1, 2, 0xF0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                              9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0xF7};
    const uint8_t* data = stream;
    int length = sizeof stream;
    midisys::HostTime stamp = 100;
    Bytes all;
    int lists = 0;
    while (length > 0) {
        ASSERT_TRUE(SplitMessageIntoMIDIPacketList(list, sizeof buffer, data, length, stamp, 10));
        ++lists;
        const midisys::Packet* p = &list->packet[0];
        for (uint32_t i = 0; i < list->numPackets; ++i, p = midisys::PacketNext(p)) {
            // Packets are packed to 4 bytes: the stamp is copied, never bound by reference.
            const midisys::HostTime at = p->timeStamp;
            EXPECT_EQ(at, 100 + 10 * all.size());
            all.insert(all.end(), p->data, p->data + p->length);
        }
        ASSERT_LT(lists, 10);
    }
    EXPECT_EQ(all, Bytes(std::begin(stream), std::end(stream)));
    EXPECT_GT(lists, 1);
    EXPECT_EQ(stamp, 100u + 10u * sizeof stream);
    length = 0;
    EXPECT_FALSE(SplitMessageIntoMIDIPacketList(list, sizeof buffer, data, length, stamp, 10));
}

class RecordingInput : public TMidiDeviceDataListener {
public:
    virtual ~RecordingInput() = default;
    void OnMidiDeviceMessage(TMidiInputBase*, unsigned long long, unsigned char* bytes,
                             int count) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        got.emplace_back(bytes, bytes + count);
        if (got.size() >= expected)
            latch.set();
    }
    std::mutex mutex;
    std::vector<Bytes> got;
    size_t expected = 0;
    Tr::Test::Latch latch;
};

TEST_F(SystemMidiTest, InputDeliversSplitMessagesUntilStopped)
{
    const Sim::AddedDevice dev = plug("Keys", "", "", 1, 0);
    RecordingInput listener;
    listener.expected = 2;
    TMidiInputMac* in = open<TMidiInputMac>(1, 0);
    in->SetDataListener(&listener);
    EXPECT_FALSE(in->IsStarted());
    in->Start();
    EXPECT_TRUE(in->IsStarted());
    ASSERT_EQ(sim.inject(dev.sources[0], {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}), midisys::kNoErr);
    ASSERT_TRUE(listener.latch.waitFor(kEventually));
    in->Stop();
    EXPECT_FALSE(in->IsStarted());
    sim.inject(dev.sources[0], {0x90, 0x40, 0x40});
    sim.waitIdle(kEventually);
    std::lock_guard<std::mutex> guard(listener.mutex);
    EXPECT_EQ(listener.got, std::vector<Bytes>({{0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}}));
}

TEST_F(SystemMidiTest, InputStartFailureDisposesThePort)
{
    plug("Keys", "", "", 1, 0);
    TMidiInputMac* in = open<TMidiInputMac>(1, 0);
    sim.failNext(Sim::Call::PortConnectSource, midisys::kMessageSendErr);
    try {
        in->Start();
        FAIL() << "started";
    } catch (const EMidiError& e) {
        EXPECT_STREQ(e.what(), "Communication with MIDIServer failed.");
    }
    EXPECT_FALSE(in->IsStarted());
    in->Start();
    EXPECT_TRUE(in->IsStarted());
}

void stopAtOnce(TMidiOutputBase*, int& keepWaiting) { keepWaiting = 0; }

TEST_F(SystemMidiTest, SendLongWaitHandsTheRequestOver)
{
    const Sim::AddedDevice dev = plug("Synth", "", "", 0, 1);
    TMidiOutputMac* out = open<TMidiOutputMac>(0, 0);
    unsigned char sysex[5] = {0xF0, 1, 2, 3, 0xF7};
    // Completed at once: returns after completion.
    EXPECT_EQ(out->SendLongWait(sysex, 5, nullptr), 5);
    // The sender gives up before completion: the completion frees the block (ASan checks).
    sim.setSysexMode(Sim::SysexMode::Held);
    EXPECT_EQ(out->SendLongWait(sysex, 5, &stopAtOnce), 5);
    ASSERT_TRUE(eventually([&] { return sim.heldSysexCount() == 1; }));
    ASSERT_TRUE(sim.completeHeldSysex(true));
    ASSERT_TRUE(eventually([&] { return sim.heldSysexCount() == 0; }));
    // Without a callback the send returns only once the request completed.
    std::atomic<int> result{-1};
    std::thread sender([&] { result = out->SendLongWait(sysex, 5, nullptr); });
    ASSERT_TRUE(eventually([&] { return sim.heldSysexCount() == 1; }, kEventually));
    EXPECT_EQ(result.load(), -1);
    ASSERT_TRUE(sim.completeHeldSysex(false)); // flag set, completion not yet run
    ASSERT_TRUE(sim.completeHeldSysex(true));
    sender.join();
    EXPECT_EQ(result.load(), 5);
    sim.waitIdle(kEventually);
    sim.failNext(Sim::Call::SendSysex, midisys::kMessageSendErr);
    EXPECT_EQ(out->SendLongWait(sysex, 5, nullptr), 0);
    EXPECT_EQ(out->SendLongWait(sysex, 0, nullptr), 0);
    (void)dev;
}

} // namespace
} // namespace Tr
