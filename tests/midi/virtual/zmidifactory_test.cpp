#include "midi/virtual/zmidifactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/tstringlist.h"
#include "foundation/text/exception.h"
#include "midi/midibytes.h"
#include "midi/mididevicedescriptor.h"
#include "midi/midimanager.h"
#include "midi/tmidialiasmanager.h"
#include "midi/virtual/tvmidiinput.h"
#include "midi/virtual/zmidimminit.h"
#include "midi/virtual/zmidinames.h"
#include "midi/virtual/zmidiportcount.h"
#include "tests/support/midifakebackend.h"
#include "tests/support/virtualportfixture.h"

namespace Tr {
namespace {

using Answer = TMessageDlgService::Answer;
using Names = std::vector<std::string>;

class ZmidiFactoryTest : public Test::VirtualPortTest {
protected:
    void SetUp() override
    {
        VirtualPortTest::SetUp();
        midi = MidiManager::instance();
        InitMidiManagerVirtualPortID("XQV1Celvix");
        factory = ZMIDIFactory::instance();
        ZMIDI_MMInit().OnMidiManagerInited();
    }

    Names listed(int direction)
    {
        TStringList names;
        factory->GetDeviceList(direction, names);
        Names out;
        for (int i = 0; i < names.Count(); ++i)
            out.push_back(names.GetString(i).c_str());
        return out;
    }

    Names portIDs()
    {
        Names out;
        for (int i = 0; i < ZMIDI_GetPortCount(); ++i) {
            ZMIDI_PORT_INFO* info = nullptr;
            if (ZMIDI_GetPortInfo(i, &info) == 0) {
                out.push_back(BString(info->portID).c_str());
                ZMIDI_DestroyInfo(info);
            }
        }
        return out;
    }

    // An alias's device, or "-" when there is no such alias of that type.
    std::string aliasDevice(const std::string& name, TAliasType type)
    {
        TMidiAliasManager* aliases = TMidiAliasManager::instance();
        const int index = aliases->IndexOf(name.c_str(), type);
        return index < 0 ? "-" : aliases->GetAlias(index)->deviceName.c_str();
    }

    MidiManager* midi = nullptr;
    ZMIDIFactory* factory = nullptr;
};

TEST_F(ZmidiFactoryTest, OnePortOfTheProgramBecomesTwoDevicesAndTwoEndpoints)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("XQV.1 Celvix", 1, 0, 0, 1));
    EXPECT_EQ(portIDs(), Names({"XQV1Celvix0100"}));

    // What the other applications see.
    const midisys::EndpointRef source = findSource("From XQV.1 Celvix");
    const midisys::EndpointRef destination = findDestination("To XQV.1 Celvix");
    ASSERT_NE(source, 0u);
    ASSERT_NE(destination, 0u);
    EXPECT_EQ(stringProperty(source, midisys::Property::Manufacturer), "Zorvan");
    EXPECT_EQ(stringProperty(destination, midisys::Property::Manufacturer), "Zorvan");

    // What the MIDI manager gets from the factory.
    EXPECT_EQ(midi->GetFactory(MidiTypeVirtual), factory);
    EXPECT_EQ(factory->GetType(), MakeMidiTypeCode("ZMID"));
    EXPECT_EQ(factory->GetTypeName(1), "ZMIDI Input");
    EXPECT_EQ(factory->GetTypeName(0), "ZMIDI Output");
    EXPECT_EQ(listed(1), Names({"XQV.1 Celvix Virtual In"}));
    EXPECT_EQ(listed(0), Names({"XQV.1 Celvix Virtual Out"}));
    BOwnedList<MidiDeviceDescriptor*> inputs;
    factory->GetDeviceList(1, inputs);
    ASSERT_EQ(inputs.count, 1);
    const MidiDeviceDescriptor* in = inputs.items[0];
    ZMIDI_PORT_INFO* info = nullptr;
    ASSERT_EQ(ZMIDI_GetPortInfo(0, &info), 0);
    EXPECT_EQ(in->serial, BString::format("%08X", static_cast<unsigned>(info->uniqueID)));
    ZMIDI_DestroyInfo(info);
    EXPECT_EQ(in->interfaceName, "XQV1Celvix0100");
    EXPECT_EQ(in->publicName, "To XQV.1 Celvix");
    EXPECT_EQ(in->index, 0);
    TStringList publicOut;
    factory->GetPublicDeviceNameList(0, publicOut);
    ASSERT_EQ(publicOut.Count(), 1);
    EXPECT_EQ(publicOut.GetString(0), "From XQV.1 Celvix");

