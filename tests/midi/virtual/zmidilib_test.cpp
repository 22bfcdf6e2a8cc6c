#include "midi/virtual/zmidilib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "midi/virtual/zmidiport.h"
#include "tests/support/testlatch.h"
#include "tests/support/virtualportfixture.h"

namespace Tr {
namespace {

using midisys::InProcessMidiServices;
using Bytes = std::vector<uint8_t>;
using Test::kEventually;

// A caller's record with texts of its own.
struct Record {
    Record(std::wstring id, std::wstring in, std::wstring out, int32_t kind = ZMIDI_KIND_BOTH)
        : id(std::move(id)), in(std::move(in)), out(std::move(out))
    {
        info.tag = ZMIDI_VERSION;
        info.kind = kind;
        info.portID = this->id.c_str();
        info.inName = this->in.empty() ? nullptr : this->in.c_str();
        info.outName = this->out.empty() ? nullptr : this->out.c_str();
    }
    std::wstring id, in, out;
    ZMIDI_PORT_INFO info{};
};

class ZmidiLibTest : public Test::VirtualPortTest {
protected:
    ZMIDI_HANDLE connect(Record& r, int32_t type)
    {
        ZMIDI_HANDLE handle = nullptr;
        EXPECT_EQ(ZMIDI_Connect(&r.info, type, &handle), 0);
        return handle;
    }

    // A message record over the test's buffer.
    _ZMIDI_MESSAGE message(int bufferSize)
    {
        buffer.assign(static_cast<std::size_t>(bufferSize), 0);
        _ZMIDI_MESSAGE m{};
        m.buffer = buffer.data();
        m.bufferSize = bufferSize;
        return m;
    }

    // Waits until the port of the handle has `count` packets queued.
    void sendAndSettle(midisys::ObjectRef app, midisys::EndpointRef to, const Bytes& bytes)
    {
        ASSERT_EQ(sim->appSendTo(app, to, bytes), 0);
        ASSERT_TRUE(sim->waitIdle(kEventually));
    }

