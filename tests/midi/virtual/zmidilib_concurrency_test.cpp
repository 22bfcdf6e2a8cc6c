#include "midi/virtual/zmidilib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "midi/mididevicedescriptor.h"
#include "midi/virtual/tvmidiinput.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidiportcount.h"
#include "midi/tmidioutputbase.h"
#include "tests/support/testlatch.h"
#include "tests/support/virtualportfixture.h"

namespace Tr {
namespace {

using Tr::Test::kEventually;
using Clock = std::chrono::steady_clock;

class ZmidiConcurrencyTest : public Tr::Test::VirtualPortTest {};

// One port keeps sending and receiving through its devices while other threads add and
// remove ports, open and close inputs on them and flood them from another application.
TEST_F(ZmidiConcurrencyTest, PortChangesNeverDisturbTrafficOnOtherPorts)
{
    InitMidiManagerVirtualPortID("XQV1Celvix");
    ZMIDIFactory* factory = ZMIDIFactory::instance();
    ASSERT_TRUE(SetVirtualMidiPortCount("Stable", 1, 0, 0, 1));
    const midisys::ObjectRef app = sim->addApp("Flooder");
    const midisys::EndpointRef stableTo = findDestination("To Stable");
    ASSERT_EQ(sim->appSubscribe(app, findSource("From Stable")), 0);

    auto* inDescriptor = new MidiDeviceDescriptor(factory, 1, 0, "Stable In", "", "", "");
    auto* outDescriptor = new MidiDeviceDescriptor(factory, 0, 0, "Stable Out", "", "", "");
    std::unique_ptr<TMidiDeviceBase> in(factory->CreateDevice(inDescriptor));
    std::unique_ptr<TMidiDeviceBase> out(factory->CreateDevice(outDescriptor));
    delete inDescriptor;
    delete outDescriptor;
    auto* input = static_cast<TVMidiInput*>(in.get());
    auto* output = static_cast<TMidiOutputBase*>(out.get());
    Tr::Test::VirtualInputRecorder recorder;
    input->SetDataListener(&recorder);
    input->Open();
    input->Start();
    output->Open();

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        while (!stop.load()) {
            if (output->SendShort(0x90, 0x3C, 0x7F) == 1)
                sent.fetch_add(1);
            std::this_thread::yield();
        }
    });
    std::thread flooder([&] {
        while (!stop.load()) {
            sim->appSendTo(app, stableTo, {0xB0, 0x01, 0x02});
            // Also into whatever churn port exists right now.
            for (std::size_t i = 0; i < sim->GetNumberOfDestinations(); ++i) {
                const midisys::EndpointRef to = sim->GetDestination(i);
                if (to != stableTo)
                    sim->appSendTo(app, to, {0xF0, 0x01, 0x02, 0xF7});
            }
            std::this_thread::yield();
        }
    });
    std::thread churn([&] {
        int round = 0;
        while (!stop.load()) {
            const std::wstring id = L"Churn" + std::to_wstring(round++);
            ZMIDI_PORT_INFO r{ZMIDI_VERSION, ZMIDI_KIND_BOTH, id.c_str(), L"From C", L"To C", 0, 0};
            if (ZMIDI_AddPort(&r) != 0)
                continue;
            auto* d = new MidiDeviceDescriptor(factory, 1, r.index, "Churn In", "", "", "");
            std::unique_ptr<TMidiDeviceBase> churnIn(factory->CreateDevice(d));
            delete d;
            Tr::Test::VirtualInputRecorder sink;
            static_cast<TVMidiInput*>(churnIn.get())->SetDataListener(&sink);
            try {
                churnIn->Open();
                static_cast<TVMidiInput*>(churnIn.get())->Start();
            } catch (const std::exception&) {
            }
            // Removed while its input is open and its receiver may be waiting.
            ZMIDI_RemovePort(&r);
            churnIn->Close();
        }
    });

