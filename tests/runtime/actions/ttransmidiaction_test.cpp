#include "runtime/actions/ttransmidiaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/tstringlist.h"
#include "foundation/text/exception.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "model/tglobaltranslateparams.h"
#include "model/tloglistener.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/variables.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

using Bytes = std::vector<int>;

std::string str(const BString& s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

std::string errorOf(TTransMidiAction& action, const std::string& text)
{
    try {
        action.importFromString(BString(text.c_str()));
    } catch (const Exception& e) {
        return std::string(e.what());
    }
    return "";
}

// What the actions sent, recorded in place of the MIDI manager.
struct Sent {
    const TMidiAliasList* ports; // null: every open output
    Bytes bytes;
    bool operator==(const Sent& o) const { return ports == o.ports && bytes == o.bytes; }
};

void PrintTo(const Sent& s, std::ostream* os)
{
    *os << (s.ports ? "ports" : "all") << " {";
    for (int b : s.bytes)
        *os << " " << std::hex << b;
    *os << " }";
}

std::mutex sentLock;
std::vector<Sent> sent;
int sendResult = 1;

int recordToList(TMidiAliasList& ports, unsigned char* bytes, int length)
{
    std::lock_guard<std::mutex> g(sentLock);
    sent.push_back({&ports, Bytes(bytes, bytes + length)});
    return sendResult;
}

int recordToAll(unsigned char* bytes, int length)
{
    std::lock_guard<std::mutex> g(sentLock);
    sent.push_back({nullptr, Bytes(bytes, bytes + length)});
    return sendResult;
}

struct RecordingLog final : TLogListener {
    void OnLogMsg(const BString&) override {}
    void OnLogInAction(const BString& text, TTransType, TPresetHandler*, int, int) override
    {
        in.push_back(str(text));
    }
    void OnLogOutAction(const BString& text, TTransType type, TPresetHandler*, int, int) override
    {
        out.push_back(str(text));
        outTypes.push_back(type);
    }
    void OnLogRule(const BString&, TPresetHandler*, int, int, int) override {}
    std::vector<std::string> in, out;
    std::vector<TTransType> outTypes;
};

class MidiActionTest : public Tr::Test::MidiSingletonsTest {
protected:
    void SetUp() override
    {
        Tr::Test::MidiSingletonsTest::SetUp();
        TMidiRouter::ForgetDestructionForTesting();
        previous_ = TTransMidiAction::SetSender({recordToList, recordToAll});
        sent.clear();
        sendResult = 1;
        params.logListener = &log;
    }
    void TearDown() override
    {
        TTransMidiAction::SetSender(previous_);
        project.reset();
        Tr::Test::MidiSingletonsTest::TearDown();
        TMidiRouter::ForgetDestructionForTesting();
    }

    TMidiAlias* alias(const char* name, TAliasType type, int devIndex)
    {
        TMidiAlias* a = TMidiAliasManager::instance()->GetAliasByName(BString(name), type, 1);
        a->devIndex = devIndex;
        return a;
    }

    // Feeds the bytes to the trigger as one event from the device.
    int feed(TTransMidiAction& trigger, const Bytes& bytes, int device = 0)
    {
        data_.assign(bytes.begin(), bytes.end());
        event.params = &params;
        event.preset = preset_;
        event.type = ttMidi;
        event.id = device;
        event.data = data_.data();
        event.length = static_cast<int>(data_.size());
        return trigger.matches(event);
    }

    _TOutgoingActionParams outgoing()
    {
        _TOutgoingActionParams out;
        out.params = &params;
        out.preset = preset_;
        out.locals = &locals;
        return out;
    }

    void useProject()
    {
        project = std::make_unique<TPresetHandler>(&params, nullptr);
        params.SetProject(project.get());
    }

    TGlobalTranslateParams params;
    RecordingLog log;
    TIncomingActionParams event;
    int locals[10] = {};
    TTransList presetList{0};
    TTransList* preset_ = &presetList;
    std::unique_ptr<TPresetHandler> project;

private:
    std::vector<unsigned char> data_;
    TTransMidiAction::Sender previous_{};
};

// --- Pattern ------------------------------------------------------------------------------------

TEST_F(MidiActionTest, PatternsLoadOrFailWithTheirMessage)
{
    const std::string vars201 = [] {
        std::string s;
        for (int i = 0; i < 201; ++i)
            s += "pp";
        return s;
    }();
    struct Row {
        std::string pattern;
        std::string error;
        std::string text; // pattern text kept
        int length;
        int variables;
    } rows[] = {
        {"90 3c 7f", "", "903c7f", 3, 0},
        {" 903C7F\t", "", "903C7F", 3, 0},
        {"903", "invalid MIDI message", "", 0, 0},
        {"90 QQ", "", "90QQ", 2, 1},
        {"90 GG", "", "90GG", 2, 1},
        {"90 3Z", "\"3Z\" is not a valid variable.", "", 0, 0},
        {"90 ?x", "\"?x\" is not a valid variable.", "", 0, 0},
        {vars201, "Too many variables !", "", 0, 0},
        {vars201.substr(2), "", vars201.substr(2), 200, 200},
        {std::string(1300, 'A'), "", std::string(1300, 'A'), 600, 0},
        {"", "", "", 0, 0},
    };
    for (const Row& row : rows) {
        TTransMidiAction action(1);
        std::string error;
        try {
            action.SetMidiString(BString(row.pattern.c_str()));
        } catch (const Exception& e) {
            error = std::string(e.what());
        }
        EXPECT_EQ(error, row.error) << row.pattern;
        if (row.error.empty()) {
            EXPECT_EQ(str(action.GetPatternText()), row.text) << row.pattern;
        }
        EXPECT_EQ(action.GetPatternLength(), row.length) << row.pattern;
        EXPECT_EQ(action.GetVariableCount(), row.variables) << row.pattern;
    }
}

TEST_F(MidiActionTest, PatternPositionsHoldBytesOrVariables)
{
    TTransMidiAction action(1);
    action.SetMidiString(BString("90 3C pp ga z9"));
    EXPECT_EQ(action.GetPatternByte(0), 0x90);
    EXPECT_EQ(action.GetPatternByte(1), 0x3C);
    EXPECT_EQ(action.GetPositionVariable(1), -1);
    EXPECT_EQ(action.GetPositionVariable(2), getVariableIndex(BString("pp")));
    EXPECT_EQ(action.GetPositionVariable(3), 10);
    EXPECT_EQ(action.GetPositionVariable(4), 369);
    EXPECT_EQ(action.GetPositionVariable(5), -1);
}

TEST_F(MidiActionTest, SpacedPatternText)
{
    const std::pair<const char*, const char*> rows[] = {
        {"903C7F", "90 3C 7F"}, {"90", "90"}, {"", ""}, {"f0 7e pp f7", "f0 7e pp f7"}};
    for (const auto& row : rows) {
        TTransMidiAction action(0);
        action.SetMidiString(BString(row.first));
        EXPECT_EQ(str(action.GetMidiString()), row.second) << row.first;
    }
}

// --- Stored text --------------------------------------------------------------------------------

TEST_F(MidiActionTest, StoredTextsReadAndWriteByteForByte)
{
    const char* rows[] = {
        "MID1903C7F",
        "MID1MIDD0003Vol903Cpp",
        "MID2MIDD0003VolMIDA00010005Out 1B007zz",
        "MID2MIDA00020001A0001BF07E7F0601F7",
        "MID1",
        "MID1MIDD0000MIDD90", // a pattern that starts like a description
        "MID1MIDD000AMIDA, \"x\"!90",
    };
    for (const char* row : rows) {
        TTransMidiAction action(0);
        EXPECT_EQ(action.importFromString(BString(row)), static_cast<int>(std::strlen(row))) << row;
        EXPECT_EQ(str(action.exportToString()), row) << row;
    }
}

TEST_F(MidiActionTest, StoredPortsBecomeAliasesOfTheDirection)
{
    TTransMidiAction trigger(1), out(0);
    trigger.importFromString(BString("MID2MIDA00020001A0001B90"));
    out.importFromString(BString("MID2MIDA00020001A0001B90"));
    ASSERT_EQ(trigger.GetAliasList().count, 2);
    EXPECT_EQ(trigger.GetAliasList().GetAlias(0)->type.load(), atMidiIn);
    EXPECT_EQ(out.GetAliasList().GetAlias(1)->type.load(), atMidiOut);
    EXPECT_EQ(str(out.GetAliasList().GetAlias(1)->name), "B");
    EXPECT_EQ(trigger.GetAliasList().GetAlias(0)->devIndex.load(), -1);

    // MID1 never has ports, MID2 without its block has none and is written as MID1.
    TTransMidiAction plain(1);
    plain.importFromString(BString("MID290"));
    EXPECT_EQ(plain.GetAliasList().count, 0);
    EXPECT_EQ(str(plain.exportToString()), "MID190");
}

TEST_F(MidiActionTest, CorruptStoredTextsThrow)
{
    const std::pair<const char*, const char*> rows[] = {
        {"", "invalid MIDI message"},
        {"MID", "invalid MIDI message"},
        {"mid190", "invalid MIDI message"},
        {"MID390", "invalid MIDI message"},
        {"MID1903", "invalid MIDI message"},
        {"MID1MIDD00", "Wrong string format"},
        {"MID1MIDD0009Vol", "Wrong string format"},
        {"MID2MIDA00x1", "Wrong string format"},
        {"MID2MIDA00020001A", "Wrong string format"},
        {"MID2MIDA0001FFFFab", "Wrong string format"},
        {"MID1MIDD0003Vol90 3Z", "\"3Z\" is not a valid variable."},
    };
    for (const auto& row : rows) {
        TTransMidiAction action(1);
        EXPECT_EQ(errorOf(action, row.first), row.second) << row.first;
    }
}

TEST_F(MidiActionTest, ExportFunctionsBuildTheStoredText)
{
    TStringList names;
    EXPECT_EQ(str(GetTransMidiExportString(BString("90"), BString("V"), names)), "MID1MIDD0001V90");
    names.Add(BString("Out 1"));
    EXPECT_EQ(str(GetTransMidiExportString(BString("90"), BString(), names)), "MID2MIDA00010005Out 190");
    TMidiAliasList ports;
    ports.Add(alias("P", atMidiOut, -1));
    EXPECT_EQ(str(GetTransMidiExportString2(BString("90"), BString(), ports)), "MID2MIDA00010001P90");
    EXPECT_EQ(str(GetTransMidiExportString(BString("90"), BString())), "MID190");
}

TEST_F(MidiActionTest, RegisteredUnderBothTags)
{
    for (const char* text : {"MID1903C7F", "MID2MIDA00010001A90"}) {
        for (int incoming : {0, 1}) {
            std::unique_ptr<TTransAction> action(CreateTransAction(BString(text), incoming));
            ASSERT_NE(dynamic_cast<TTransMidiAction*>(action.get()), nullptr) << text;
            EXPECT_EQ(action->isIncoming(), incoming);
            EXPECT_EQ(action->getActionType(), ttMidi);
            EXPECT_EQ(action->getProperties(), 3);
            EXPECT_EQ(action->getOutgoingContext(), ecMidiInput);
            EXPECT_EQ(getTransActionTypeFromMagic(BString(text)), ttMidi);
        }
    }
}

TEST_F(MidiActionTest, CloneAndAssignCopyPatternDescriptionAndPorts)
{
    TTransMidiAction action(0);
    action.importFromString(BString("MID2MIDD0003VolMIDA00010005Out 1B007zz"));
    action.delayUnit = 2;
    std::unique_ptr<TTransAction> copy(action.clone());
    auto* midi = dynamic_cast<TTransMidiAction*>(copy.get());
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->isIncoming(), 0);
    EXPECT_EQ(midi->delayUnit, 2);
    EXPECT_EQ(str(midi->exportToString()), str(action.exportToString()));
    EXPECT_EQ(midi->GetPatternLength(), 3);
    EXPECT_EQ(midi->GetPositionVariable(2), getVariableIndex(BString("zz")));
}