    Bytes buffer;
};

TEST_F(ZmidiLibTest, TheVersionAndTheDriverStubsAnswerAsFixed)
{
    EXPECT_EQ(ZMIDI_GetVersion(), 4097);
    EXPECT_EQ(ZMIDI_InstallBusDriver(), 0);
    EXPECT_EQ(ZMIDI_UninstallBusDriver(), 0);
    EXPECT_EQ(ZMIDI_IsBusInstalled(), 1);
    EXPECT_EQ(ZMIDI_GetShortMessageLength(0x1C0), 2);
    EXPECT_EQ(ZMIDI_GetPortCount(), 0);
}

TEST_F(ZmidiLibTest, StatusTextsAreExactAndTheDebugLineNamesTheCode)
{
    const struct {
        int32_t code;
        const char* text;
    } rows[] = {
        {0, "No error"},
        {1, "invalid parameter"},
        {2, "already exists"},
        {3, "port does not exist"},
        {4, "still connected"},
        {5, "invalid handle"},
        {6, "not open for output"},
        {7, "not open for input"},
        {8, "not enough system resources"},
        {9, "unknown IO error"},
        {10, "no more data"},
        {11, "already connected"},
        {12, "not connected"},
        {13, "error connecting to virtual MIDI bus"},
        {14, "error installing virtual MIDI bus"},
        {15, "error removing virtual MIDI bus"},
        {16, "internal error connecting to virtual MIDI port: input buffer too small"},
        {17, nullptr},
        {18, "virtual MIDI driver version mismatch"},
        {19, nullptr},
        {-1, nullptr},
    };
    for (const auto& row : rows) {
        const char* text = zmidilib::errorDescription(row.code);
        if (row.text == nullptr)
            EXPECT_EQ(text, nullptr) << row.code;
        else
            EXPECT_STREQ(text, row.text) << row.code;
    }
    testing::internal::CaptureStdout();
    const int known = ZMIDI_DebugOutWinMsg(5);
    const int unknown = ZMIDI_DebugOutWinMsg(17);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZMIDI(5): invalid handle\nZMIDI(17): unknown error\n");
    EXPECT_EQ(known, 25);
    EXPECT_EQ(unknown, 25);
}

TEST_F(ZmidiLibTest, APortIsTwoEndpointsThatOtherApplicationsSeeWithTheManufacturer)
{
    Record r(L"XQV1Celvix0100", L"From XQV.1 Celvix", L"To XQV.1 Celvix");
    ASSERT_EQ(ZMIDI_AddPort(&r.info), 0);
    EXPECT_EQ(r.info.index, 0);
    EXPECT_GT(r.info.uniqueID, 0);
    const midisys::EndpointRef source = findSource("From XQV.1 Celvix");
    const midisys::EndpointRef destination = findDestination("To XQV.1 Celvix");
    ASSERT_NE(source, 0u);
    ASSERT_NE(destination, 0u);
    EXPECT_EQ(stringProperty(source, midisys::Property::Manufacturer), "Zorvan");
    EXPECT_EQ(stringProperty(destination, midisys::Property::Manufacturer), "Zorvan");
    int32_t speed = 0;
    EXPECT_EQ(sim->ObjectGetIntegerProperty(source, midisys::Property::MaxSysExSpeed, &speed), 0);
    EXPECT_EQ(speed, 4194304);

    ZMIDI_PORT_INFO* info = nullptr;
    ASSERT_EQ(ZMIDI_GetPortInfo(0, &info), 0);
    EXPECT_EQ(info->tag, 4097);
    EXPECT_EQ(info->kind, 3);
    EXPECT_EQ(std::wstring(info->portID), L"XQV1Celvix0100");
    EXPECT_EQ(std::wstring(info->inName), L"From XQV.1 Celvix");
    EXPECT_EQ(std::wstring(info->outName), L"To XQV.1 Celvix");
    EXPECT_EQ(info->uniqueID, r.info.uniqueID);
    info->tag = 1;
    EXPECT_EQ(ZMIDI_DestroyInfo(info), 1); // a wrong tag frees nothing
    info->tag = 4097;
    EXPECT_EQ(ZMIDI_DestroyInfo(info), 0);
    EXPECT_EQ(ZMIDI_DestroyInfo(nullptr), 1);
    EXPECT_EQ(ZMIDI_GetPortInfo(1, &info), 1);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(ZMIDI_GetPortInfo(0, nullptr), 1);

    EXPECT_EQ(ZMIDI_RemovePort(&r.info), 0);
    EXPECT_EQ(findSource("From XQV.1 Celvix"), 0u);
    EXPECT_EQ(findDestination("To XQV.1 Celvix"), 0u);
    EXPECT_EQ(ZMIDI_RemovePort(&r.info), 3);
}

TEST_F(ZmidiLibTest, AddingChecksTheRecordAndTheIdExactly)
{
    Record a(L"Id0100", L"From A", L"To A");
    Record sameId(L"Id0100", L"From B", L"To B");
    Record otherCase(L"ID0100", L"From C", L"To C");
    ASSERT_EQ(ZMIDI_AddPort(&a.info), 0);
    EXPECT_EQ(ZMIDI_AddPort(&sameId.info), 2);
    EXPECT_EQ(ZMIDI_GetPortCount(), 1);
    EXPECT_EQ(ZMIDI_AddPort(&otherCase.info), 0);
    EXPECT_EQ(otherCase.info.index, 1);
    EXPECT_GT(otherCase.info.uniqueID, a.info.uniqueID);

    EXPECT_EQ(ZMIDI_AddPort(nullptr), 1);
    Record bad(L"X", L"From X", L"To X");
    bad.info.tag = 4096;
    EXPECT_EQ(ZMIDI_AddPort(&bad.info), 1);
    bad.info.tag = 4097;
    bad.info.portID = nullptr;
    EXPECT_EQ(ZMIDI_AddPort(&bad.info), 1);
    EXPECT_EQ(ZMIDI_RemovePort(&bad.info), 1);
    ZMIDI_HANDLE h = nullptr;
    EXPECT_EQ(ZMIDI_Connect(&bad.info, 2, &h), 1);
    EXPECT_EQ(ZMIDI_GetPortCount(), 2);
}

TEST_F(ZmidiLibTest, AFailedDestinationTakesTheSourceAlongAndPassesTheStatus)
{
    sim->failNext(InProcessMidiServices::Call::DestinationCreate, midisys::kMessageSendErr);
    Record r(L"P0100", L"From P", L"To P");
    EXPECT_EQ(ZMIDI_AddPort(&r.info), midisys::kMessageSendErr);
    EXPECT_EQ(ZMIDI_GetPortCount(), 0);
    EXPECT_EQ(findSource("From P"), 0u);
    EXPECT_EQ(ZMIDI_AddPort(&r.info), 0);
}

TEST_F(ZmidiLibTest, WithoutAMidiSystemThereIsNoSetup)
{
    midisys::install(nullptr);
    Record r(L"P0100", L"From P", L"To P");
    EXPECT_EQ(ZMIDI_AddPort(&r.info), -10837);
    midisys::install(sim.get());
}

TEST_F(ZmidiLibTest, ConnectingCountsWhatThePortHas)
{
    Record sourceOnly(L"S0100", L"From S", L"", ZMIDI_KIND_INPUT);
    ASSERT_EQ(ZMIDI_AddPort(&sourceOnly.info), 0);
    ZMIDI_HANDLE h = nullptr;
    EXPECT_EQ(ZMIDI_Connect(&sourceOnly.info, 2, &h), 1);
    EXPECT_EQ(ZMIDI_Connect(&sourceOnly.info, 4, &h), 1);
    Record missing(L"None", L"", L"");
    EXPECT_EQ(ZMIDI_Connect(&missing.info, 1, &h), 3);
    // Type 3 on a port with a source only counts an output connection.
    ZMIDI_HANDLE both = connect(sourceOnly, 3);
    ASSERT_NE(both, nullptr);
    _ZMIDI_MESSAGE m = message(16);
    EXPECT_EQ(ZMIDI_Receive(both, &m), 7);
    EXPECT_EQ(ZMIDI_Receive_NB(both, &m), 7);
    EXPECT_EQ(ZMIDI_SendShort(both, 0x90), 0);
    EXPECT_EQ(ZMIDI_Disconnect(both, 3), 0);
    EXPECT_EQ(ZMIDI_Disconnect(both, 3), 5);
    EXPECT_EQ(ZMIDI_SendShort(both, 0x90), 5);
    EXPECT_EQ(ZMIDI_Disconnect(nullptr, 1), 5);
}

TEST_F(ZmidiLibTest, ShortSendsTakeTheStatusLengthAndReachEveryReader)
{
    Record r(L"P0100", L"From P", L"To P");
    ASSERT_EQ(ZMIDI_AddPort(&r.info), 0);
    const midisys::ObjectRef app = sim->addApp("Reader");
    ASSERT_EQ(sim->appSubscribe(app, findSource("From P")), 0);
    ZMIDI_HANDLE in = connect(r, 2);
    EXPECT_EQ(ZMIDI_SendShort(in, 0x90), 6);
    ZMIDI_HANDLE out = connect(r, 1);
    const struct {
        uint32_t packed;
        Bytes sent;
    } rows[] = {
        {0x7F3C90, {0x90, 0x3C, 0x7F}}, // Note On: three bytes
        {0x0005C0, {0xC0, 0x05}},       // Program Change: two
        {0xFFFFF8, {0xF8}},             // Timing Clock: one
        {0x7EF7F0, {0xF0, 0xF7, 0x7E}}, // no fixed length: all three
    };
    for (const auto& row : rows)
        EXPECT_EQ(ZMIDI_SendShort(out, row.packed), 0) << row.packed;
    ASSERT_TRUE(waitAppReceived(app, 4));
    const std::vector<Bytes> got = appBytes(app);
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], rows[i].sent) << rows[i].packed;
}

