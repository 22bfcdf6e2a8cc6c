#include "midi/tmidialiasmanager.h"

#include <gtest/gtest.h>

#include "foundation/files/tinifile.h"
#include "midi/midibytes.h"
#include "midi/midimanager.h"
#include "midi/tmidialiaslist.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

using Test::CountingAliasListener;
using Test::MidiSingletonsTest;

class AliasManager : public MidiSingletonsTest {
protected:
    void SetUp() override
    {
        MidiSingletonsTest::SetUp();
        manager = TMidiAliasManager::instance();
    }

    TMidiAliasManager* manager = nullptr;
};

TEST_F(AliasManager, GetAliasByNameFindsOrCreatesAndMarksProjectUse)
{
    CountingAliasListener listener;
    EXPECT_EQ(manager->GetAliasByName("X", atMidiOut, 0), nullptr);
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(manager->GetCount(), 0);

    TMidiAlias* x = manager->GetAliasByName("X", atMidiOut, 1);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->type.load(), atMidiOut);
    EXPECT_TRUE(x->deviceName.isEmpty());
    EXPECT_EQ(x->flags, 1u);
    EXPECT_EQ(listener.calls, 1);

    // Found again: marked, nobody told.
    x->flags = 0;
    EXPECT_EQ(manager->GetAliasByName("X", atMidiOut, 1), x);
    EXPECT_EQ(x->flags, 1u);
    EXPECT_EQ(manager->GetAliasByName("X", atMidiOut, 0), x);
    EXPECT_EQ(listener.calls, 1);

    // Names and types are compared exactly.
    EXPECT_EQ(manager->GetAliasByName("x", atMidiOut, 0), nullptr);
    EXPECT_EQ(manager->GetAliasByName("X", atMidiIn, 0), nullptr);
    TMidiAlias* xin = manager->GetAliasByName("X", atMidiIn, 1);
    EXPECT_NE(xin, x);
    EXPECT_EQ(manager->IndexOf("X", atMidiIn), manager->IndexOfByRef(xin));
    EXPECT_EQ(manager->Exists("x", atMidiIn), 0);
    EXPECT_EQ(listener.calls, 2);

    manager->ClearProjectUse();
    EXPECT_EQ(x->flags, 0u);
    EXPECT_EQ(xin->flags, 0u);
    EXPECT_EQ(listener.calls, 2);
}

TEST_F(AliasManager, CreatingInsideABatchTellsAtItsEnd)
{
    CountingAliasListener listener;
    manager->BeginUpdate();
    manager->GetAliasByName("X", atMidiOut, 1);
    EXPECT_EQ(listener.calls, 0);
    manager->EndUpdate();
    EXPECT_EQ(listener.calls, 1);
}

TEST_F(AliasManager, ChangesTellOnlyWhenSomethingChanged)
{
    CountingAliasListener listener;
    const int deck = manager->AddAlias("Deck", "Port 1", atMidiOut);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(manager->AddAlias("Deck", "Port 1", atMidiOut), deck);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(manager->AddAlias("Deck", "Port 2", atMidiOut), deck);
    EXPECT_EQ(listener.calls, 2);
    EXPECT_STREQ(manager->GetAlias(deck)->deviceName.c_str(), "Port 2");

    // AddAliasImpl always makes a new one.
    const int twin = manager->AddAliasImpl("Deck", "Port 3", atMidiOut);
    EXPECT_NE(twin, deck);
    EXPECT_EQ(listener.calls, 3);
    EXPECT_EQ(manager->IndexOf("Deck", atMidiOut), deck);

    EXPECT_EQ(manager->ModifyAlias("Deck", atMidiOut, "Deck", "Port 2", false), 0);
    EXPECT_EQ(listener.calls, 3);
    EXPECT_EQ(manager->ModifyAlias("Deck", atMidiOut, "Left", "Port 9", false), 1);
    EXPECT_EQ(listener.calls, 4);
    EXPECT_STREQ(manager->GetAlias(deck)->name.c_str(), "Left");
    EXPECT_STREQ(manager->GetAlias(deck)->deviceName.c_str(), "Port 9");

    const int count = manager->GetCount();
    EXPECT_EQ(manager->ModifyAlias("Missing", atMidiIn, "M", "P", false), 0);
    EXPECT_EQ(manager->GetCount(), count);
    EXPECT_EQ(listener.calls, 4);
    EXPECT_EQ(manager->ModifyAlias("Missing", atMidiIn, "M", "P", true), 1);
    EXPECT_EQ(manager->GetCount(), count + 1);
    EXPECT_EQ(manager->IndexOf("M", atMidiIn), count);
    EXPECT_EQ(listener.calls, 5);
}