// --- Ports --------------------------------------------------------------------------------------

TEST_F(MidiActionTest, AliasOperationsKeepOneDirectionAndNoDuplicates)
{
    TTransMidiAction trigger(1);
    TMidiAlias* in = alias("In", atMidiIn, -1);
    TMidiAlias* out = alias("Out", atMidiOut, -1);
    EXPECT_EQ(trigger.GetAliasType(), atMidiIn);
    EXPECT_EQ(trigger.AddAlias(nullptr), 0);
    EXPECT_EQ(trigger.AddAlias(out), 0);
    EXPECT_EQ(trigger.AddAlias(in), 1);
    EXPECT_EQ(trigger.AddAlias(in), 0);
    EXPECT_EQ(trigger.GetAliasList().count, 1);

    TStringList names;
    names.Add(BString("x"));
    trigger.GetAliasStringList(names, 1);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(str(names.GetString(1)), "In");
    TMidiAliasList collected;
    collected.Add(in);
    trigger.GetAliasList(collected, 1);
    EXPECT_EQ(collected.count, 1);

    EXPECT_EQ(trigger.RemoveAlias(out), 0);
    EXPECT_EQ(trigger.RemoveAlias(in), 1);
    EXPECT_EQ(trigger.RemoveAlias(in), 0);
    EXPECT_EQ(trigger.GetAliasList().count, 0);
}