TEST_F(ZmidiLibTest, LongSendsAllocateNoBufferOfTheirLengthAndArriveWhole)
{
    Record r(L"P0100", L"From P", L"To P");
    ASSERT_EQ(ZMIDI_AddPort(&r.info), 0);
    const midisys::ObjectRef app = sim->addApp("Reader");
    ASSERT_EQ(sim->appSubscribe(app, findSource("From P")), 0);
    ZMIDI_HANDLE out = connect(r, 1);
    Bytes stream = {0x90, 0x3C, 0x7F, 0xF0};
    for (int i = 0; i < 70000; ++i)
        stream.push_back(static_cast<uint8_t>(i & 0x7F));
    stream.push_back(0xF7);
    stream.push_back(0xC0);
    stream.push_back(0x01);
    EXPECT_EQ(ZMIDI_SendLong(out, stream.data(), static_cast<int32_t>(stream.size())), 0);
    EXPECT_EQ(ZMIDI_SendLong(out, stream.data(), -1), 0);
    EXPECT_EQ(ZMIDI_SendLong(out, stream.data(), 0), 1);
    EXPECT_EQ(ZMIDI_SendLong(out, nullptr, 3), 1);
    EXPECT_EQ(ZMIDI_SendLong(nullptr, stream.data(), 3), 5);
    ASSERT_TRUE(sim->waitIdle(kEventually));
    Bytes joined;
    std::size_t packets = 0;
    for (const Bytes& p : appBytes(app)) {
        joined.insert(joined.end(), p.begin(), p.end());
        ++packets;
    }
    EXPECT_EQ(joined, stream);
    EXPECT_GT(packets, 17u); // no packet longer than one 4 KiB list
}