TEST_F(AliasManager, RemovingOnlyClearsTheType)
{
    CountingAliasListener listener;
    const int a = manager->AddAlias("A", "", atMidiIn);
    manager->AddAlias("B", "", atMidiOut);
    TMidiAlias* aliasA = manager->GetAlias(a);
    listener.calls = 0;

    EXPECT_EQ(manager->RemoveAlias(a), 1);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(manager->RemoveAlias(a), 0);
    EXPECT_EQ(manager->RemoveAlias(-1), 0);
    EXPECT_EQ(manager->RemoveAlias(manager->GetCount()), 0);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(manager->GetCount(), 2);
    EXPECT_EQ(manager->GetCountOfValid(), 1);
    EXPECT_EQ(manager->GetAlias(a), aliasA);
    EXPECT_EQ(manager->IndexOf("A", atMidiIn), -1);
    EXPECT_EQ(manager->GetCountOfType(atNone), 1);

    manager->RemoveAll();
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(manager->GetCountOfValid(), 0);
    manager->RemoveAll();
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(manager->GetAlias(-1), nullptr);
    EXPECT_EQ(manager->GetAlias(2), nullptr);
    EXPECT_EQ(manager->IndexOfByRef(nullptr), -1);
}

TEST_F(AliasManager, BatchesTellOnceAtTheOutermostEnd)
{
    CountingAliasListener listener;
    const struct {
        int depth;   // nested BeginUpdate calls
        int changes; // changes inside the innermost batch
        int told;
    } rows[] = {{1, 3, 1}, {2, 1, 1}, {3, 2, 1}, {1, 0, 0}, {2, 0, 0}};
    int serial = 0;
    for (const auto& row : rows) {
        listener.calls = 0;
        for (int d = 0; d < row.depth; ++d)
            manager->BeginUpdate();
        for (int c = 0; c < row.changes; ++c)
            manager->AddAlias(BString("N") + BString::fromInt(serial++), "", atMidiOut);
        for (int d = 0; d < row.depth; ++d) {
            manager->EndUpdate();
            if (d + 1 < row.depth) {
                EXPECT_EQ(listener.calls, 0) << row.depth << "/" << row.changes;
            }
        }
        EXPECT_EQ(listener.calls, row.told) << row.depth << "/" << row.changes;
    }
    manager->FireAliasChangeEvent();
    EXPECT_EQ(listener.calls, 1);
}

TEST_F(AliasManager, ListenersAreToldInOrderOnceEachAndNotAfterRemoval)
{
    struct Recorder : TMidiAliasChangeListener {
        virtual ~Recorder() = default;
        std::vector<int>* log = nullptr;
        int id = 0;
        Recorder* removeOther = nullptr;
        void OnMidiAliasListChanged() override
        {
            log->push_back(id);
            if (removeOther != nullptr)
                TMidiAliasManager::instance()->RemoveAliasChangeListener(removeOther);
        }
    };
    std::vector<int> log;
    Recorder first, second, third;
    first.log = second.log = third.log = &log;
    first.id = 1;
    second.id = 2;
    third.id = 3;
    first.removeOther = &third;
    // The MIDI manager registered first; it must run before ours.
    manager->AddAliasChangeListener(&first);
    manager->AddAliasChangeListener(&second);
    manager->AddAliasChangeListener(&first);
    manager->AddAliasChangeListener(&third);
    manager->FireAliasChangeEvent();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    manager->RemoveAliasChangeListener(&first);
    manager->RemoveAliasChangeListener(&first);
    manager->RemoveAliasChangeListener(&second);
}