// --- Display and log texts ----------------------------------------------------------------------

TEST_F(MidiActionTest, DisplayTexts)
{
    struct Row {
        int incoming;
        const char* text;
        const char* display;
    } rows[] = {
        {1, "MID1903C7F", "MIDI 90 3C 7F"},
        {1, "MID1MIDD0003Vol903C7F", "Vol"},
        {1, "MID1", ""},
        {1, "MID2MIDA00010001A903C", "MIDI 90 3C, on port A"},
        {1, "MID2MIDA00020001A0003B,C903C", "MIDI 90 3C, on ports A, \"B,C\""},
        {0, "MID2MIDA00010001AB0", "MIDI B0, to port A"},
        {0, "MID2MIDD0001VMIDA00020001A0001BB0", "V, to ports A, B"},
        {0, "MID2MIDA00010001A", ""},
    };
    for (const Row& row : rows) {
        TTransMidiAction action(row.incoming);
        action.importFromString(BString(row.text));
        EXPECT_EQ(str(action.getDisplayText()), row.display) << row.text;
    }
}

TEST_F(MidiActionTest, LogTextsOfMessages)
{
    std::vector<unsigned char> bytes(25);
    for (int i = 0; i < 25; ++i)
        bytes[i] = static_cast<unsigned char>(0xE0 + i);
    const std::pair<int, const char*> rows[] = {
        {0, "MIDI "},
        {1, "MIDI E0"},
        {3, "MIDI E0 E1 E2"},
        {4, "MIDI 4 bytes E0 E1 E2 E3"},
        {20, "MIDI 20 bytes E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF F0 F1 F2 F3"},
        {21, "MIDI 21 bytes E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF F0 F1 F2...F4"},
        {25, "MIDI 25 bytes E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF F0 F1 F2...F8"},
    };
    for (const auto& row : rows) {
        BString out("old");
        getLogMidiMessageText(out, bytes.data(), row.first);
        EXPECT_EQ(str(out), row.second) << row.first;
    }
}

