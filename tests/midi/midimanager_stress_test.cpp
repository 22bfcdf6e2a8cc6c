#include "midi/midimanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "tests/support/midimanagerpeers.h"

namespace Tr {
namespace {

using Test::FakeEndpoint;
using Test::FakeMidiInput;

// Four receive threads deliver input that goes along thru routes while the main thread
// refreshes, grows the lists, changes routes and aliases (rebuilding the thru lists) and opens
// and closes the ports. Run under the sanitizers, this shows the message road lock-free but
// safe: no freed entry, device or thru list is ever touched.
class MidiStressTest : public Test::MidiManagerFixture {};

TEST_F(MidiStressTest, InputAndThruRunWhileTheMainThreadChangesEverything)
{
    const int inputs = 4;
    std::vector<FakeEndpoint> ins;
    for (int i = 0; i < inputs; ++i)
        ins.emplace_back("In " + std::to_string(i));
    system->setEndpoints(1, ins);
    system->setEndpoints(0, {{"Out A"}, {"Out B"}});
    attachEngine();
    engine.recording = false;
    midi->SetSuspended(0);

    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    TMidiRouter* router = TMidiRouter::instance();
    aliases->AddAlias("A", "Out A", atMidiOut);
    aliases->AddAlias("B", "Out B", atMidiOut);
    for (int i = 0; i < inputs; ++i) {
        const std::string name = "In " + std::to_string(i);
        aliases->AddAlias(name.c_str(), name.c_str(), atMidiIn);
        router->AddRoute(aliases->GetAliasByName(name.c_str(), atMidiIn, 0),
                         aliases->GetAliasByName("A", atMidiOut, 0));
    }
    std::vector<FakeMidiInput*> devices;
    for (int i = 0; i < inputs; ++i) {
        midi->Open(i, 1, 0);
        devices.push_back(inputDevice(i));
        ASSERT_NE(devices.back(), nullptr);
    }
    midi->Open(0, 0, 0);
    midi->Open(1, 0, 0);
    outputDevice(0)->recording = false;
    outputDevice(1)->recording = false;

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < inputs; ++i)
        threads.emplace_back([&stop, device = devices[static_cast<size_t>(i)]] {
            std::vector<unsigned char> bytes{0x90, 0x3C, 0x40, 0xF0, 0x7E, 0x01, 0xF7};
            while (!stop.load())
                device->receive(bytes);
        });

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int round = 0;
    while (std::chrono::steady_clock::now() < end) {
        ++round;
        // Grow both lists now and then, and let an output come and go.
        std::vector<FakeEndpoint> outs{{"Out A"}, {"Out B"}};
        if (round % 2 == 0)
            outs.emplace_back("Out C");
        if (round % 50 == 0)
            outs.emplace_back("Out " + std::to_string(round));
        system->setEndpoints(0, outs);
        if (round % 50 == 0) {
            std::vector<FakeEndpoint> more = ins;
            more.emplace_back("Extra " + std::to_string(round));
            system->setEndpoints(1, more);
        }
        midi->RefreshDevList(round % 3 == 0, 0, 1);

        // Route changes rebuild every thru list; alias changes rebind.
        TMidiAlias* b = aliases->GetAliasByName("B", atMidiOut, 0);
        TMidiAlias* in0 = aliases->GetAliasByName("In 0", atMidiIn, 0);
        if (round % 2 == 0)
            router->AddRoute(in0, b);
        else
            router->RemoveRoute(in0, b);
        aliases->ModifyAlias("A", atMidiOut, "A", round % 4 == 0 ? "Out C" : "Out A", false);

        // Open and close ports.
        midi->Close(1, 0, 0, 0);
        midi->Open(1, 0, 0);
        midi->Close(round % inputs, 1, 0, 0);
        midi->Open(round % inputs, 1, 0);
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();

    EXPECT_GT(round, 10);
    EXPECT_GT(engine.messages.load(), 0);
    EXPECT_GT(engine.thrus.load(), 0);
    EXPECT_GT(outputDevice(0)->shortSends.load() + outputDevice(0)->longSends.load(), 0);
}

} // namespace
} // namespace Tr