TEST_F(AliasManager, EveryDeviceGetsAnAliasOfItsOwnName)
{
    MidiManager* midi = MidiManager::instance();
    EXPECT_EQ(midi->GetOutDevIndexByName("Port A", MidiTypeSystem, 1), 0);
    EXPECT_EQ(midi->GetInDevIndexByName("Port B", MidiTypeSystem, 1), 0);
    EXPECT_EQ(manager->GetCount(), 0);

    CountingAliasListener listener;
    manager->OnMidiDeviceListChanged();
    EXPECT_EQ(listener.calls, 1);
    ASSERT_EQ(manager->GetCount(), 2);
    TMidiAlias* a = manager->GetAlias(0);
    TMidiAlias* b = manager->GetAlias(1);
    EXPECT_TRUE(a->SameAs("Port A", atMidiOut));
    EXPECT_STREQ(a->deviceName.c_str(), "Port A");
    EXPECT_TRUE(b->SameAs("Port B", atMidiIn));
    EXPECT_STREQ(b->deviceName.c_str(), "Port B");
    EXPECT_EQ(a->flags, 1u);

    // Nothing changed: nobody told. An alias of a device's name assigned elsewhere is taken
    // back; a user alias of another name stays where it was.
    manager->OnMidiDeviceListChanged();
    EXPECT_EQ(listener.calls, 1);
    manager->AddAlias("Port A", "Port B", atMidiOut);
    manager->AddAlias("Deck", "Port A", atMidiOut);
    listener.calls = 0;
    manager->addDeviceAliases();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_STREQ(a->deviceName.c_str(), "Port A");
    EXPECT_STREQ(manager->GetAliasByName("Deck", atMidiOut, 0)->deviceName.c_str(), "Port A");

    // Switched off, a device-list change leaves the aliases alone.
    manager->setMaintainDeviceAliases(0);
    EXPECT_EQ(manager->isMaintainingDeviceAliases(), 0);
    midi->GetOutDevIndexByName("Port C", MidiTypeSystem, 1);
    manager->OnMidiDeviceListChanged();
    EXPECT_EQ(manager->IndexOf("Port C", atMidiOut), -1);
    manager->setMaintainDeviceAliases(1);
    EXPECT_GE(manager->IndexOf("Port C", atMidiOut), 0);
}

TEST_F(AliasManager, AliasesAreBoundToTheExistingDeviceTheyAreAssignedTo)
{
    MidiManager* midi = MidiManager::instance();
    const int portA = midi->GetOutDevIndexByName("Port A", MidiTypeSystem, 1);
    const int portB = midi->GetOutDevIndexByName("Port B", MidiTypeSystem, 1);
    midi->GetDevDescriptor(portA, 0)->SetExists(1);

    manager->AddAlias("Deck", "Port A", atMidiOut);
    manager->AddAlias("Mixer", "Port B", atMidiOut);
    TMidiAlias* deck = manager->GetAliasByName("Deck", atMidiOut, 0);
    TMidiAlias* mixer = manager->GetAliasByName("Mixer", atMidiOut, 0);
    EXPECT_EQ(deck->devIndex.load(), portA);
    // No factory of that type was added: the placeholder's type code is 0.
    EXPECT_EQ(deck->devType.load(), 0u);
    // Port B is only a placeholder: nothing is bound to it.
    EXPECT_EQ(mixer->devIndex.load(), -1);

    TMidiAliasList list;
    list.Add(deck);
    EXPECT_EQ(list.ContainsMidiManagerDevIndex(portA), 1);
    EXPECT_EQ(list.ContainsMidiManagerDevIndex(-1), 0);

    midi->GetDevDescriptor(portB, 0)->SetExists(1);
    manager->ModifyAlias("Deck", atMidiOut, "Deck", "Port B", false);
    EXPECT_EQ(deck->devIndex.load(), portB);
    EXPECT_EQ(mixer->devIndex.load(), portB);
    manager->ModifyAlias("Deck", atMidiOut, "Deck", "Nowhere", false);
    EXPECT_EQ(deck->devIndex.load(), -1);
    EXPECT_EQ(deck->devType.load(), 0u);
}

class AliasSettings : public AliasManager {
protected:
    TIniFile ini;