    // The manager's look-ups find the factory's devices by name and type.
    const int index = midi->GetInDevIndexByName("XQV.1 Celvix Virtual In", MidiTypeVirtual, 1);
    ASSERT_GE(index, 0);
    EXPECT_EQ(midi->GetDevDescriptor(index, 1)->GetType(), MidiTypeVirtual);
    EXPECT_EQ(midi->GetDevDescriptor(index, 1)->GetDescriptor()->factory, factory);

    // Asking again changes nothing.
    EXPECT_TRUE(SetVirtualMidiPortCount("XQV.1 Celvix", 1, 0, 0, 1));
    EXPECT_EQ(ZMIDI_GetPortCount(), 1);
}

TEST_F(ZmidiFactoryTest, TheBaseIsCleanedAndPortsOfOtherBasesAreNotThisProgramsDevices)
{
    InitMidiManagerVirtualPortID("XQV 1:Celvix");
    EXPECT_EQ(factory->GetBasePortID(), "XQV1Celvix");
    std::wstring other = L"Other0100";
    std::wstring in = L"From Other", out = L"To Other";
    ZMIDI_PORT_INFO record{ZMIDI_VERSION, ZMIDI_KIND_BOTH, other.c_str(), in.c_str(), out.c_str(), 0, 0};
    ASSERT_EQ(ZMIDI_AddPort(&record), 0);
    ASSERT_TRUE(SetVirtualMidiPortCount("Mine", 1, 0, 0, 1));
    EXPECT_EQ(listed(1), Names({"Mine Virtual In"}));
    EXPECT_EQ(ZMIDI_GetPortCountByID("XQV1Celvix"), 1);
    EXPECT_EQ(ZMIDI_GetPortCountByID(L""), 2);
    EXPECT_EQ(ZMIDI_GetPortCountByIDAndName(L"XQV1Celvix", L"  mine  "), 1);
    EXPECT_EQ(ZMIDI_GetPortCountByIDAndName("XQV1Celvix", "Other"), 0);
    // Removing all of this program's ports leaves the other base's port alone.
    EXPECT_TRUE(SetVirtualMidiPortCount("", 0, 0, 0, 1));
    EXPECT_EQ(portIDs(), Names({"Other0100"}));
}

TEST_F(ZmidiFactoryTest, TheFirstFreePortIdSkipsTakenNumbersIgnoringCase)
{
    const struct {
        std::vector<std::wstring> taken;
        const wchar_t* base;
        const wchar_t* expected;
    } rows[] = {
        {{}, L"Base", L"Base0100"},
        {{L"Base0100", L"Base0102"}, L"Base", L"Base0101"},
        {{L"Base0100", L"base0101"}, L"Base", L"Base0101"}, // another base (case): not taken
        {{L"Base0100"}, L"Ba se:", L"Base0101"},
        {{L"Base10000"}, L"Base", L"Base0100"},
    };
    for (const auto& row : rows) {
        std::vector<ZMIDI_PORT_INFO> records;
        for (const std::wstring& id : row.taken) {
            ZMIDI_PORT_INFO r{ZMIDI_VERSION, ZMIDI_KIND_INPUT, id.c_str(), L"From T", nullptr, 0, 0};
            ASSERT_EQ(ZMIDI_AddPort(&r), 0);
            records.push_back(r);
        }
        EXPECT_EQ(ZMIDI_GetAvailablePortID(row.base), std::wstring(row.expected))
            << BString(row.base).c_str();
        for (const ZMIDI_PORT_INFO& r : records)
            ZMIDI_RemovePort(&r);
    }
    ZMIDI_PORT_INFO upper{ZMIDI_VERSION, ZMIDI_KIND_INPUT, L"Base0100", L"From T", nullptr, 0, 0};
    ZMIDI_PORT_INFO lower{ZMIDI_VERSION, ZMIDI_KIND_INPUT, L"Base0101", L"From T", nullptr, 0, 0};
    ASSERT_EQ(ZMIDI_AddPort(&upper), 0);
    ASSERT_EQ(ZMIDI_AddPort(&lower), 0);
    EXPECT_EQ(ZMIDI_GetAvailablePortID(BString("Base")), "Base0102");
}