TEST_F(ZmidiLibTest, ReceivedPacketsAreTakenMessageByMessage)
{
    Record r(L"P0100", L"From P", L"To P");
    ASSERT_EQ(ZMIDI_AddPort(&r.info), 0);
    const midisys::ObjectRef app = sim->addApp("Sender");
    const midisys::EndpointRef to = findDestination("To P");
    sendAndSettle(app, to, {0x90, 0x3C, 0x7F}); // no input connection yet: dropped
    ZMIDI_HANDLE in = connect(r, 2);
    _ZMIDI_MESSAGE m = message(16);
    EXPECT_EQ(ZMIDI_Receive_NB(in, &m), 10);

    Bytes sysex = {0xF0};
    for (int i = 0; i < 18; ++i)
        sysex.push_back(static_cast<uint8_t>(i));
    sysex.push_back(0xF7); // 20 bytes
    Bytes packet = {0x90, 0x3C, 0x7F, 0xB0, 0x07, 0x64};
    for (uint8_t b : sysex)
        packet.push_back(b);
    packet.push_back(0x90); // a Note On cut by the packet's end
    packet.push_back(0x40);
    sendAndSettle(app, to, packet);

    struct Expected {
        int32_t type;
        int32_t flags;
        uint32_t shortMessage;
        Bytes bytes;
    };
    const Bytes first(sysex.begin(), sysex.begin() + 16);
    const Bytes rest(sysex.begin() + 16, sysex.end());
    const Expected rows[] = {
        {1, 0, 0x7F3C90, {}},
        {1, 0, 0x6407B0, {}},
        {2, 1, 0, first},
        {2, 0, 0, rest},
        {1, 0, 0x004090, {}}, // missing byte reads as 0, nothing past the packet
    };
    int row = 0;
    for (const Expected& e : rows) {
        m = message(16);
        ASSERT_EQ(ZMIDI_Receive(in, &m), 0) << row;
        EXPECT_EQ(m.type, e.type) << row;
        EXPECT_EQ(m.flags, e.flags) << row;
        if (e.type == 1)
            EXPECT_EQ(m.shortMessage, e.shortMessage) << row;
        else
            EXPECT_EQ(Bytes(m.buffer, m.buffer + m.length), e.bytes) << row;
        ++row;
    }
    EXPECT_EQ(ZMIDI_Receive_NB(in, &m), 10);
    m.buffer = nullptr;
    EXPECT_EQ(ZMIDI_Receive(in, &m), 1);
    m = message(16);
    m.bufferSize = 0;
    EXPECT_EQ(ZMIDI_Receive(in, &m), 1);
    EXPECT_EQ(ZMIDI_Receive(in, nullptr), 1);
}