// --- Matching -----------------------------------------------------------------------------------

TEST_F(MidiActionTest, TriggerMatchesAndCapturesVariables)
{
    TTransMidiAction trigger(1);
    trigger.SetMidiString(BString("90 3C pp"));
    const int pp = getVariableIndex(BString("pp"));
    struct Row {
        Bytes in;
        int match;
    } rows[] = {
        {{0x90, 0x3C, 0x40}, 1}, {{0x90, 0x3D, 0x40}, 0}, {{0x80, 0x3C, 0x40}, 0},
        {{0x90, 0x3C, 0x40, 0x00}, 0}, {{0x90, 0x3C, 0xFF}, 1},
    };
    for (const Row& row : rows) {
        event.locals[pp] = -1;
        EXPECT_EQ(feed(trigger, row.in), row.match) << row.in.size() << " " << row.in[1];
        EXPECT_EQ(event.locals[pp], row.match ? row.in[2] : -1) << row.in[1];
        EXPECT_EQ(trigger.GetPartialLength(), 0);
    }
}

TEST_F(MidiActionTest, GlobalsAreCapturedIntoTheEngineParameters)
{
    TTransMidiAction trigger(1);
    trigger.SetMidiString(BString("B0 ga z9"));
    ASSERT_EQ(feed(trigger, {0xB0, 0x07, 0x7F}), 1);
    EXPECT_EQ(params.globals[0], 7);
    EXPECT_EQ(params.globals[359], 0x7F);
}