TEST_F(ZmidiFactoryTest, PortsCountAsPairsOfEndpoints)
{
    std::wstring ids[] = {L"XQV1Celvix0100", L"XQV1Celvix0101", L"XQV1Celvix0102"};
    ZMIDI_PORT_INFO both{ZMIDI_VERSION, ZMIDI_KIND_BOTH, ids[0].c_str(), L"From A", L"To A", 0, 0};
    ZMIDI_PORT_INFO source{ZMIDI_VERSION, ZMIDI_KIND_INPUT, ids[1].c_str(), L"From B", nullptr, 0, 0};
    ZMIDI_PORT_INFO destination{ZMIDI_VERSION, ZMIDI_KIND_OUTPUT, ids[2].c_str(), nullptr, L"To C", 0, 0};
    ASSERT_EQ(ZMIDI_AddPort(&source), 0);
    EXPECT_EQ(ZMIDI_GetPortCountByID("XQV1Celvix"), 1);
    ASSERT_EQ(ZMIDI_AddPort(&both), 0);
    EXPECT_EQ(ZMIDI_GetPortCountByID("XQV1Celvix"), 1); // 1 + 2 endpoints: one pair
    ASSERT_EQ(ZMIDI_AddPort(&destination), 0);
    EXPECT_EQ(ZMIDI_GetPortCountByID("XQV1Celvix"), 2);
    EXPECT_EQ(ZMIDI_GetPortCountByIDAndName("XQV1Celvix", "C"), 1); // by its out name
    EXPECT_EQ(listed(1), Names({"A Virtual In", "C Virtual In"}));
    EXPECT_EQ(listed(0), Names({"B Virtual Out", "A Virtual Out"}));
    BOwnedList<ref_PZMIDI_PORT_INFO*> list;
    EXPECT_EQ(GetPortsByBasePortID(&list, "XQV1Celvix", ""), 2);
    // The setter counts list entries, not pairs: three ports here.
    ASSERT_EQ(list.count, 3);
    EXPECT_TRUE(SetVirtualMidiPortCount("", 3, 0, 0, 1));
    EXPECT_EQ(ZMIDI_GetPortCount(), 3);
}

TEST_F(ZmidiFactoryTest, GrowingNumbersThePortsAndShrinkingRemovesTheNewestFirst)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("Synth", 3, 0, 1, 1));
    EXPECT_EQ(sourceNames(), Names({"From Synth 1", "From Synth 2", "From Synth 3"}));
    EXPECT_EQ(destinationNames(), Names({"To Synth 1", "To Synth 2", "To Synth 3"}));
    EXPECT_EQ(portIDs(), Names({"XQV1Celvix0100", "XQV1Celvix0101", "XQV1Celvix0102"}));
    ASSERT_TRUE(SetVirtualMidiPortCount("Synth", 1, 0, 1, 1));
    EXPECT_EQ(sourceNames(), Names({"From Synth 1"}));
    // Without prefixes both endpoints carry the stem.
    ASSERT_TRUE(AddVirtualMidiPort("Bare", 1));
    EXPECT_EQ(sourceNames(), Names({"From Synth 1", "Bare"}));
    EXPECT_EQ(destinationNames(), Names({"To Synth 1", "Bare"}));
    EXPECT_EQ(listed(1), Names({"Synth 1 Virtual In", "Bare Virtual In"}));
    ASSERT_TRUE(RemoveVirtualMidiPort("Bare"));
    EXPECT_TRUE(SetVirtualMidiPortCount("Synth", -4, 0, 0, 1));
    EXPECT_EQ(ZMIDI_GetPortCount(), 0);
    EXPECT_TRUE(SetVirtualMidiPortCount(L"Wide", 1, 0, 0, 1) == 1);
    EXPECT_EQ(sourceNames(), Names({"From Wide"}));
}

TEST_F(ZmidiFactoryTest, AStemInUseBySystemInputGetsTheNextNumber)
{
    auto* system = new Tr::Test::FakeMidiFactory(MidiTypeSystem); // the shutdown registry deletes it
    system->setEndpoints(1, {Tr::Test::FakeEndpoint("From X")});
    midi->AddFactory(system, 0);
    ASSERT_TRUE(SetVirtualMidiPortCount("X", 1, 0, 0, 1));
    EXPECT_EQ(sourceNames(), Names({"From X 2"}));
    EXPECT_EQ(destinationNames(), Names({"To X 2"}));
    EXPECT_EQ(listed(1), Names({"X 2 Virtual In"}));
}