    BString value(const char* key) { return ini.ReadString("MIDI.alias", key, "(missing)"); }
};

TEST_F(AliasSettings, SavesValidAliasesAndDeletesStaleEntries)
{
    for (int i = 0; i < 5; ++i) {
        ini.WriteString("MIDI.alias", BString("Name") + BString::fromInt(i), "old");
        ini.WriteString("MIDI.alias", BString("Device") + BString::fromInt(i), "1:old");
    }
    ini.WriteString("MIDI.alias", "Name6", "after a gap");
    MidiManager* midi = MidiManager::instance();
    const int used = midi->GetOutDevIndexByName("Used", MidiTypeSystem, 1);
    midi->GetOutDevIndexByName("Idle", MidiTypeSystem, 1);
    manager->addDeviceAliases(); // device aliases "Used" and "Idle"
    midi->GetDevDescriptor(used, 0)->SetPending(1);
    manager->AddAlias("Deck", "Port 1", atMidiOut);
    manager->RemoveAlias(manager->AddAlias("Gone", "Port 2", atMidiIn));
    manager->AddAlias("Keys", "Port 3", atMidiIn);

    manager->saveToIniFile(ini);
    const struct {
        const char* key;
        const char* value;
    } rows[] = {
        {"Name0", "Used"},      {"Device0", "2:Used"},   {"Name1", "Deck"},
        {"Device1", "2:Port 1"}, {"Name2", "Keys"},      {"Device2", "1:Port 3"},
        {"Name3", "(missing)"}, {"Device3", "(missing)"}, {"Name4", "(missing)"},
        {"Device4", "(missing)"}, {"Name6", "after a gap"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(value(row.key).c_str(), row.value) << row.key;
}

TEST_F(AliasSettings, LoadsUpToTheFirstMissingNameAndTellsOnce)
{
    manager->AddAlias("Deck", "Port 1", atMidiOut);
    const int before = manager->GetCount();
    const struct {
        const char* name;
        const char* device;
    } entries[] = {{"Deck", "2:Port 9"}, {"Keys", "1:A:B"}, {"Odd", "9:X"}, {"", "2:Y"},
                   {"Late", "2:Z"}};
    for (int i = 0; i < 5; ++i) {
        ini.WriteString("MIDI.alias", BString("Name") + BString::fromInt(i), entries[i].name);
        ini.WriteString("MIDI.alias", BString("Device") + BString::fromInt(i), entries[i].device);
    }
    CountingAliasListener listener;
    manager->loadFromIniFile(ini);
    // "Deck" reassigned (one notice), then the final one.
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(manager->GetCount(), before + 2);
    EXPECT_STREQ(manager->GetAliasByName("Deck", atMidiOut, 0)->deviceName.c_str(), "Port 9");
    EXPECT_STREQ(manager->GetAliasByName("Keys", atMidiIn, 0)->deviceName.c_str(), "A:B");
    TMidiAlias* odd = manager->GetAlias(before + 1);
    EXPECT_TRUE(odd->SameAs("Odd", atNone));
    EXPECT_TRUE(odd->deviceName.isEmpty());
    EXPECT_EQ(manager->IndexOf("Late", atMidiOut), -1);

    // Loading again changes nothing but still tells once.
    listener.calls = 0;
    manager->loadFromIniFile(ini);
    EXPECT_EQ(listener.calls, 1);
}

TEST_F(AliasSettings, PersistenceSwitchLeavesManagerAndFileUntouched)
{
    ini.WriteString("MIDI.alias", "Name0", "Stored");
    ini.WriteString("MIDI.alias", "Device0", "2:Port");
    ini.WriteString("MIDI.alias", "Name1", "Stale");
    manager->AddAlias("Deck", "Port 1", atMidiOut);
    manager->persistent = 0;
    CountingAliasListener listener;
    manager->loadFromIniFile(ini);
    manager->saveToIniFile(ini);
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(manager->IndexOf("Stored", atMidiOut), -1);
    EXPECT_STREQ(value("Name0").c_str(), "Stored");
    EXPECT_STREQ(value("Name1").c_str(), "Stale");
}

} // namespace
} // namespace Tr
