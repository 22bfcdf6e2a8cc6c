#include "midi/midimanager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/exception.h"
#include "midi/mididevicedescriptor.h"
#include "tests/support/midimanagerpeers.h"

namespace Tr {
namespace {

using Test::CountingDevListListener;
using Test::FakeEndpoint;
using Test::FakeMidiFactory;
using Test::RecordingControlListener;

class MidiRefreshTest : public Test::MidiManagerFixture {
protected:
    std::vector<std::string> names(int direction)
    {
        std::vector<std::string> out;
        for (int i = 0; i < midi->GetDevCount(direction); ++i)
            out.emplace_back(midi->GetDevDescriptor(i, direction)->GetName().c_str());
        return out;
    }
    std::vector<int> present(int direction)
    {
        std::vector<int> out;
        for (int i = 0; i < midi->GetDevCount(direction); ++i)
            out.push_back(midi->GetDevDescriptor(i, direction)->Exists());
        return out;
    }
};

TEST_F(MidiRefreshTest, FirstRefreshIsForcedAndRunsLazilyOnlyWhenResumed)
{
    system->setEndpoints(1, {{"Keys"}});
    EXPECT_EQ(midi->GetDevCount(1), 0); // suspended: no lazy refresh
    midi->SetSuspended(0);
    EXPECT_EQ(midi->GetDevCount(1), 1);
    EXPECT_EQ(midi->RefreshDevList(0, 0, 1), 0); // nothing changed

    // A factory added without refresh makes the next look-up refresh, forced.
    auto* late = new FakeMidiFactory(0x4B414C31u, true);
    late->setEndpoints(0, {{"Late"}});
    midi->AddFactory(late, 0);
    EXPECT_EQ(midi->GetDevCount(0), 1);
    EXPECT_EQ(midi->GetDevDescriptor(0, 0)->GetDescriptor()->factory, late);

    // The first refresh reports a change even when asked without force.
    auto* another = new FakeMidiFactory(0x4B414C32u, true);
    midi->AddFactory(another, 0);
    EXPECT_EQ(midi->RefreshDevList(0, 0, 0), 1);
}

TEST_F(MidiRefreshTest, EntriesFollowTheBackendsOrderAndManyBackendsFit)
{
    system->setEndpoints(1, {{"Keys"}});
    virtualPorts->setEndpoints(1, {{"Celvix Virtual In"}});
    units->setEndpoints(1, {{"XQV.1d"}});
    std::vector<FakeMidiFactory*> more;
    for (uint32_t i = 0; i < 10; ++i) {
        more.push_back(new FakeMidiFactory(0x58000030u + i, true));
        more.back()->setEndpoints(0, {{"Out " + std::to_string(i)}});
        midi->AddFactory(more.back(), 0);
    }
    midi->SetSuspended(0);
    EXPECT_EQ(midi->GetFactoryCount(), 13);
    EXPECT_EQ(names(1), (std::vector<std::string>{"XQV.1d", "Celvix Virtual In", "Keys"}));
    ASSERT_EQ(midi->GetDevCount(0), 10);
    EXPECT_STREQ(midi->GetDevDescriptor(9, 0)->GetName().c_str(), "Out 9");
    more[9]->setEndpoints(0, {{"Out 9"}, {"Out 9b"}});
    EXPECT_EQ(midi->RefreshDevList(0, 0, 1), 1);
    EXPECT_EQ(midi->GetDevCount(0), 11);
}

TEST_F(MidiRefreshTest, UnpluggedOpenDeviceKeepsItsIndexAndReopensOnReplug)
{
    RecordingControlListener control;
    midi->AddDeviceControlListener(&control);
    system->setEndpoints(1, {{"Pads"}, {"Keys"}});
    midi->SetSuspended(0);
    const int keys = midi->GetInDevIndexByName("Keys");
    ASSERT_EQ(keys, 1);
    midi->Open(keys, 1, 0);
    ASSERT_TRUE(in(keys)->IsOpen());
    control.take();

    system->setEndpoints(1, {{"Pads"}});
    EXPECT_EQ(midi->RefreshDevList(0, 0, 1), 1);
    EXPECT_EQ(present(1), (std::vector<int>{1, 0}));
    EXPECT_FALSE(in(keys)->IsOpen());
    EXPECT_EQ(in(keys)->IsPending(), 1);
    EXPECT_EQ(control.take(), (std::vector<std::string>{"close<1:1", "text 1:1 Closed MIDI IN: Keys",
                                                        "close>1:1"}));

    system->setEndpoints(1, {{"Keys"}, {"Pads"}});
    EXPECT_EQ(midi->RefreshDevList(0, 0, 1), 1);
    EXPECT_EQ(midi->GetDevCount(1), 2);
    EXPECT_EQ(midi->GetInDevIndexByName("Keys"), keys);
    EXPECT_TRUE(in(keys)->IsOpen());
    EXPECT_EQ(in(keys)->IsPending(), 0);
    EXPECT_EQ(control.take(), (std::vector<std::string>{"open<1:1", "text 1:1 Opened MIDI IN: Keys",
                                                        "open>1:1"}));
    midi->RemoveDeviceControlListener(&control);
}

TEST_F(MidiRefreshTest, RenamedEndpointGetsANewEntryAndTheOldOneGoesPending)
{
    system->setEndpoints(0, {{"Synth", "s1", "if1"}});
    midi->SetSuspended(0);
    midi->Open(0, 0, 0);
    ASSERT_TRUE(out(0)->IsOpen());
    system->setEndpoints(0, {{"Synth B", "s1", "if1"}});
    midi->ClearFactoryCaches();
    EXPECT_EQ(midi->RefreshDevList(1, 1, 1), 1);
    EXPECT_EQ(names(0), (std::vector<std::string>{"Synth", "Synth B"}));
    EXPECT_EQ(present(0), (std::vector<int>{0, 1}));
    EXPECT_FALSE(out(0)->IsOpen());
    EXPECT_EQ(out(0)->IsPending(), 1);
    EXPECT_FALSE(out(1)->IsOpen());
}

TEST_F(MidiRefreshTest, SameNamedDevicesHandTheirPortOnWhenTheFirstIsUnplugged)
{
    system->setEndpoints(1, {{"Keyboard", "s1", "if1"}, {"Keyboard", "s2", "if2"}});
    midi->SetSuspended(0);
    ASSERT_EQ(names(1), (std::vector<std::string>{"Keyboard", "Keyboard (2)"}));
    midi->Open(0, 1, 0);
    midi->Open(1, 1, 0);
    Tr::Test::FakeMidiInput* first = inputDevice(0);
    Tr::Test::FakeMidiInput* second = inputDevice(1);
    ASSERT_TRUE(first->IsOpen() && second->IsOpen());

    system->setEndpoints(1, {{"Keyboard", "s2", "if2"}});
    EXPECT_EQ(midi->RefreshDevList(1, 1, 1), 1);
    EXPECT_EQ(midi->GetDevCount(1), 2);
    EXPECT_EQ(present(1), (std::vector<int>{1, 0}));
    // The entry Keyboard keeps its index and gets the second device's open port.
    EXPECT_EQ(inputDevice(0), second);
    EXPECT_EQ(second->owner.load(), in(0));
    EXPECT_EQ(second->index.load(), 0);
    EXPECT_TRUE(second->IsOpen());
    EXPECT_EQ(second->opens.load(), 1);
    EXPECT_EQ(first->closes.load(), 1); // closed; kept until the manager goes
    EXPECT_EQ(in(1)->GetDevIfAny(), nullptr);
    EXPECT_STREQ(in(0)->GetDescriptor()->serial.c_str(), "s2");
    EXPECT_TRUE(in(1)->GetDescriptor()->serial.isEmpty());
}

TEST_F(MidiRefreshTest, PlaceholdersBindToTheFirstBackendThatListsTheirName)
{
    const int placeholder = midi->GetInDevIndexByName("Port", MidiTypeSystem, 1);
    midi->Open(placeholder, 1, 0); // absent: only pending
    EXPECT_EQ(in(placeholder)->IsPending(), 1);
    virtualPorts->setEndpoints(1, {{"Port"}});
    midi->SetSuspended(0);
    EXPECT_EQ(midi->GetDevCount(1), 1);
    EXPECT_EQ(in(placeholder)->GetDescriptor()->factory, virtualPorts);
    EXPECT_EQ(in(placeholder)->Exists(), 1);
    EXPECT_TRUE(in(placeholder)->IsOpen());

    // A present entry of another backend is not taken over: the name gets an entry of its own.
    system->setEndpoints(1, {{"Port"}});
    midi->RefreshDevList(0, 0, 1);
    EXPECT_EQ(names(1), (std::vector<std::string>{"Port", "Port"}));
    EXPECT_EQ(in(1)->GetDescriptor()->factory, system);
}

TEST_F(MidiRefreshTest, TheProgramsOwnVirtualPortsAreHiddenFromTheSystemLists)
{
    system->setManufacturerSuffix(true);
    virtualPorts->setEndpoints(1, {{"Celvix Virtual In", "", "", "To Celvix"}});
    virtualPorts->setEndpoints(0, {{"Celvix Virtual Out", "", "", "From Celvix"}});
    system->setEndpoints(0, {{"To Celvix (Zorvan)"}, {"Synth"}, {"From Celvix (Zorvan)"}});
    system->setEndpoints(1, {{"From Celvix (Zorvan)"}, {"To Celvix"}});
    midi->SetSuspended(0);
    EXPECT_EQ(names(0), (std::vector<std::string>{"Celvix Virtual Out", "Synth",
                                                  "From Celvix (Zorvan)"}));
    EXPECT_EQ(names(1), (std::vector<std::string>{"Celvix Virtual In", "To Celvix"}));
    EXPECT_STREQ(RemoveManufacturerName("X (Zorvan) (Zorvan)").c_str(), "X (Zorvan)");
    EXPECT_STREQ(RemoveVistaPrefix(" 2- 10-Keys 2").c_str(), "Keys 2");
}

TEST_F(MidiRefreshTest, DeviceListListenersAreToldOncePerChange)
{
    CountingDevListListener listener;
    midi->AddDevListChangeListener(&listener);
    system->setEndpoints(0, {{"A"}});
    midi->SetSuspended(0);
    EXPECT_EQ(listener.calls.load(), 1);
    EXPECT_EQ(midi->RefreshDevList(0, 0, 1), 0);
    EXPECT_EQ(listener.calls.load(), 1);
    system->setEndpoints(0, {{"A"}, {"B"}});
    EXPECT_EQ(midi->RefreshDevList(0, 0, 1), 1);
    EXPECT_EQ(listener.calls.load(), 2);
    system->setEndpoints(0, {{"A"}});
    EXPECT_EQ(midi->RefreshDevList(0, 0, 0), 1); // no notify asked
    EXPECT_EQ(listener.calls.load(), 2);

    // Removing a backend makes its entries absent and tells the listeners.
    midi->RemoveFactory(system, 1);
    EXPECT_EQ(listener.calls.load(), 3);
    EXPECT_EQ(midi->GetExistingDevCount(0), 0);
    EXPECT_EQ(midi->GetFactory(MidiTypeSystem), nullptr);
    EXPECT_EQ(out(0)->GetDescriptor()->factory, nullptr);
    midi->RemoveDevListChangeListener(&listener);
}

// A refresh asked for from a device-control listener while the refresh opens a device returns
// 0 and makes the running refresh repeat, so the endpoint that arrived meanwhile is listed.
TEST_F(MidiRefreshTest, ARefreshRequestedDuringARefreshIsRunAfterIt)
{
    struct Requester : RecordingControlListener {
        void OnAfterOpenMidiDevice(int, int) override
        {
            if (done)
                return;
            done = true;
            factory->setEndpoints(0, {{"Synth"}, {"Late"}});
            result = MidiManager::instance()->RefreshDevList(0, 0, 1);
        }
        FakeMidiFactory* factory = nullptr;
        bool done = false;
        int result = -1;
    } requester;
    requester.factory = system;
    midi->AddDeviceControlListener(&requester);
    midi->GetOutDevIndexByName("Synth", MidiTypeSystem, 1);
    midi->Open(0, 0, 0); // pending
    system->setEndpoints(0, {{"Synth"}});
    midi->SetSuspended(0);
    EXPECT_EQ(requester.result, 0);
    EXPECT_EQ(names(0), (std::vector<std::string>{"Synth", "Late"}));
    midi->RemoveDeviceControlListener(&requester);
}

TEST_F(MidiRefreshTest, ARefreshFromAnotherThreadDuringTheListenerPhaseIsNotLost)
{
    struct OtherThread : CountingDevListListener {
        void OnMidiDeviceListChanged() override
        {
            CountingDevListListener::OnMidiDeviceListChanged();
            if (calls.load() != 1)
                return;
            factory->setEndpoints(1, {{"Keys"}, {"Pads"}});
            std::thread t([this] { result = MidiManager::instance()->RefreshDevList(0, 0, 0); });
            t.join();
        }
        FakeMidiFactory* factory = nullptr;
        std::atomic<int> result{-1};
    } listener;
    listener.factory = system;
    midi->AddDevListChangeListener(&listener);
    system->setEndpoints(1, {{"Keys"}});
    midi->SetSuspended(0);
    EXPECT_EQ(listener.result.load(), 1);
    EXPECT_EQ(midi->GetDevCount(1), 2);
    midi->RemoveDevListChangeListener(&listener);
}

TEST_F(MidiRefreshTest, AFailingListenerEndsTheRefreshButNotTheNextOne)
{
    struct Thrower : RecordingControlListener {
        void OnBeforeOpenMidiDevice(int, int) override { throw std::runtime_error("listener"); }
    } thrower;
    midi->GetOutDevIndexByName("Synth", MidiTypeSystem, 1);
    midi->Open(0, 0, 0); // pending
    system->setEndpoints(0, {{"Synth"}});
    midi->AddDeviceControlListener(&thrower);
    EXPECT_THROW(midi->SetSuspended(0), std::runtime_error);
    midi->RemoveDeviceControlListener(&thrower);
    EXPECT_EQ(midi->RefreshDevList(1, 0, 1), 1);
    EXPECT_TRUE(out(0)->IsOpen());
}

TEST_F(MidiRefreshTest, TheManagerCannotBeMadeAgainOnceDestroyed)
{
    ZorvanSystem::shutdown();
    EXPECT_FALSE(MidiManager::IsInstanceAllocated());
    try {
        MidiManager::instance();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot re-instanciate MidiManager!");
    }
    MidiManager::CloseAll(1); // no manager: nothing
}

} // namespace
} // namespace Tr