TEST_F(MidiActionTest, ShortPiecesAreAssembled)
{
    TTransMidiAction trigger(1);
    trigger.SetMidiString(BString("90 3C pp"));
    const int pp = getVariableIndex(BString("pp"));
    EXPECT_EQ(feed(trigger, {0x90, 0x3C}), 0);
    EXPECT_EQ(trigger.GetPartialLength(), 2);
    EXPECT_EQ(feed(trigger, {0x40}), 1);
    EXPECT_EQ(event.locals[pp], 0x40);
    EXPECT_EQ(trigger.GetPartialLength(), 0);

    // A complete message does not fit after the partial one and discards it.
    EXPECT_EQ(feed(trigger, {0x90, 0x3C}), 0);
    EXPECT_EQ(feed(trigger, {0x90, 0x3C, 0x41}), 0);
    EXPECT_EQ(trigger.GetPartialLength(), 0);
    EXPECT_EQ(feed(trigger, {0x41}), 0);

    // Setup discards an assembly in progress.
    EXPECT_EQ(feed(trigger, {0x90}), 0);
    trigger.Setup();
    EXPECT_EQ(trigger.GetPartialLength(), 0);
}

TEST_F(MidiActionTest, SysexArrivingInPiecesMatchesOnTheLast)
{
    TTransMidiAction trigger(1);
    trigger.SetMidiString(BString("F0 7E 7F 06 01 pp qq F7"));
    const Bytes first = {0xF0, 0x7E, 0x7F, 0x06, 0x01};
    const Bytes second = {0x11, 0x22, 0xF7};
    EXPECT_EQ(feed(trigger, first), 0);
    EXPECT_EQ(feed(trigger, second), 1);
    EXPECT_EQ(event.locals[getVariableIndex(BString("pp"))], 0x11);
    EXPECT_EQ(event.locals[getVariableIndex(BString("qq"))], 0x22);

    // A real-time or longer message that does not fit leaves the assembly alone; a short
    // channel message ends it.
    EXPECT_EQ(feed(trigger, {0xF0, 0x7E, 0x7F, 0x06}), 0);
    EXPECT_EQ(feed(trigger, {0xF8}), 0);
    EXPECT_EQ(feed(trigger, {0xF0, 0x01, 0x02, 0x03}), 0);
    EXPECT_EQ(trigger.GetPartialLength(), 4);
    EXPECT_EQ(feed(trigger, {0x90, 0x3C, 0x40}), 0);
    EXPECT_EQ(trigger.GetPartialLength(), 0);
    EXPECT_EQ(feed(trigger, {0x01, 0x11, 0x22, 0xF7}), 0);
}

// What the engine's index relies on: the declared bytes, and the count of triggers holding
// part of a message, up once per assembly and down once when it ends whichever way.
TEST_F(MidiActionTest, TriggersDeclareTheirFirstTwoBytesAndCountTheirAssemblies)
{
    struct Row {
        const char* pattern;
        int firstDeclared;
        std::vector<int> first;
        int secondDeclared;
        std::vector<int> second;
    } rows[] = {
        {"90 3C pp", 1, {0x90}, 1, {0x3C}},
        {"90 pp qq", 1, {0x90}, 0, {}},
        {"pp 07 qq", 0, {}, 1, {0x07}},
        {"F0 43 10 pp F7", 1, {0xF0}, 1, {0x43}},
        // A longer message never fits a one-byte pattern; an empty one matches nothing.
        {"F8", 1, {0xF8}, 1, {}},
        {"", 1, {}, 1, {}},
    };
    auto members = [](const unsigned (&set)[8]) {
        std::vector<int> bytes;
        for (int b = 0; b < 256; ++b)
            if (set[b / 32] & (1u << (b % 32)))
                bytes.push_back(b);
        return bytes;
    };
    for (const Row& row : rows) {
        TTransMidiAction trigger(1);
        trigger.SetMidiString(BString(row.pattern));
        unsigned first[8] = {};
        unsigned second[8] = {};
        EXPECT_EQ(trigger.getMidiFirstByteSet(first), row.firstDeclared) << row.pattern;
        EXPECT_EQ(members(first), row.first) << row.pattern;
        EXPECT_EQ(trigger.getMidiSecondByteSet(second), row.secondDeclared) << row.pattern;
        EXPECT_EQ(members(second), row.second) << row.pattern;
    }
    TTransMidiAction outgoing(0);
    outgoing.SetMidiString(BString("90 3C 40"));
    unsigned set[8] = {};
    EXPECT_EQ(outgoing.getMidiFirstByteSet(set), 0);

    const int base = GetMidiAssemblyCount();
    auto trigger = std::make_unique<TTransMidiAction>(1);
    trigger->SetMidiString(BString("F0 43 10 4C pp F7"));
    struct Step {
        Bytes in;
        int count;
    } steps[] = {
        {{0xF0, 0x43}, 1}, {{0x10}, 1}, {{0xF8}, 1}, {{0x4C, 0x05, 0xF7}, 0},  // completed
        {{0xF0}, 1}, {{0x80, 0x3C, 0x00}, 0},                                 // ended by a note
        {{0xF0, 0x43, 0x10, 0x4C, 0x05, 0xF7}, 0},                             // whole: none
    };
    for (const Step& step : steps) {
        feed(*trigger, step.in);
        EXPECT_EQ(GetMidiAssemblyCount() - base, step.count) << step.in.size() << " " << step.in[0];
    }
    feed(*trigger, {0xF0});
    trigger->Setup();
    EXPECT_EQ(GetMidiAssemblyCount() - base, 0) << "Setup";
    feed(*trigger, {0xF0});
    trigger->SetMidiString(BString("90 3C pp"));
    EXPECT_EQ(GetMidiAssemblyCount() - base, 0) << "a new pattern";
    feed(*trigger, {0x90});
    EXPECT_EQ(GetMidiAssemblyCount() - base, 1);
    trigger.reset();
    EXPECT_EQ(GetMidiAssemblyCount() - base, 0) << "deleted";
}

