#include "midi/midimanager.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/files/tinifile.h"
#include "midi/midibytes.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmididevicelistlistener.h"
#include "tests/support/midifakebackend.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

using Test::FakeMidiFactory;
using Test::FakeMidiInput;
using Test::MidiSingletonsTest;

class MidiManagerTest : public MidiSingletonsTest {
protected:
    void SetUp() override
    {
        MidiSingletonsTest::SetUp();
        midi = MidiManager::instance();
        // Deleted by the shutdown registry, after the manager.
        system = new FakeMidiFactory(MidiTypeSystem);
        virtualPorts = new FakeMidiFactory(MidiTypeVirtual);
        midi->AddFactory(system, 0);
        midi->AddFactory(virtualPorts, 0);
    }

    MidiManager* midi = nullptr;
    FakeMidiFactory* system = nullptr;
    FakeMidiFactory* virtualPorts = nullptr;
};

TEST_F(MidiManagerTest, StartsSuspendedWithTheAliasManagerListening)
{
    EXPECT_EQ(midi->IsSuspended(), 1);
    EXPECT_EQ(MidiManager::instance(), midi);
    EXPECT_TRUE(TMidiAliasManager::IsInstanceAllocated());
    EXPECT_EQ(midi->GetDevCount(0), 0);
    EXPECT_EQ(midi->GetDevCount(1), 0);
    EXPECT_EQ(midi->GetDevDescriptor(0, 1), nullptr);
    MidiManagerDev* entry = reinterpret_cast<MidiManagerDev*>(1);
    EXPECT_EQ(midi->GetDevDescriptor(0, 0, entry), 0);
    EXPECT_EQ(entry, nullptr);
}

TEST_F(MidiManagerTest, FactoriesAreFoundByTypeCode)
{
    EXPECT_EQ(midi->GetFactory(MidiTypeSystem), system);
    EXPECT_EQ(midi->GetFactoryIndex(MidiTypeVirtual), 1);
    EXPECT_EQ(midi->GetFactory(MidiTypeUnit), nullptr);
    EXPECT_EQ(midi->GetFactoryIndex(MidiTypeUnit), -1);
    midi->AddFactory(system, 0);
    midi->AddFactory(nullptr, 0);
    EXPECT_EQ(midi->GetFactoryCount(), 2);
    EXPECT_EQ(system->GetErrorListener(), midi);
    system->requireCache();
    const int rebuilds = system->GetRebuildCount();
    midi->ClearFactoryCaches();
    system->requireCache();
    EXPECT_EQ(system->GetRebuildCount(), rebuilds + 1);
}

