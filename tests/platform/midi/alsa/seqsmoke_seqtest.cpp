// The kernel sequencer this project's ALSA code runs on, checked through libasound alone: the
// clients a fresh sequencer has, a note through "Midi Through", and the announce port's report
// of a driver that comes and goes. Where /dev/snd/seq is missing every test is skipped;
// scripts/alsa-vm runs the program in a machine that has one ("make test-alsa-vm").

#include "tests/platform/midi/alsa/seqtest.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace Tr {
namespace {

using namespace Test;
using KernelSequencer = SeqTest;

TEST_F(KernelSequencer, ListsTheSystemClientAndMidiThrough)
{
    std::map<int, std::string> clients = Clients();
    EXPECT_EQ(clients[SND_SEQ_CLIENT_SYSTEM], "System");
    EXPECT_EQ(Ports(SND_SEQ_CLIENT_SYSTEM),
              (std::map<int, std::string>{{SND_SEQ_PORT_SYSTEM_TIMER, "Timer"},
                                          {SND_SEQ_PORT_SYSTEM_ANNOUNCE, "Announce"}}));
    if (clients.count(kThroughClient) == 0 && !InsideTestMachine()) {
        GTEST_SKIP() << "skipped: no client 14 here; \"modprobe snd-seq-dummy\" adds it";
    }
    EXPECT_EQ(clients[kThroughClient], "Midi Through");
    EXPECT_EQ(Ports(kThroughClient), (std::map<int, std::string>{{0, "Midi Through Port-0"}}));
}

TEST_F(KernelSequencer, ANoteSentToMidiThroughComesBackThroughASubscription)
{
    if (Clients().count(kThroughClient) == 0 && !InsideTestMachine()) {
        GTEST_SKIP() << "skipped: no client 14 here; \"modprobe snd-seq-dummy\" adds it";
    }
    ASSERT_EQ(snd_seq_connect_from(seq_, port_, kThroughClient, 0), 0);

    snd_seq_event_t note;
    snd_seq_ev_clear(&note);
    snd_seq_ev_set_source(&note, port_);
    snd_seq_ev_set_dest(&note, kThroughClient, 0);
    snd_seq_ev_set_direct(&note);
    snd_seq_ev_set_noteon(&note, 9, 60, 100);
    ASSERT_GE(snd_seq_event_output_direct(seq_, &note), 0);

    snd_seq_event_t got;
    ASSERT_TRUE(Next(&got, kSeqWaitMs)) << "nothing came back from 14:0";
    EXPECT_EQ(got.type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(Address(got.source.client, got.source.port), Address(kThroughClient, 0));
    EXPECT_EQ(Address(got.dest.client, got.dest.port), Address(self_, port_));
    EXPECT_EQ(got.data.note.channel, 9);
    EXPECT_EQ(got.data.note.note, 60);
    EXPECT_EQ(got.data.note.velocity, 100);
    EXPECT_FALSE(Next(&got, 200)) << "one note sent, a second event came back";
}

TEST_F(KernelSequencer, AnnouncesTheClientsAndPortsOfADriverThatComesAndGoes)
{
    if (!InsideTestMachine()) {
        GTEST_SKIP() << "skipped: loads and unloads snd-virmidi, which only happens inside "
                        "the virtual machine of \"make test-alsa-vm\"";
    }
    ASSERT_FALSE(ModuleLoaded("snd_virmidi")) << "snd-virmidi was loaded before the test";
    ASSERT_EQ(snd_seq_connect_from(seq_, port_, SND_SEQ_CLIENT_SYSTEM,
                                   SND_SEQ_PORT_SYSTEM_ANNOUNCE),
              0);

    // Collects the announced clients and ports until the expected counts are reached; our own
    // subscription's PORT_SUBSCRIBED and anything else is passed over.
    auto collect = [this](int clientType, int portType, std::set<int>* clients,
                          std::set<Address>* ports) {
        snd_seq_event_t ev;
        while (static_cast<int>(clients->size()) < kVirmidiDevices ||
               static_cast<int>(ports->size()) < kVirmidiDevices) {
            if (!Next(&ev, kSeqWaitMs)) {
                return;
            }
            if (ev.type == clientType && ev.data.addr.client != self_) {
                clients->insert(ev.data.addr.client);
            } else if (ev.type == portType && ev.data.addr.client != self_) {
                ports->insert(Address(ev.data.addr.client, ev.data.addr.port));
            }
        }
    };

    ASSERT_EQ(RunProgram({"modprobe", "snd-virmidi", "midi_devs=" + std::to_string(kVirmidiDevices)}),
              0);
    std::set<int> started;
    std::set<Address> portsStarted;
    collect(SND_SEQ_EVENT_CLIENT_START, SND_SEQ_EVENT_PORT_START, &started, &portsStarted);
    ASSERT_EQ(started.size(), static_cast<size_t>(kVirmidiDevices));
    std::set<int> portClients;
    for (const Address& a : portsStarted) {
        portClients.insert(a.first);
    }
    EXPECT_EQ(portClients, started) << "one port for each new client";

    std::map<int, std::string> clients = Clients();
    for (int c : started) {
        ASSERT_EQ(clients.count(c), 1u) << "client " << c;
        EXPECT_EQ(clients[c].rfind("Virtual Raw MIDI", 0), 0u) << clients[c];
        snd_seq_client_info_t* info = nullptr;
        snd_seq_client_info_alloca(&info);
        ASSERT_EQ(snd_seq_get_any_client_info(seq_, c, info), 0);
        EXPECT_EQ(snd_seq_client_info_get_type(info), SND_SEQ_KERNEL_CLIENT) << "client " << c;
    }

    // busybox "modprobe -r" unloads but reports a failure, so rmmod takes both modules.
    ASSERT_EQ(RunProgram({"rmmod", "snd_virmidi", "snd_seq_virmidi"}), 0);
    std::set<int> exited;
    std::set<Address> portsExited;
    collect(SND_SEQ_EVENT_CLIENT_EXIT, SND_SEQ_EVENT_PORT_EXIT, &exited, &portsExited);
    EXPECT_EQ(exited, started);
    EXPECT_EQ(portsExited, portsStarted);
    clients = Clients();
    for (int c : started) {
        EXPECT_EQ(clients.count(c), 0u) << "client " << c << " is still listed";
    }
}

}  // namespace
}  // namespace Tr