TEST_F(ZmidiFactoryTest, DeviceNamesComeFromPublicNamesWithoutDoubledSuffixes)
{
    const struct {
        int direction;
        const char* publicName;
        const char* expected;
    } rows[] = {
        {1, "To X", "X Virtual In"},
        {1, "To X Virtual In", "X Virtual In"},
        {0, "From X", "X Virtual Out"},
        {0, "To X", "To X Virtual Out"},
        {1, "Plain", "Plain Virtual In"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(std::string(factory->GetInternalNameFromPublicName(row.direction, row.publicName).c_str()),
                  row.expected)
            << row.publicName;
    SetZMIDI_VirtualInputPortNameSuffix("");
    EXPECT_EQ(factory->GetInternalNameFromPublicName(1, "To X"), "X");
    SetZMIDI_VirtualInputPortNameSuffix("Virtual In");
}

TEST_F(ZmidiFactoryTest, RecordsAreValidForADirectionOnlyWithItsEndpointAndBase)
{
    const struct {
        int direction;
        int32_t kind;
        const wchar_t* id;
        const wchar_t* in;
        const wchar_t* out;
        bool valid;
    } rows[] = {
        {1, 3, L"XQV1Celvix0100", L"From A", L"To A", true},
        {0, 3, L"XQV1Celvix0100", L"From A", L"To A", true},
        {1, 1, L"XQV1Celvix0100", L"From A", nullptr, false},
        {0, 2, L"XQV1Celvix0100", nullptr, L"To A", false},
        {1, 3, L"XQV1Celvix0100", L"From A", L"", false},
        {1, 3, L"", L"From A", L"To A", true},
        {1, 3, L"Other0100", L"From A", L"To A", false},
        {1, 3, L"XQV1CelvixAnything", L"From A", L"To A", true}, // a prefix is enough here
    };
    for (const auto& row : rows) {
        const ZMIDI_PORT_INFO record{ZMIDI_VERSION, row.kind, row.id, row.in, row.out, 0, 0};
        EXPECT_EQ(ZMIDI_IsInfoValid(row.direction, &record), row.valid)
            << BString(row.id).c_str() << " kind " << row.kind << " dir " << row.direction;
    }
    EXPECT_FALSE(ZMIDI_IsInfoValid(1, nullptr));
}

TEST_F(ZmidiFactoryTest, GenericAliasesFollowThePortsInOneBatch)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("Synth", 3, 0, 1, 1));
    Tr::Test::CountingAliasListener listener;
    midi->FireDevListChangeEvent();
    EXPECT_EQ(listener.calls, 1);
    for (int k = 1; k <= 3; ++k) {
        const std::string alias = "Zorvan Virtual Port " + std::to_string(k);
        EXPECT_EQ(aliasDevice(alias, atMidiOut), "Synth " + std::to_string(k) + " Virtual Out");
        EXPECT_EQ(aliasDevice(alias, atMidiIn), "Synth " + std::to_string(k) + " Virtual In");
    }
    ASSERT_TRUE(SetVirtualMidiPortCount("Synth", 1, 0, 1, 1));
    listener.calls = 0;
    midi->FireDevListChangeEvent();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(aliasDevice("Zorvan Virtual Port 1", atMidiIn), "Synth 1 Virtual In");
    EXPECT_EQ(aliasDevice("Zorvan Virtual Port 2", atMidiIn), "-");
    EXPECT_EQ(aliasDevice("Zorvan Virtual Port 3", atMidiOut), "-");

    listener.calls = 0;
    factory->setGenericAliasBaseName("Port");
    EXPECT_EQ(aliasDevice("Zorvan Virtual Port 1", atMidiOut), "-");
    EXPECT_EQ(aliasDevice("Port 1", atMidiOut), "Synth 1 Virtual Out");
    EXPECT_EQ(listener.calls, 2); // the old aliases go in one batch, the new come in one
    factory->setGenericAliasBaseName("Port");
    EXPECT_EQ(listener.calls, 2);

    factory->setMaintainingGenericAliases(false);
    EXPECT_EQ(aliasDevice("Port 1", atMidiOut), "-");
    ASSERT_TRUE(SetVirtualMidiPortCount("Synth", 2, 0, 1, 1));
    midi->FireDevListChangeEvent(); // no longer listening
    EXPECT_EQ(aliasDevice("Port 1", atMidiOut), "-");
    factory->setMaintainingGenericAliases(true);
    EXPECT_EQ(aliasDevice("Port 2", atMidiIn), "Synth 2 Virtual In");
}

