#include "platform/mainloop/mainloop.h"
#include "platform/midi/alsa/alsamidiservices.h"
#include "platform/midi/alsa/alsanames.h"
#include "tests/platform/midi/alsa/seqtest.h"
#include "tests/support/testlatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// The sequencer layer with the kernel's own clients (Midi Through, snd-virmidi) and another
// sequencer client (the fixture's) around it.

namespace Tr {
namespace midisys {
namespace {

using Bytes = std::vector<uint8_t>;
using Tr::Test::kSeqWaitMs;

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

std::string text(MidiServices& s, ObjectRef o, Property p)
{
    cf::StringRef str = nullptr;
    if (s.ObjectGetStringProperty(o, p, &str) != kNoErr)
        return "<missing>";
    char buf[256];
    const bool ok = cf::StringGetCString(str, buf, sizeof buf, cf::Encoding::UTF8);
    cf::Release(str);
    return ok ? buf : "<no text>";
}

// What a read procedure got, joined.
struct Collector {
    std::mutex m;
    std::condition_variable cv;
    Bytes bytes;
    std::vector<HostTime> stamps;
    std::vector<HostTime> arrivals;
    MidiServices* services = nullptr;

    static void read(const PacketList* list, void* refCon, void*)
    {
        auto* c = static_cast<Collector*>(refCon);
        const HostTime at = c->services->HostTimeNow();
        std::lock_guard<std::mutex> g(c->m);
        const Packet* p = list->packet;
        for (uint32_t i = 0; i < list->numPackets; ++i, p = PacketNext(p)) {
            c->bytes.insert(c->bytes.end(), p->data, p->data + p->length);
            const HostTime stamp = p->timeStamp;  // a packed member: no reference to it
            c->stamps.push_back(stamp);
            c->arrivals.push_back(at);
        }
        c->cv.notify_all();
    }
    Bytes waitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(kSeqWaitMs), [&] { return bytes.size() >= n; });
        return bytes;
    }
};

class AlsaMidiServicesDevices : public Tr::Test::SeqTest {
protected:
    void SetUp() override
    {
        Tr::Test::SeqTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(services_.available());
        CfText name("XQV.1 Celvix");
        ASSERT_EQ(services_.ClientCreate(name, nullptr, nullptr, &client_), kNoErr);
        collector_.services = &services_;
    }
    void TearDown() override
    {
        if (client_ != 0)
            services_.ClientDispose(client_);
        Tr::Test::SeqTest::TearDown();
    }

    // The listed endpoint at the sequencer address, 0 when there is none.
    EndpointRef find(bool source, const std::string& name)
    {
        const std::size_t n = source ? services_.GetNumberOfSources() : services_.GetNumberOfDestinations();
        for (std::size_t i = 0; i < n; ++i) {
            const EndpointRef ep = source ? services_.GetSource(i) : services_.GetDestination(i);
            if (text(services_, ep, Property::Name) == name)
                return ep;
        }
        return 0;
    }

    // Midi Through's port, connected to an input port, and an output port to send to it.
    void loopThroughMidiThrough(PortRef* out)
    {
        const EndpointRef source = find(true, "Midi Through Port-0");
        const EndpointRef destination = find(false, "Midi Through Port-0");
        ASSERT_NE(source, 0u);
        ASSERT_NE(destination, 0u);
        CfText name("Input port");
        PortRef in = 0;
        ASSERT_EQ(services_.InputPortCreate(client_, name, &Collector::read, &collector_, &in), kNoErr);
        ASSERT_EQ(services_.PortConnectSource(in, source, nullptr), kNoErr);
        CfText outName("Output port");
        ASSERT_EQ(services_.OutputPortCreate(client_, outName, out), kNoErr);
        through_ = destination;
    }