    const auto until = Clock::now() + std::chrono::milliseconds(1200);
    while (Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.store(true);
    sender.join();
    flooder.join();
    churn.join();

    EXPECT_GT(sent.load(), 0);
    EXPECT_TRUE(recorder.waitFor(1, kEventually));
    for (const std::vector<uint8_t>& m : recorder.messages())
        EXPECT_EQ(m, std::vector<uint8_t>({0xB0, 0x01, 0x02}));
    EXPECT_EQ(recorder.offThread(), 0);
    input->Close();
    output->Close();
    ASSERT_TRUE(sim->waitIdle(kEventually));
    for (const std::vector<uint8_t>& m : appBytes(app))
        EXPECT_EQ(m, std::vector<uint8_t>({0x90, 0x3C, 0x7F}));
}

// Each packet wakes the receiver, even when it arrives between the receiver's look at the
// empty queue and its sleep: a lost wake-up would leave a round waiting for a packet that
// never comes.
TEST_F(ZmidiConcurrencyTest, EveryPacketWakesAWaitingReceiver)
{
    ZMIDI_PORT_INFO r{ZMIDI_VERSION, ZMIDI_KIND_BOTH, L"W0100", L"From W", L"To W", 0, 0};
    ASSERT_EQ(ZMIDI_AddPort(&r), 0);
    ZMIDI_HANDLE handle = nullptr;
    ASSERT_EQ(ZMIDI_Connect(&r, ZMIDI_CONNECT_INPUT, &handle), 0);
    const midisys::ObjectRef app = sim->addApp("Sender");
    const midisys::EndpointRef to = findDestination("To W");
    constexpr int kRounds = 2000;
    std::atomic<int> received{0};
    std::thread receiver([&] {
        unsigned char buffer[8];
        _ZMIDI_MESSAGE m{};
        m.buffer = buffer;
        m.bufferSize = sizeof buffer;
        while (received.load() < kRounds && ZMIDI_Receive(handle, &m) == 0)
            received.fetch_add(1);
    });
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(sim->appSendTo(app, to, {0x90, static_cast<uint8_t>(round & 0x7F), 0x40}), 0);
        // One packet at a time: the next goes only once this one was taken.
        const auto until = Clock::now() + std::chrono::milliseconds(kEventually);
        while (received.load() <= round && Clock::now() < until)
            std::this_thread::yield();
        if (received.load() <= round) {
            ADD_FAILURE() << "round " << round << " was never taken";
            break;
        }
    }
    ZMIDI_Disconnect(handle, ZMIDI_CONNECT_INPUT); // ends a receiver left waiting
    receiver.join();
    EXPECT_EQ(received.load(), kRounds);
}

// A receiver woken by the removal of its port must find the port whole.
TEST_F(ZmidiConcurrencyTest, ARemovedPortOutlivesItsWokenReceiver)
{
    for (int round = 0; round < 200; ++round) {
        const std::wstring id = L"P" + std::to_wstring(round);
        ZMIDI_PORT_INFO r{ZMIDI_VERSION, ZMIDI_KIND_BOTH, id.c_str(), L"From P", L"To P", 0, 0};
        ASSERT_EQ(ZMIDI_AddPort(&r), 0);
        ZMIDI_HANDLE handle = nullptr;
        ASSERT_EQ(ZMIDI_Connect(&r, ZMIDI_CONNECT_INPUT, &handle), 0);
        int32_t result = -1;
        std::thread receiver([&] {
            unsigned char buffer[8];
            _ZMIDI_MESSAGE m{};
            m.buffer = buffer;
            m.bufferSize = sizeof buffer;
            result = ZMIDI_Receive(handle, &m);
        });
        ASSERT_EQ(ZMIDI_RemovePort(&r), 0);
        receiver.join();
        EXPECT_EQ(result, 5) << round;
        EXPECT_EQ(ZMIDI_Disconnect(handle, ZMIDI_CONNECT_INPUT), 0);
    }
}

} // namespace
} // namespace Tr
