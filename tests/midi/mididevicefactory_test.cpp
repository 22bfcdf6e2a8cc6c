#include "midi/mididevicefactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/tstringlist.h"
#include "midi/mididevicedescriptor.h"
#include "tests/support/midifakebackend.h"

namespace Tr {
namespace {

using Test::FakeEndpoint;
using Test::FakeMidiFactory;
using Names = std::vector<std::string>;

unsigned fakeNow = 0;
unsigned fakeClock()
{
    return fakeNow;
}

class DeviceFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeNow = 100000;
        factory.SetClockForTesting(&fakeClock);
    }

    FakeMidiFactory factory;
};

TEST_F(DeviceFactory, SameNamedEndpointsAreNumberedAndIdenticalOnesRenamed)
{
    const struct {
        const char* what;
        std::vector<FakeEndpoint> endpoints;
        Names names;
    } rows[] = {
        {"three devices", {{"Port", "S1", "I1"}, {"Port", "S2", "I2"}, {"Port", "S3", "I3"}},
         {"Port", "Port (2)", "Port (3)"}},
        {"no identity", {{"Port"}, {"Port"}}, {"Port", "Port (2)"}},
        {"one entity twice", {{"Port", "S1", "I1"}, {"Port", "S1", "I1"}}, {"Port 1", "Port 2"}},
        {"one entity twice and other hardware",
         {{"Port", "S1", "I1"}, {"Port", "S1", "I1"}, {"Port", "S9", "I9"}},
         {"Port 1", "Port 2", "Port (3)"}},
        {"serial without interface is no identity", {{"Port", "S1", ""}, {"Port", "S1", ""}},
         {"Port", "Port (2)"}},
        {"unique names", {{"A"}, {"B"}, {"a"}}, {"A", "B", "a"}},
        {"groups apart", {{"A"}, {"B"}, {"A"}, {"B"}, {"A"}},
         {"A", "B", "A (2)", "B (2)", "A (3)"}},
    };
    for (const auto& row : rows) {
        factory.setEndpoints(1, row.endpoints);
        factory.ClearCache();
        EXPECT_EQ(factory.listedNames(1), row.names) << row.what;
    }
    // The renamed ones carry duplicate number 0 and the new name itself.
    factory.setEndpoints(0, {{"Port", "S1", "I1"}, {"Port", "S1", "I1"}});
    factory.ClearCache();
    MidiDeviceDescriptor* second = factory.getDevice(false, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->name.c_str(), "Port 2");
    EXPECT_EQ(second->duplicateNumber, 0);
}

TEST_F(DeviceFactory, RebuildsOnlyAfterQuietTime)
{
    factory.setEndpoints(1, {{"A"}});
    const struct {
        unsigned advance;
        bool rebuilds;
    } steps[] = {
        {0, true},      // the first request always rebuilds
        {1000, false}, {1000, false}, {1000, false}, // polled every second: kept for ever
        {1499, false},  {1500, true}, {0, false},    {2000, true},
        // A clock that went backwards rebuilds.
        {static_cast<unsigned>(-10), true}, {10, false},
    };
    int rebuilds = factory.GetRebuildCount();
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        fakeNow += steps[i].advance;
        factory.requireCache();
        const int now = factory.GetRebuildCount();
        EXPECT_EQ(now - rebuilds, steps[i].rebuilds ? 1 : 0) << "step " << i;
        rebuilds = now;
    }
}

TEST_F(DeviceFactory, ThrottleCountsAcrossTheClockWrap)
{
    fakeNow = 0xFFFFFF00u;
    factory.requireCache();
    const int rebuilds = factory.GetRebuildCount();
    fakeNow += 0x200; // 512 ms later, past the wrap
    factory.requireCache();
    EXPECT_EQ(factory.GetRebuildCount(), rebuilds);
    fakeNow += 1500;
    factory.requireCache();
    EXPECT_EQ(factory.GetRebuildCount(), rebuilds + 1);
}