TEST_F(MidiActionTest, PortFiltersChooseOwnThenPresetThenProjectPorts)
{
    useProject();
    TTransMidiAction trigger(1);
    trigger.SetMidiString(BString("90 3C pp"));
    const Bytes note = {0x90, 0x3C, 0x40};
    TMidiAlias* a = alias("A", atMidiIn, -1);
    TMidiAlias* b = alias("B", atMidiIn, -1);
    TMidiAlias* c = alias("C", atMidiIn, -1);
    // Bound only now: making an alias binds every alias again, to no device here.
    a->devIndex = 1;
    b->devIndex = 2;
    c->devIndex = 3;

    // No ports anywhere: every port.
    EXPECT_EQ(feed(trigger, note, 7), 1);

    project->GetDefaultInPorts().Add(c);
    EXPECT_EQ(feed(trigger, note, 3), 1);
    EXPECT_EQ(feed(trigger, note, 1), 0);

    presetList.GetDefaultInPorts().Add(a);
    EXPECT_EQ(feed(trigger, note, 1), 1);
    EXPECT_EQ(feed(trigger, note, 2), 0);
    EXPECT_EQ(feed(trigger, note, 3), 0);

    trigger.AddAlias(b);
    EXPECT_EQ(feed(trigger, note, 2), 1);
    EXPECT_EQ(feed(trigger, note, 1), 0);
    presetList.GetDefaultInPorts().clear();
}

TEST_F(MidiActionTest, IncomingLogListsTheCapturedVariables)
{
    params.logIn = 1;
    TTransMidiAction trigger(1), fixed(1);
    trigger.SetMidiString(BString("90 3C pp ga"));
    fixed.SetMidiString(BString("FA"));
    ASSERT_EQ(feed(trigger, {0x90, 0x3C, 0x40, 0x0A}), 1);
    ASSERT_EQ(feed(fixed, {0xFA}), 1);
    const std::vector<std::string> expected = {"MIDI 4 bytes 90 3C 40 0A,  pp=0x40 ga=0x0A", "MIDI FA"};
    EXPECT_EQ(log.in, expected);
}

// --- Sending ------------------------------------------------------------------------------------

TEST_F(MidiActionTest, OutgoingFillsVariablesWithTheirLowByte)
{
    TTransMidiAction action(0);
    action.SetMidiString(BString("B0 07 zz pp"));
    params.globals[359 - 10] = 300; // zz
    locals[getVariableIndex(BString("pp"))] = -1;
    _TOutgoingActionParams out = outgoing();
    EXPECT_EQ(action.execute(out), 1);
    const std::vector<Sent> expected = {{nullptr, {0xB0, 0x07, 0x2C, 0xFF}}};
    EXPECT_EQ(sent, expected);
    // The shared pattern keeps its fixed bytes.
    EXPECT_EQ(action.GetPatternByte(2), 0);
}