    AlsaMidiServices services_;
    ClientRef client_ = 0;
    Collector collector_;
    EndpointRef through_ = 0;
};

TEST_F(AlsaMidiServicesDevices, MidiThroughIsADeviceWithStableIDsAndEchoesANote)
{
    const EndpointRef source = find(true, "Midi Through Port-0");
    ASSERT_NE(source, 0u);
    EXPECT_EQ(text(services_, source, Property::Model), "Midi Through");
    EXPECT_EQ(text(services_, source, Property::Manufacturer), "<missing>");
    EntityRef entity = 0;
    DeviceRef device = 0;
    ASSERT_EQ(services_.EndpointGetEntity(source, &entity), kNoErr);
    ASSERT_EQ(services_.EntityGetDevice(entity, &device), kNoErr);
    int32_t entityID = 0, deviceID = 0;
    ASSERT_EQ(services_.ObjectGetIntegerProperty(entity, Property::UniqueID, &entityID), kNoErr);
    ASSERT_EQ(services_.ObjectGetIntegerProperty(device, Property::UniqueID, &deviceID), kNoErr);
    EXPECT_EQ(deviceID, AlsaDeviceUniqueID("Midi Through"));
    EXPECT_EQ(entityID, AlsaEntityUniqueID(deviceID, 0, 0));
    EXPECT_EQ(text(services_, device, Property::Name), "Midi Through");

    PortRef out = 0;
    loopThroughMidiThrough(&out);
    alignas(8) uint8_t buf[64];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t note[] = {0x90, 0x3C, 0x64};
    PacketListAdd(list, sizeof buf, PacketListInit(list), 0, sizeof note, note);
    ASSERT_EQ(services_.Send(out, through_, list), kNoErr);
    EXPECT_EQ(collector_.waitFor(3), (Bytes{0x90, 0x3C, 0x64}));
}

TEST_F(AlsaMidiServicesDevices, ALongSysexRequestArrivesWhole)
{
    PortRef out = 0;
    loopThroughMidiThrough(&out);
    Bytes sysex(70000);
    sysex.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < sysex.size(); ++i)
        sysex[i] = static_cast<uint8_t>((i * 7) & 0x7F);
    sysex.back() = 0xF7;
    Tr::Test::Latch done;
    SysexSendRequest request;
    request.destination = through_;
    request.data = sysex.data();
    request.bytesToSend = static_cast<uint32_t>(sysex.size());
    request.completionRefCon = &done;
    request.completionProc = [](SysexSendRequest* r) { static_cast<Tr::Test::Latch*>(r->completionRefCon)->set(); };
    ASSERT_EQ(services_.SendSysex(&request), kNoErr);
    ASSERT_TRUE(done.waitFor(kSeqWaitMs));
    const Bytes got = collector_.waitFor(sysex.size());
    ASSERT_EQ(got.size(), sysex.size());
    EXPECT_TRUE(got == sysex);
}

TEST_F(AlsaMidiServicesDevices, AFutureStampIsDeliveredAtItsTimeThroughTheQueue)
{
    PortRef out = 0;
    loopThroughMidiThrough(&out);
    alignas(8) uint8_t buf[64];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t note[] = {0x80, 0x3C, 0x00};
    const HostTime due = services_.HostTimeNow() + NanosToHostTime(100000000);  // 100 ms
    PacketListAdd(list, sizeof buf, PacketListInit(list), due, sizeof note, note);
    ASSERT_EQ(services_.Send(out, through_, list), kNoErr);
    EXPECT_EQ(collector_.waitFor(3), (Bytes{0x80, 0x3C, 0x00}));
    std::lock_guard<std::mutex> g(collector_.m);
    ASSERT_EQ(collector_.arrivals.size(), 1u);
    EXPECT_GE(collector_.arrivals[0], due);
    EXPECT_GE(collector_.stamps[0], due);
}