TEST_F(DeviceFactory, ClearedCacheRebuildsAtTheNextRequest)
{
    factory.requireCache();
    const int rebuilds = factory.GetRebuildCount();
    factory.ClearCache();
    factory.requireCache();
    EXPECT_EQ(factory.GetRebuildCount(), rebuilds + 1);
}

TEST(DeviceFactoryLive, DeviceArrivingWithinTheQuietTimeIsListedAtOnce)
{
    fakeNow = 50000;
    FakeMidiFactory live(0x4944494D, true);
    live.SetClockForTesting(&fakeClock);
    live.setEndpoints(1, {{"A"}});
    EXPECT_EQ(live.listedNames(1), (Names{"A"}));

    // B arrives 200 ms later: the live count knows it, and the list must too.
    fakeNow += 200;
    live.setEndpoints(1, {{"A"}, {"B"}});
    EXPECT_EQ(live.GetNumDevs(1), 2);
    EXPECT_EQ(live.listedNames(1), (Names{"A", "B"}));
    fakeNow += 200;
    live.setEndpoints(1, {{"B"}});
    EXPECT_EQ(live.listedNames(1), (Names{"B"}));
}

TEST_F(DeviceFactory, ListsAreCopiesInCacheOrder)
{
    factory.setEndpoints(0, {{"A", "", "", "Pub A"}, {"B"}, {"A"}});
    BOwnedList<MidiDeviceDescriptor*> list;
    for (int i = 0; i < 5; ++i)
        list.add(new MidiDeviceDescriptor);
    factory.GetDeviceList(0, list);
    ASSERT_EQ(list.count, 3);
    EXPECT_NE(list.items[0], factory.getDevice(false, 0));
    EXPECT_TRUE(list.items[0]->IsEqual(factory.getDevice(false, 0)));
    EXPECT_STREQ(list.items[2]->GetName().c_str(), "A (2)");

    TStringList names;
    names.Add("stale");
    factory.GetDeviceList(0, names);
    ASSERT_EQ(names.Count(), 3);
    EXPECT_STREQ(names.GetString(2).c_str(), "A (2)");
    EXPECT_EQ(names.GetObject(2), reinterpret_cast<void*>(2));

    factory.GetPublicDeviceNameList(0, names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_STREQ(names.GetString(0).c_str(), "Pub A");
    EXPECT_EQ(names.GetObject(0), nullptr);

    EXPECT_EQ(factory.getDevice(false, 3), nullptr);
    EXPECT_EQ(factory.getDevice(false, -1), nullptr);
    EXPECT_EQ(factory.getDevice(true, 0), nullptr);
    EXPECT_EQ(factory.GetNumDevs(0), 3);
    EXPECT_EQ(factory.GetNumDevs(1), 0);

    factory.SetCacheCount(0, 1, 0);
    EXPECT_EQ(factory.GetNumDevs(0), 1);
    factory.SetCacheCount(0, 3, 1);
    EXPECT_EQ(factory.GetNumDevs(0), 3);
    EXPECT_EQ(factory.getDevice(false, 2), nullptr);
    factory.GetDeviceList(0, list);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.items[1], nullptr);
}

TEST_F(DeviceFactory, ErrorsReachTheListenerOnceOneIsSet)
{
    struct Listener : TMidiDeviceErrorListener {
        virtual ~Listener() = default;
        void OnMidiDeviceError(TMidiDeviceBase* device, const BString& text) override
        {
            last = device;
            texts.emplace_back(text.c_str());
        }
        TMidiDeviceBase* last = nullptr;
        Names texts;
    } listener;
    MidiDeviceDescriptor d(&factory, 1, 0, "In", "", "", "");
    std::unique_ptr<TMidiDeviceBase> device(factory.CreateInputDevice(&d));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(factory.CreateOutputDevice(&d), nullptr);
    device->FireMidiErrorEvent("dropped");
    factory.SetErrorListener(&listener);
    device->FireMidiErrorEvent("receive failed");
    EXPECT_EQ(listener.texts, (Names{"receive failed"}));
    EXPECT_EQ(listener.last, device.get());
}

} // namespace
} // namespace Tr
