#include "midi/virtual/tvmidiinput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/blists.h"
#include "midi/emidierror.h"
#include "midi/mididevicedescriptor.h"
#include "midi/virtual/ezmidierror.h"
#include "midi/virtual/tvmidioutput.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidiportcount.h"
#include "tests/support/testlatch.h"
#include "tests/support/virtualportfixture.h"

namespace Tr {
namespace {

using Bytes = std::vector<uint8_t>;
using Tr::Test::kEventually;

class VirtualDeviceTest : public Tr::Test::VirtualPortTest {
protected:
    void SetUp() override
    {
        VirtualPortTest::SetUp();
        InitMidiManagerVirtualPortID("XQV1Celvix");
        factory = ZMIDIFactory::instance();
        app = sim->addApp("Peer");
    }

    // A device for the port at the library index (the factory's descriptor, or a made one).
    std::unique_ptr<TVMidiInput> input(int index)
    {
        auto* d = new MidiDeviceDescriptor(factory, 1, index, "In", "", "", "");
        auto in = std::unique_ptr<TVMidiInput>(static_cast<TVMidiInput*>(factory->CreateDevice(d)));
        delete d;
        in->SetDataListener(&recorder);
        return in;
    }
    std::unique_ptr<TVMidiOutput> output(int index)
    {
        auto* d = new MidiDeviceDescriptor(factory, 0, index, "Out", "", "", "");
        auto out = std::unique_ptr<TVMidiOutput>(static_cast<TVMidiOutput*>(factory->CreateDevice(d)));
        delete d;
        return out;
    }

    void send(const std::string& destination, const Bytes& bytes)
    {
        ASSERT_EQ(sim->appSendTo(app, findDestination(destination), bytes), 0);
    }

    bool waitReceives(const TVMidiInput& in, long count)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventually);
        while (in.GetReceiveCount() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return in.GetReceiveCount() >= count;
    }

    ZMIDIFactory* factory = nullptr;
    midisys::ObjectRef app = 0;
    Tr::Test::VirtualInputRecorder recorder;
};

TEST_F(VirtualDeviceTest, WhatAnApplicationSendsReachesTheListenerOnTheReceiveThreadOnceStarted)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("XQV.1 Celvix", 1, 0, 0, 1));
    auto in = input(0);
    in->Open();
    ASSERT_TRUE(in->IsOpen());
    EXPECT_FALSE(in->IsStarted());
    send("To XQV.1 Celvix", {0x90, 0x3C, 0x01}); // open, not started: dropped
    // The thread has taken it once it asks for the next message.
    ASSERT_TRUE(waitReceives(*in, 2));
    in->Start();
    send("To XQV.1 Celvix", {0x90, 0x3C, 0x7F});
    ASSERT_TRUE(recorder.waitFor(1, kEventually));
    send("To XQV.1 Celvix", {0xB0, 0x07, 0x64, 0xC0, 0x05});
    ASSERT_TRUE(recorder.waitFor(3, kEventually));
    EXPECT_EQ(recorder.messages(), std::vector<Bytes>({{0x90, 0x3C, 0x7F}, {0xB0, 0x07, 0x64}, {0xC0, 0x05}}));
    EXPECT_EQ(recorder.stamps(), std::vector<unsigned long long>({0, 0, 0}));
    EXPECT_EQ(recorder.offThread(), 0);
    in->Stop();
    EXPECT_FALSE(in->IsStarted());
    in->Close();
    EXPECT_FALSE(in->HasReceiveThread());
    EXPECT_EQ(in->GetPortInfo(), nullptr);
}

TEST_F(VirtualDeviceTest, RealTimeBytesPassOnlyWhileTheirSwitchIsOnAndLongSysexArrivesInPieces)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("P", 1, 0, 0, 1));
    auto in = input(0);
    in->Open();
    in->Start();
    in->SetActiveSensing(0);
    in->SetTimingClock(0);
    send("To P", {0xFE, 0xF8, 0xFA});
    ASSERT_TRUE(recorder.waitFor(1, kEventually));
    in->SetActiveSensing(1);
    send("To P", {0xFE});
    ASSERT_TRUE(recorder.waitFor(2, kEventually));
    Bytes sysex(20000, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    send("To P", sysex);
    ASSERT_TRUE(recorder.waitFor(4, kEventually));
    const std::vector<Bytes> got = recorder.messages();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], Bytes({0xFA}));
    EXPECT_EQ(got[1], Bytes({0xFE}));
    EXPECT_EQ(got[2], Bytes(sysex.begin(), sysex.begin() + 15360));
    EXPECT_EQ(got[3], Bytes(sysex.begin() + 15360, sysex.end()));
}

TEST_F(VirtualDeviceTest, TheOutputSendsOutOfTheSourceToReadingApplications)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("XQV.1 Celvix", 1, 0, 0, 1));
    ASSERT_EQ(sim->appSubscribe(app, findSource("From XQV.1 Celvix")), 0);
    auto out = output(0);
    EXPECT_EQ(out->SendShort(0x90, 0x3C, 0x7F), 0); // closed
    out->Open();
    ASSERT_TRUE(out->IsOpen());
    EXPECT_EQ(out->SendShort(0x90, 0xC0, 0xFF), 1);
    EXPECT_EQ(out->SendShort(0xFFC090u), 1);
    unsigned char sysex[] = {0xF0, 0x7E, 0x01, 0xF7};
    EXPECT_EQ(out->SendLong(sysex, 4), 1);
    EXPECT_EQ(out->SendLongWait(sysex, 4, nullptr), 4);
    EXPECT_EQ(out->SendLongWait(sysex, 0, nullptr), 0);
    ASSERT_TRUE(waitAppReceived(app, 4));
    EXPECT_EQ(appBytes(app), std::vector<Bytes>({{0x90, 0x40, 0x7F},
                                                 {0x90, 0xC0, 0xFF},
                                                 {0xF0, 0x7E, 0x01, 0xF7},
                                                 {0xF0, 0x7E, 0x01, 0xF7}}));
    out->Close();
    EXPECT_EQ(out->SendShort(0x90, 0x3C, 0x7F), 0);
}