TEST_F(MidiManagerTest, LookupsSearchFromTheLastEntryAndMakePlaceholders)
{
    const int keys = midi->GetInDevIndexByName("Keys", MidiTypeSystem, 1);
    const int again = midi->GetInDevIndexByName("Keys", MidiTypeSystem, 1);
    const int otherType = midi->GetInDevIndexByName("Keys", MidiTypeVirtual, 1);
    EXPECT_EQ(keys, 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(otherType, 1);
    EXPECT_EQ(midi->GetInDevIndexByName("Keys"), 1);
    EXPECT_EQ(midi->GetDevIndex("Keys", 1), 1);
    EXPECT_EQ(midi->GetDevIndex("Keys", 0), -1);
    EXPECT_EQ(midi->GetDevIndex("Keys", 1, MidiTypeSystem, 0), 0);
    EXPECT_EQ(midi->GetInDevIndexByName("Pads", MidiTypeSystem, 0), -1);
    EXPECT_EQ(midi->GetInDevIndexByName("", MidiTypeSystem, 1), -1);
    EXPECT_EQ(midi->GetInDevIndexByName("keys"), -1);
    EXPECT_EQ(midi->GetDevCount(1), 2);
    EXPECT_EQ(midi->GetDevCount(0), 0);

    // A placeholder: its type's factory, index -1, absent, no device yet.
    MidiManagerDev* entry = midi->GetDevDescriptor("Keys", 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetIndex(), 1);
    EXPECT_EQ(entry->GetDescriptor()->factory, virtualPorts);
    EXPECT_EQ(entry->GetDescriptor()->index, -1);
    EXPECT_EQ(entry->GetDescriptor()->direction, 1);
    EXPECT_EQ(entry->Exists(), 0);
    EXPECT_EQ(entry->GetDevIfAny(), nullptr);
    EXPECT_EQ(midi->GetExistingDevCount(1), 0);

    const int unknownType = midi->GetOutDevIndexByName("Odd", MidiTypeIntM, 1);
    EXPECT_EQ(midi->GetDevDescriptor(unknownType, 0)->GetDescriptor()->factory, nullptr);
    EXPECT_EQ(midi->GetDevDescriptor(unknownType, 0)->GetType(), 0u);
}

TEST_F(MidiManagerTest, EntriesMakeTheirDevicesThroughTheirFactory)
{
    MMDevIn* entry = static_cast<MMDevIn*>(
        midi->GetDevDescriptor(midi->GetInDevIndexByName("Keys", MidiTypeSystem, 1), 1));
    entry->SetActiveSensing(0);
    auto* device = dynamic_cast<FakeMidiInput*>(entry->GetDev());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(entry->GetDev(), device);
    EXPECT_EQ(device->owner, entry);
    EXPECT_EQ(device->index, entry->GetIndex());
    EXPECT_EQ(device->GetDataListener(), midi);
    EXPECT_EQ(device->GetActiveSensing(), 0);
    EXPECT_EQ(device->GetTimingClock(), 1);
    entry->SetTimingClock(0);
    EXPECT_EQ(device->GetTimingClock(), 0);

    device->Open();
    entry->SetExists(1);
    EXPECT_TRUE(entry->IsOpen());
    EXPECT_EQ(midi->GetNumberOfOpenedDevices(), 1);

    // The same type: the device follows the descriptor. Another type: the device goes.
    MidiDeviceDescriptor renamed(system, 1, 0, "Keys 2", "", "", "");
    entry->SetDescriptor(&renamed);
    EXPECT_EQ(entry->GetDevIfAny(), device);
    EXPECT_STREQ(device->GetName().c_str(), "Keys 2");
    MidiDeviceDescriptor other(virtualPorts, 1, 0, "Keys 2", "", "", "");
    entry->SetDescriptor(&other);
    EXPECT_EQ(entry->GetDevIfAny(), nullptr);
    EXPECT_FALSE(entry->IsOpen());
    EXPECT_EQ(midi->GetNumberOfOpenedDevices(), 0);

    // A device handed over takes the entry's descriptor.
    auto* replacement = new FakeMidiInput(new MidiDeviceDescriptor, virtualPorts);
    entry->ReplaceDevice(replacement);
    EXPECT_EQ(entry->GetDevIfAny(), nullptr); // its type (none) differs: dropped
    auto* same = new FakeMidiInput(other.Clone(), virtualPorts);
    entry->ReplaceDevice(same);
    EXPECT_EQ(entry->GetDevIfAny(), same);
    EXPECT_EQ(same->owner, entry);
    entry->ReplaceDevice(nullptr);
    EXPECT_EQ(entry->GetDevIfAny(), nullptr);

    // A placeholder whose type has no factory makes no device.
    MidiManagerDev* orphan =
        midi->GetDevDescriptor(midi->GetOutDevIndexByName("Odd", MidiTypeIntM, 1), 0);
    EXPECT_EQ(orphan->GetDev(), nullptr);
}

TEST_F(MidiManagerTest, VirtualPortEntriesAreAlsoFoundByTheirDeviceName)
{
    const int index = midi->GetOutDevIndexByName("XQV.1 Celvix Virtual Out", MidiTypeVirtual, 1);
    MidiManagerDev* entry = midi->GetDevDescriptor(index, 0);
    MidiDeviceDescriptor shown(virtualPorts, 0, 0, "From XQV.1 Celvix", "", "", "");
    entry->ReplaceDevice(new Tr::Test::FakeMidiOutput(shown.Clone(), virtualPorts));
    // The entry hands its own descriptor to the device; make the device show another name.
    entry->GetDevIfAny()->SetDescriptor(&shown);
    EXPECT_EQ(midi->GetOutDevIndexByName("From XQV.1 Celvix", MidiTypeVirtual, 0), index);
    EXPECT_EQ(midi->GetOutDevIndexByName("From XQV.1 Celvix"), -1);
    EXPECT_EQ(midi->GetOutDevIndexByName("From XQV.1 Celvix", MidiTypeSystem, 0), -1);
}

TEST_F(MidiManagerTest, DeviceListListenersAreToldFirstToLastOnceEach)
{
    struct Recorder : TMidiDeviceListListener {
        virtual ~Recorder() = default;
        void OnMidiDeviceListChanged() override
        {
            log->push_back(id);
            if (remove != nullptr)
                MidiManager::instance()->RemoveDevListChangeListener(remove);
        }
        std::vector<int>* log = nullptr;
        int id = 0;
        Recorder* remove = nullptr;
    };
    std::vector<int> log;
    Recorder a, b, c;
    a.log = b.log = c.log = &log;
    a.id = 1;
    b.id = 2;
    c.id = 3;
    b.remove = &c;
    midi->AddDevListChangeListener(&a);
    midi->AddDevListChangeListener(&b);
    midi->AddDevListChangeListener(&a);
    midi->AddDevListChangeListener(&c);
    midi->FireDevListChangeEvent();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    midi->RemoveDevListChangeListener(&a);
    midi->RemoveDevListChangeListener(&b);
    midi->RemoveDevListChangeListener(&b);
    log.clear();
    midi->FireDevListChangeEvent();
    EXPECT_TRUE(log.empty());
}

TEST_F(MidiManagerTest, DeviceListChangeGivesNewDevicesTheirAliases)
{
    midi->GetOutDevIndexByName("Synth", MidiTypeSystem, 1);
    midi->FireDevListChangeEvent();
    TMidiAlias* alias = TMidiAliasManager::instance()->GetAliasByName("Synth", atMidiOut, 0);
    ASSERT_NE(alias, nullptr);
    EXPECT_STREQ(alias->deviceName.c_str(), "Synth");
}

TEST_F(MidiManagerTest, OpenDeviceAliasesAreSaved)
{
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    const int open = midi->GetOutDevIndexByName("Open", MidiTypeSystem, 1);
    midi->GetOutDevIndexByName("Closed", MidiTypeSystem, 1);
    aliases->addDeviceAliases();
    midi->GetDevDescriptor(open, 0)->GetDev()->Open();
    TIniFile ini;
    aliases->saveToIniFile(ini);
    EXPECT_STREQ(ini.ReadString("MIDI.alias", "Name0", "").c_str(), "Open");
    EXPECT_STREQ(ini.ReadString("MIDI.alias", "Device0", "").c_str(), "2:Open");
    EXPECT_EQ(ini.ValueExists("MIDI.alias", "Name1"), 0);
}

} // namespace
} // namespace Tr