TEST_F(AlsaMidiServicesDevices, AnotherClientUsesTheOwnVirtualPorts)
{
    CfText fromName("From XQV.1 Celvix");
    CfText toName("To XQV.1 Celvix");
    EndpointRef source = 0, destination = 0;
    ASSERT_EQ(services_.SourceCreate(client_, fromName, &source), kNoErr);
    ASSERT_EQ(services_.DestinationCreate(client_, toName, &Collector::read, &collector_, &destination), kNoErr);
    // The other client finds them by name among the sequencer's ports.
    int from = -1, to = -1, owner = -1;
    for (const auto& [c, clientName] : Clients()) {
        for (const auto& [p, portName] : Ports(c)) {
            if (portName == "From XQV.1 Celvix")
                from = p, owner = c;
            if (portName == "To XQV.1 Celvix")
                to = p;
        }
    }
    ASSERT_GE(owner, 0);
    ASSERT_GE(to, 0);
    EXPECT_EQ(Clients()[owner], "XQV.1 Celvix");
    ASSERT_EQ(snd_seq_connect_from(seq_, port_, owner, from), 0);

    alignas(8) uint8_t buf[64];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t cc[] = {0xB0, 0x07, 0x50};
    PacketListAdd(list, sizeof buf, PacketListInit(list), 0, sizeof cc, cc);
    ASSERT_EQ(services_.Received(source, list), kNoErr);
    snd_seq_event_t ev;
    ASSERT_TRUE(Next(&ev, kSeqWaitMs));
    EXPECT_EQ(ev.type, SND_SEQ_EVENT_CONTROLLER);
    EXPECT_EQ(ev.data.control.param, 7u);
    EXPECT_EQ(ev.data.control.value, 0x50);

    snd_seq_event_t note;
    snd_seq_ev_clear(&note);
    snd_seq_ev_set_source(&note, static_cast<unsigned char>(port_));
    snd_seq_ev_set_dest(&note, static_cast<unsigned char>(owner), static_cast<unsigned char>(to));
    snd_seq_ev_set_direct(&note);
    snd_seq_ev_set_noteon(&note, 2, 0x40, 0x70);
    ASSERT_GE(snd_seq_event_output_direct(seq_, &note), 0);
    EXPECT_EQ(collector_.waitFor(3), (Bytes{0x92, 0x40, 0x70}));
}

struct Notes {
    std::vector<int32_t> ids;
    static void proc(const Notification* n, void* refCon) { static_cast<Notes*>(refCon)->ids.push_back(n->messageID); }
    int count(int32_t id) const
    {
        int n = 0;
        for (int32_t i : ids)
            n += i == id;
        return n;
    }
};

TEST_F(AlsaMidiServicesDevices, LoadingADriverAddsItsPortsAndUnloadingTakesThemAway)
{
    if (!Tr::Test::InsideTestMachine())
        GTEST_SKIP() << "skipped: loads and unloads snd-virmidi, which only happens inside "
                        "the virtual machine of \"make test-alsa-vm\"";
    ASSERT_FALSE(Tr::Test::ModuleLoaded("snd_virmidi"));
    Notes notes;
    CfText name("listener");
    ClientRef listening = 0;
    ASSERT_EQ(services_.ClientCreate(name, &Notes::proc, &notes, &listening), kNoErr);
    const std::size_t before = services_.GetNumberOfSources();

    ASSERT_EQ(Tr::Test::RunProgram({"modprobe", "snd-virmidi", "midi_devs=" + std::to_string(Tr::Test::kVirmidiDevices)}), 0);
    ASSERT_TRUE(MainLoop::runUntil([&] { return notes.count(kMsgObjectAdded) >= Tr::Test::kVirmidiDevices; }, kSeqWaitMs));
    ASSERT_EQ(services_.GetNumberOfSources(), before + Tr::Test::kVirmidiDevices);
    EndpointRef plugged = 0;  // a driver's port other than Midi Through
    for (std::size_t i = 0; i < services_.GetNumberOfSources(); ++i) {
        const EndpointRef ep = services_.GetSource(i);
        EntityRef entity = 0;
        if (services_.EndpointGetEntity(ep, &entity) == kNoErr &&
            text(services_, ep, Property::Name) != "Midi Through Port-0")
            plugged = ep;
    }
    ASSERT_NE(plugged, 0u);
    EXPECT_NE(text(services_, plugged, Property::Model), "<missing>");
    CfText in("Input port");
    PortRef port = 0;
    ASSERT_EQ(services_.InputPortCreate(client_, in, &Collector::read, &collector_, &port), kNoErr);
    ASSERT_EQ(services_.PortConnectSource(port, plugged, nullptr), kNoErr);

    notes.ids.clear();
    ASSERT_EQ(services_.PortDisconnectSource(port, plugged), kNoErr);  // rmmod fails while subscribed
    ASSERT_EQ(Tr::Test::RunProgram({"rmmod", "snd_virmidi", "snd_seq_virmidi"}), 0);
    ASSERT_TRUE(MainLoop::runUntil([&] { return notes.count(kMsgObjectRemoved) >= Tr::Test::kVirmidiDevices; }, kSeqWaitMs));
    EXPECT_EQ(services_.GetNumberOfSources(), before);
    EXPECT_EQ(services_.PortConnectSource(port, plugged, nullptr), kObjectNotFound);
    EXPECT_EQ(services_.ClientDispose(listening), kNoErr);
}

}  // namespace
}  // namespace midisys
}  // namespace Tr