TEST_F(VirtualDeviceTest, OpeningFailsWithTheTextsOfItsCause)
{
    std::wstring id = L"XQV1Celvix0100";
    ZMIDI_PORT_INFO sourceOnly{ZMIDI_VERSION, ZMIDI_KIND_INPUT, id.c_str(), L"From S", nullptr, 0, 0};
    ASSERT_EQ(ZMIDI_AddPort(&sourceOnly), 0);
    auto noDestination = input(0);
    try {
        noDestination->Open();
        FAIL();
    } catch (const EMidiError& e) {
        EXPECT_STREQ(e.what(), "Cannot open virtual MIDI port ''.");
    }
    EXPECT_FALSE(noDestination->IsOpen());
    auto missing = input(5);
    try {
        missing->Open();
        FAIL();
    } catch (const EZMIDIError& e) {
        EXPECT_STREQ(e.what(), "getting info about virtual input port\r\ninvalid parameter");
        EXPECT_EQ(e.code(), 1u);
    }
    try {
        missing->Start();
        FAIL();
    } catch (const EMidiError& e) {
        EXPECT_STREQ(e.what(), "Cannot start virtual MIDI IN if port not opened.");
    }
    auto missingOut = output(5);
    try {
        missingOut->Open();
        FAIL();
    } catch (const EZMIDIError& e) {
        EXPECT_STREQ(e.what(), "getting info for virtual output port.\r\ninvalid parameter");
    }
    // An output on a port without a source stays closed without an error.
    std::wstring id2 = L"XQV1Celvix0101";
    ZMIDI_PORT_INFO destinationOnly{ZMIDI_VERSION, ZMIDI_KIND_OUTPUT, id2.c_str(), nullptr, L"To D", 0, 0};
    ASSERT_EQ(ZMIDI_AddPort(&destinationOnly), 0);
    auto noSource = output(1);
    EXPECT_NO_THROW(noSource->Open());
    EXPECT_FALSE(noSource->IsOpen());
}

TEST_F(VirtualDeviceTest, ClosingWhileTheThreadWaitsEndsAndJoinsIt)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("P", 1, 0, 0, 1));
    for (int round = 0; round < 20; ++round) {
        auto in = input(0);
        in->Open();
        in->Start();
        // Until the thread has asked once it may not wait yet; both cases must end.
        if (round % 2 == 0) {
            ASSERT_TRUE(waitReceives(*in, 1)) << round;
        }
        in->Close();
        EXPECT_FALSE(in->HasReceiveThread()) << round;
        // Deleting right after the close: the thread is gone, nothing touches the input.
    }
}

// Closes its input from inside a delivery, as a listener may.
class ClosingRecorder : public TMidiDeviceDataListener {
public:
    virtual ~ClosingRecorder() = default;
    void OnMidiDeviceMessage(TMidiInputBase* input, unsigned long long, unsigned char*, int) override
    {
        input->Close();
        closed.set();
    }
    Tr::Test::Latch closed;
};

TEST_F(VirtualDeviceTest, AnInputClosedFromItsOwnDeliveryEndsItsThreadByItself)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("P", 1, 0, 0, 1));
    ClosingRecorder closer;
    auto in = input(0);
    in->SetDataListener(&closer);
    in->Open();
    in->Start();
    send("To P", {0x90, 0x3C, 0x7F});
    ASSERT_TRUE(closer.closed.waitFor(kEventually));
    EXPECT_FALSE(in->IsOpen());
    EXPECT_FALSE(in->HasReceiveThread());
}

TEST_F(VirtualDeviceTest, RemovingAnotherPortLeavesTheOpenDevicesOnTheirOwnPort)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("A", 1, 0, 0, 1));
    ASSERT_TRUE(SetVirtualMidiPortCount("B", 1, 0, 0, 1));
    auto bIn = input(1);
    auto bOut = output(1);
    bIn->Open();
    bIn->Start();
    bOut->Open();
    ASSERT_TRUE(RemoveVirtualMidiPort("A")); // B moves to index 0
    ASSERT_EQ(sim->appSubscribe(app, findSource("From B")), 0);
    EXPECT_EQ(bOut->SendShort(0x90, 0x3C, 0x7F), 1);
    ASSERT_TRUE(waitAppReceived(app, 1));
    EXPECT_EQ(appBytes(app), std::vector<Bytes>({{0x90, 0x3C, 0x7F}}));
    send("To B", {0xC0, 0x07});
    ASSERT_TRUE(recorder.waitFor(1, kEventually));
    EXPECT_EQ(recorder.messages(), std::vector<Bytes>({{0xC0, 0x07}}));
}

TEST_F(VirtualDeviceTest, AReceiveThatKeepsFailingIsPacedNotSpun)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("P", 1, 0, 0, 1));
    auto in = input(0);
    in->Open();
    in->Start();
    ASSERT_TRUE(RemoveVirtualMidiPort("P")); // from now on every receive answers 5
    auto waitCount = [&](long count) { return waitReceives(*in, count); };
    ASSERT_TRUE(waitCount(2));
    const long start = in->GetReceiveCount();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitCount(start + 5));
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    // Five failing receives with a pause after each: at least 40 ms, never a spin.
    EXPECT_GE(elapsed, std::chrono::milliseconds(40));
    in->Close();
    EXPECT_FALSE(in->HasReceiveThread());
}

} // namespace
} // namespace Tr