TEST_F(ZmidiLibTest, AWaitingReceiverWakesForAPacketAndForTheLastDisconnect)
{
    Record r(L"P0100", L"From P", L"To P");
    ASSERT_EQ(ZMIDI_AddPort(&r.info), 0);
    ZMIDI_HANDLE in = connect(r, 2);
    const midisys::ObjectRef app = sim->addApp("Sender");

    int32_t first = -1;
    uint32_t packed = 0;
    Tr::Test::Latch firstDone;
    std::thread receiver([&] {
        unsigned char buf[16];
        _ZMIDI_MESSAGE m{};
        m.buffer = buf;
        m.bufferSize = sizeof buf;
        first = ZMIDI_Receive(in, &m);
        packed = m.shortMessage;
        firstDone.set();
        first = first == 0 ? ZMIDI_Receive(in, &m) : first; // waits until the disconnect
    });
    ASSERT_EQ(sim->appSendTo(app, findDestination("To P"), {0x80, 0x3C, 0x00}), 0);
    ASSERT_TRUE(firstDone.waitFor(kEventually));
    EXPECT_EQ(packed, 0x3C80u);
    EXPECT_EQ(ZMIDI_Disconnect(in, 2), 0);
    receiver.join();
    EXPECT_EQ(first, 5);
}

TEST_F(ZmidiLibTest, RemovingAPortWakesItsReceiverAndLeavesTheHandlesOfOthers)
{
    Record a(L"A0100", L"From A", L"To A");
    Record b(L"B0100", L"From B", L"To B");
    ASSERT_EQ(ZMIDI_AddPort(&a.info), 0);
    ASSERT_EQ(ZMIDI_AddPort(&b.info), 0);
    ZMIDI_HANDLE aIn = connect(a, 2);
    ZMIDI_HANDLE bIn = connect(b, 2);
    ZMIDI_HANDLE bOut = connect(b, 1);

    int32_t woken = -1;
    std::thread receiver([&] {
        unsigned char buf[16];
        _ZMIDI_MESSAGE m{};
        m.buffer = buf;
        m.bufferSize = sizeof buf;
        woken = ZMIDI_Receive(aIn, &m);
    });
    // The receiver may or may not be asleep yet: either way it ends with 5.
    ASSERT_EQ(ZMIDI_RemovePort(&a.info), 0);
    receiver.join();
    EXPECT_EQ(woken, 5);
    unsigned char buf[16];
    _ZMIDI_MESSAGE m{};
    m.buffer = buf;
    m.bufferSize = sizeof buf;
    EXPECT_EQ(ZMIDI_Receive_NB(aIn, &m), 5);
    EXPECT_EQ(ZMIDI_Disconnect(aIn, 2), 0);

    // B moved to index 0, and its handles still name B.
    const midisys::ObjectRef app = sim->addApp("Peer");
    ASSERT_EQ(sim->appSubscribe(app, findSource("From B")), 0);
    EXPECT_EQ(ZMIDI_SendShort(bOut, 0x7F3C90), 0);
    ASSERT_TRUE(waitAppReceived(app, 1));
    EXPECT_EQ(appBytes(app), std::vector<Bytes>({{0x90, 0x3C, 0x7F}}));
    ASSERT_EQ(sim->appSendTo(app, findDestination("To B"), {0xC0, 0x09}), 0);
    EXPECT_EQ(ZMIDI_Receive(bIn, &m), 0);
    EXPECT_EQ(m.shortMessage, 0x09C0u);
}

TEST_F(ZmidiLibTest, ShuttingDownTakesEveryPortAndHandleAway)
{
    Record r(L"P0100", L"From P", L"To P");
    ASSERT_EQ(ZMIDI_AddPort(&r.info), 0);
    ZMIDI_HANDLE out = connect(r, 1);
    zmidilib::shutdownLibrary();
    EXPECT_EQ(ZMIDI_GetPortCount(), 0);
    EXPECT_EQ(findSource("From P"), 0u);
    EXPECT_EQ(ZMIDI_SendShort(out, 0x90), 5);
    EXPECT_EQ(ZMIDI_AddPort(&r.info), 0); // a fresh client
    EXPECT_NE(findSource("From P"), 0u);
}

} // namespace
} // namespace Tr
