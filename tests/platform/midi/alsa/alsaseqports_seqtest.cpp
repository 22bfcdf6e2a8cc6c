#include "platform/midi/alsa/alsaseqports.h"

#include "tests/platform/midi/alsa/seqtest.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace Tr {
namespace midisys {
namespace {

using namespace Test;
using AlsaListPortsTest = SeqTest;

const AlsaPortInfo* Find(const std::vector<AlsaPortInfo>& ports, int client, int port)
{
    for (const AlsaPortInfo& p : ports)
        if (p.client == client && p.port == port)
            return &p;
    return nullptr;
}

TEST_F(AlsaListPortsTest, ListsMidiThroughAsADriversSourceAndDestination)
{
    const std::vector<AlsaPortInfo> ports = AlsaListPorts(seq_);
    if (Find(ports, kThroughClient, 0) == nullptr && !InsideTestMachine()) {
        GTEST_SKIP() << "skipped: no client 14 here; \"modprobe snd-seq-dummy\" adds it";
    }
    const AlsaPortInfo* through = Find(ports, kThroughClient, 0);
    ASSERT_NE(through, nullptr);
    EXPECT_TRUE(through->isSource);
    EXPECT_TRUE(through->isDestination);
    EXPECT_EQ(through->owner, AlsaOwner::Kernel);
    EXPECT_EQ(through->portName, "Midi Through Port-0");
    EXPECT_EQ(through->clientName, "Midi Through");
    EXPECT_EQ(through->cardID, "");  // a kernel module without a card
    EXPECT_EQ(through->deviceUniqueID(), AlsaDeviceUniqueID("Midi Through"));
    EXPECT_EQ(through->entityUniqueID(), AlsaEntityUniqueID(through->deviceUniqueID(), 0, 0));
    EXPECT_EQ(AlsaModelName(through->owner, through->cardName, through->clientName),
              "Midi Through");
    for (const AlsaPortInfo& p : ports) {
        EXPECT_NE(p.client, SND_SEQ_CLIENT_SYSTEM) << "the System client's port " << p.port;
    }
}

TEST_F(AlsaListPortsTest, ListsAProgramsPortsByWhatOthersMayDoWithThem)
{
    struct Row {
        const char* name;
        unsigned int caps;
        bool listed;
        bool isSource;
        bool isDestination;
    };
    const Row rows[] = {
        {"readable", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, true, true, false},
        {"writable", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, true, false, true},
        {"both ways",
         SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE |
             SND_SEQ_PORT_CAP_SUBS_WRITE,
         true, true, true},
        {"read without subscription", SND_SEQ_PORT_CAP_READ, false, false, false},
        {"write without subscription", SND_SEQ_PORT_CAP_WRITE, false, false, false},
        {"not exported",
         SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, false,
         false, false},
    };
    std::vector<int> made;
    for (const Row& row : rows) {
        const int port = snd_seq_create_simple_port(seq_, row.name, row.caps,
                                                     SND_SEQ_PORT_TYPE_APPLICATION);
        ASSERT_GE(port, 0) << row.name;
        made.push_back(port);
    }
    const std::vector<AlsaPortInfo> ports = AlsaListPorts(seq_);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const Row& row = rows[i];
        const AlsaPortInfo* p = Find(ports, self_, made[i]);
        ASSERT_EQ(p != nullptr, row.listed) << row.name;
        if (p == nullptr)
            continue;
        EXPECT_EQ(p->isSource, row.isSource) << row.name;
        EXPECT_EQ(p->isDestination, row.isDestination) << row.name;
        EXPECT_EQ(p->owner, AlsaOwner::Application) << row.name;
        EXPECT_EQ(p->portName, row.name);
        EXPECT_EQ(p->clientName, "seq smoke test");
    }
    for (std::size_t i = 1; i < ports.size(); ++i) {
        const bool ordered = ports[i - 1].client < ports[i].client ||
                             (ports[i - 1].client == ports[i].client &&
                              ports[i - 1].port < ports[i].port);
        EXPECT_TRUE(ordered) << i;
    }
}

TEST_F(AlsaListPortsTest, ADriversPortsKeepTheirUniqueIDsWhenItIsLoadedAgain)
{
    if (!InsideTestMachine()) {
        GTEST_SKIP() << "skipped: loads and unloads snd-virmidi, which only happens inside "
                        "the virtual machine of \"make test-alsa-vm\"";
    }
    ASSERT_FALSE(ModuleLoaded("snd_virmidi")) << "snd-virmidi was loaded before the test";
    ASSERT_EQ(snd_seq_connect_from(seq_, port_, SND_SEQ_CLIENT_SYSTEM,
                                   SND_SEQ_PORT_SYSTEM_ANNOUNCE),
              0);
    // Waits until the announce port has reported `count` events of the type for other clients.
    auto waitFor = [this](int type, int count) {
        snd_seq_event_t ev;
        int seen = 0;
        while (seen < count && Next(&ev, kSeqWaitMs)) {
            if (ev.type == type && ev.data.addr.client != self_)
                ++seen;
        }
        return seen == count;
    };
    struct Ids {
        int32_t device;
        int32_t entity;
        std::string name;
        bool operator==(const Ids& o) const
        {
            return device == o.device && entity == o.entity && name == o.name;
        }
    };
    // The drivers' ports other than Midi Through, as (device ID, entity ID, name).
    auto plug = [&](std::vector<Ids>* out) {
        ASSERT_EQ(RunProgram({"modprobe", "snd-virmidi",
                              "midi_devs=" + std::to_string(kVirmidiDevices)}),
                  0);
        ASSERT_TRUE(waitFor(SND_SEQ_EVENT_PORT_START, kVirmidiDevices));
        for (const AlsaPortInfo& p : AlsaListPorts(seq_)) {
            if (p.owner != AlsaOwner::Kernel || p.client == kThroughClient)
                continue;
            EXPECT_TRUE(p.isSource && p.isDestination) << p.portName;
            EXPECT_NE(p.cardID, "") << p.portName;
            EXPECT_NE(p.cardName, "") << p.portName;
            EXPECT_EQ(p.deviceUniqueID(), AlsaDeviceUniqueID(p.cardID)) << p.portName;
            EXPECT_EQ(AlsaModelName(p.owner, p.cardName, p.clientName), p.cardName);
            out->push_back({p.deviceUniqueID(), p.entityUniqueID(), p.portName});
        }
        ASSERT_EQ(RunProgram({"rmmod", "snd_virmidi", "snd_seq_virmidi"}), 0);
        ASSERT_TRUE(waitFor(SND_SEQ_EVENT_PORT_EXIT, kVirmidiDevices));
    };
    std::vector<Ids> first;
    std::vector<Ids> second;
    plug(&first);
    plug(&second);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kVirmidiDevices));
    EXPECT_TRUE(first == second);
    std::set<int32_t> devices;
    std::set<int32_t> entities;
    for (const Ids& ids : first) {
        devices.insert(ids.device);
        entities.insert(ids.entity);
    }
    EXPECT_EQ(devices.size(), 1u) << "one card, one device";
    EXPECT_EQ(entities.size(), first.size()) << "an entity ID of its own for each port";
}

}  // namespace
}  // namespace midisys
}  // namespace Tr