TEST_F(MidiActionTest, OutgoingChoosesOwnThenPresetThenProjectPorts)
{
    useProject();
    TTransMidiAction action(0);
    action.SetMidiString(BString("FA"));
    _TOutgoingActionParams out = outgoing();
    TMidiAlias* a = alias("A", atMidiOut, 1);

    action.execute(out);
    project->GetDefaultOutPorts().Add(a);
    action.execute(out);
    presetList.GetDefaultOutPorts().Add(a);
    action.execute(out);
    action.AddAlias(a);
    action.execute(out);
    const std::vector<Sent> expected = {
        {nullptr, {0xFA}},
        {&project->GetDefaultOutPorts(), {0xFA}},
        {&presetList.GetDefaultOutPorts(), {0xFA}},
        {&action.GetAliasList(), {0xFA}},
    };
    EXPECT_EQ(sent, expected);
    presetList.GetDefaultOutPorts().clear();
}

TEST_F(MidiActionTest, EmptyPatternSendsNothing)
{
    params.logOut = 1;
    TTransMidiAction action(0);
    _TOutgoingActionParams out = outgoing();
    EXPECT_EQ(action.execute(out), 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(log.out.empty());
}

TEST_F(MidiActionTest, OutgoingLogSaysWhenNoPortTookTheMessage)
{
    params.logOut = 1;
    TTransMidiAction action(0);
    action.SetMidiString(BString("90 3C 7F"));
    _TOutgoingActionParams out = outgoing();
    EXPECT_EQ(action.execute(out), 1);
    sendResult = 0;
    EXPECT_EQ(action.execute(out), 0);
    const std::vector<std::string> expected = {"MIDI 90 3C 7F", "MIDI 90 3C 7F [port closed]"};
    EXPECT_EQ(log.out, expected);
    EXPECT_EQ(log.outTypes, std::vector<TTransType>(2, ttMidi));
}

// --- Threads ------------------------------------------------------------------------------------

TEST_F(MidiActionTest, TwoThreadsExecutingOneActionSendConsistentMessages)
{
    TTransMidiAction action(0);
    action.SetMidiString(BString("90 pp qq"));
    const int pp = getVariableIndex(BString("pp"));
    const int qq = getVariableIndex(BString("qq"));
    constexpr int Rounds = 2000;
    auto run = [&](int value) {
        int own[10] = {};
        own[pp] = value;
        own[qq] = value;
        _TOutgoingActionParams out = outgoing();
        out.locals = &own;
        for (int i = 0; i < Rounds; ++i)
            action.execute(out);
    };
    std::thread t1(run, 0x11), t2(run, 0x22);
    t1.join();
    t2.join();
    ASSERT_EQ(sent.size(), 2u * Rounds);
    for (const Sent& s : sent) {
        ASSERT_EQ(s.bytes.size(), 3u);
        EXPECT_EQ(s.bytes[1], s.bytes[2]);
    }
}

TEST_F(MidiActionTest, TwoInputThreadsFeedingOneTriggerDoNotCorruptTheAssembly)
{
    TTransMidiAction trigger(1);
    trigger.SetMidiString(BString("F0 01 02 03 pp F7"));
    constexpr int Rounds = 2000;
    std::atomic<int> matched{0};
    auto run = [&](int device) {
        const unsigned char first[] = {0xF0, 0x01, 0x02};
        const unsigned char second[] = {0x03, 0x55, 0xF7};
        for (int i = 0; i < Rounds; ++i) {
            for (const unsigned char* piece : {first, second}) {
                TIncomingActionParams e;
                e.params = &params;
                e.id = device;
                e.data = piece;
                e.length = 3;
                if (trigger.matches(e)) {
                    EXPECT_EQ(e.locals[getVariableIndex(BString("pp"))], 0x55);
                    ++matched;
                }
            }
        }
    };
    std::thread t1(run, 1), t2(run, 2);
    t1.join();
    t2.join();
    EXPECT_GT(matched.load(), 0);
    EXPECT_LE(matched.load(), 2 * Rounds);
}

} // namespace
} // namespace Tr