TEST_F(ZmidiFactoryTest, ShrinkingClosesTheOpenDevicesOfAPortBeforeRemovingIt)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("Synth", 1, 0, 0, 1));
    BOwnedList<MidiDeviceDescriptor*> inputs;
    factory->GetDeviceList(1, inputs);
    ASSERT_EQ(inputs.count, 1);
    const int index = midi->GetInDevIndexByName("Synth Virtual In", MidiTypeVirtual, 1);
    MidiManagerDev* entry = midi->GetDevDescriptor(index, 1);
    entry->SetDescriptor(inputs.items[0]);
    TMidiDeviceBase* device = entry->GetDev();
    ASSERT_NE(device, nullptr);
    device->Open();
    ASSERT_TRUE(device->IsOpen());
    EXPECT_TRUE(static_cast<TVMidiInput*>(device)->HasReceiveThread());

    ASSERT_TRUE(SetVirtualMidiPortCount("", 0, 0, 0, 1));
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(static_cast<TVMidiInput*>(device)->HasReceiveThread());
    EXPECT_EQ(ZMIDI_GetPortCount(), 0);
}

TEST_F(ZmidiFactoryTest, AFailedAddIsShownOnceAndStopsWhateverTheAnswer)
{
    for (Answer answer : {Answer::Ok, Answer::Cancel}) {
        Tr::Test::ScriptedDialogs dialogs({answer});
        sim->failNext(midisys::InProcessMidiServices::Call::SourceCreate, midisys::kMessageSendErr);
        EXPECT_FALSE(SetVirtualMidiPortCount("Synth", 2, 0, 1, 1));
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].title, "XQV.1 Celvix - Error");
        EXPECT_EQ(dialogs.asked[0].text,
                  "Unable to add virtual MIDI port \"Synth 1\":\r\nCommunication with MIDIServer failed.");
        EXPECT_EQ(dialogs.asked[0].buttons, TMessageDlgService::Buttons::OkCancel);
        EXPECT_EQ(ZMIDI_GetPortCount(), 0);
    }
    // The ports added before a failure stay.
    Tr::Test::ScriptedDialogs dialogs({Answer::Ok});
    ASSERT_TRUE(SetVirtualMidiPortCount("Keys", 1, 0, 0, 1));
    sim->failNext(midisys::InProcessMidiServices::Call::DestinationCreate, midisys::kMessageSendErr);
    EXPECT_FALSE(SetVirtualMidiPortCount("Keys", 3, 0, 0, 1));
    EXPECT_EQ(ZMIDI_GetPortCount(), 1);
}

TEST_F(ZmidiFactoryTest, AFailedRemovalGoesOnForOkAndStopsForCancel)
{
    ASSERT_TRUE(SetVirtualMidiPortCount("Synth", 3, 0, 1, 1));
    {
        Tr::Test::ScriptedDialogs dialogs({Answer::Cancel});
        zmidilib::failNextRemoveForTesting(3);
        EXPECT_FALSE(SetVirtualMidiPortCount("Synth", 0, 0, 0, 1));
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].text,
                  "Problem removing virtual MIDI port \"From Synth 3\":\r\nport does not exist");
        EXPECT_EQ(ZMIDI_GetPortCount(), 3); // stopped at the first failure
    }
    {
        Tr::Test::ScriptedDialogs dialogs({Answer::Ok});
        zmidilib::failNextRemoveForTesting(3);
        EXPECT_TRUE(SetVirtualMidiPortCount("Synth", 0, 0, 0, 1));
        EXPECT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(sourceNames(), Names({"From Synth 3"})); // the others went on
    }
}

TEST_F(ZmidiFactoryTest, TheFactoryIsASingletonThatCannotComeBack)
{
    EXPECT_TRUE(ZMIDIFactory::IsInstanceAllocated());
    EXPECT_TRUE(ZMIDIFactory::isLibAvailable());
    EXPECT_TRUE(CanInstallVirtualMidiPorts());
    EXPECT_EQ(factory->CreateDevice(nullptr), nullptr);
    delete factory;
    EXPECT_FALSE(ZMIDIFactory::IsInstanceAllocated());
    EXPECT_THROW(ZMIDIFactory::instance(), Exception);
}

} // namespace
} // namespace Tr
