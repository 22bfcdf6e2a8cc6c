#include "model/ttranstype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/errormessagecallback.h"

namespace Tr {
namespace {

TEST(TransTypes, NamesAndActivityBitsFollowTheTypeTable)
{
    const struct {
        int type;
        const char* name;
        int in;
        int out;
    } rows[] = {
        {0, "Unknown", 0, 0},          {1, "MIDI", 2, 4},
        {2, "Keystroke", 128, 256},    {3, "Mouse", 512, 1024},
        {4, "Timer", 32, 64},          {5, "Preset Change", 8192, 16384},
        {6, "Special", 8192, 16384},   {7, "None", 8192, 16384},
        {8, "WM Message", 0, 2048},    {9, "Image", 8192, 16384},
        {10, "Execute", 8192, 16384},  {11, "Legacy", 8192, 16384},
        {12, "Tablet", 8192, 16384},   {13, "Screen", 8192, 16384},
        {14, "[invalid]", 0, 0},       {-1, "[invalid]", 0, 0},
        {1000, "[invalid]", 0, 0},
    };
    for (const auto& row : rows) {
        const TTransType type = static_cast<TTransType>(row.type);
        EXPECT_STREQ(getTransTypeName(type).c_str(), row.name) << row.type;
        EXPECT_EQ(TransType2EventShows(type, 1), row.in) << row.type;
        EXPECT_EQ(TransType2EventShows(type, 0), row.out) << row.type;
    }
}

TEST(TransTypes, EachActivityBitHasOneNameAndTheMasksSplitThem)
{
    const struct {
        int bit;
        const char* name;
        bool incoming;
        bool outgoing;
    } rows[] = {
        {1, "Translating", false, false},        {2, "MIDI Input", true, false},
        {4, "MIDI Output", false, true},         {8, "MIDI Time Clock", false, false},
        {16, "MIDI Active Sensing", false, false}, {32, "Timer Input", true, false},
        {64, "Timer Output", false, true},       {128, "Keystroke Input", true, false},
        {256, "Keystroke Output", false, true},  {512, "Mouse Input", false, false},
        {1024, "Mouse Output", false, true},     {2048, "Message Output", false, true},
        {4096, "MIDI Thru", false, true},        {8192, "Other In", true, false},
        {16384, "Other Out", false, true},       {32768, "Custom In", true, false},
        {65536, "Custom Out", false, true},
    };
    int in = 0, out = 0;
    for (const auto& row : rows) {
        EXPECT_STREQ(EventShows2String(row.bit).c_str(), row.name) << row.bit;
        EXPECT_EQ(isIncomingState(row.bit) != 0, row.incoming) << row.bit;
        EXPECT_EQ(isOutgoingState(row.bit) != 0, row.outgoing) << row.bit;
        in |= row.incoming ? row.bit : 0;
        out |= row.outgoing ? row.bit : 0;
    }
    EXPECT_EQ(in, 0xA0A2);
    EXPECT_EQ(out, 0x15D44);
    for (int bits : {0, 3, 6, 131072, -1})
        EXPECT_STREQ(EventShows2String(bits).c_str(), "") << bits;
    EXPECT_EQ(isIncomingState(1 | 8 | 16), 0);
    EXPECT_EQ(isOutgoingState(1 | 8 | 16), 0);
}

TEST(TransTypes, TypeExistsLooksAtTheFirstCountEntriesOnly)
{
    const TTransType types[] = {ttMidi, ttTimer, ttExecute};
    EXPECT_EQ(typeExistsInArray(ttTimer, types, 3), 1);
    EXPECT_EQ(typeExistsInArray(ttExecute, types, 2), 0);
    EXPECT_EQ(typeExistsInArray(ttMidi, types, 0), 0);
    EXPECT_EQ(typeExistsInArray(ttMidi, types, -1), 0);
    EXPECT_EQ(typeExistsInArray(ttMidi, nullptr, 3), 0);
}

TEST(TransTypes, ClearingGivesTheAllZeroRecord)
{
    TIncomingActionParams fresh;
    EXPECT_EQ(fresh.outputOriginal, 1); // a MIDI message not yet handled
    EXPECT_EQ(fresh.type, ttUnknown);
    EXPECT_EQ(fresh.text, nullptr);

    TIncomingActionParams event;
    std::memset(static_cast<void*>(&event), 0x5A, sizeof(event));
    ClearIncomingActionParams(event);
    TIncomingActionParams zero;
    std::memset(static_cast<void*>(&zero), 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&event, &zero, sizeof(event)), 0);

    int locals[10];
    std::memset(locals, 0x5A, sizeof(locals));
    ClearLocalVars(locals);
    for (int v : locals)
        EXPECT_EQ(v, 0);

    int globals[360];
    std::memset(globals, 0x5A, sizeof(globals));
    ClearGlobalVars(&globals);
    for (int v : globals)
        EXPECT_EQ(v, 0);
    ClearGlobalVars(nullptr);
}

TEST(TransTypes, ExecutionContextsGrowWithWhatTheirThreadMayDo)
{
    // An action runs on its event's thread only when the event's context is not smaller than
    // the one the action needs, so the values and their order are what the engine compares.
    const struct {
        TExecuteContext context;
        int value;
    } rows[] = {{ecMidiInput, 0}, {ecWorkerThread, 1}, {ecMainThread, 2}, {ecDispatcherOnly, 3}};
    for (const auto& row : rows)
        EXPECT_EQ(static_cast<int>(row.context), row.value) << row.value;
    EXPECT_EQ(sizeof(TExecuteContext), 4u);
}

TEST(TransTypes, AlwaysOnPresetNamesAreExactBytes)
{
    const struct {
        const char* name;
        bool alwaysOn;
    } rows[] = {
        {"(always active)", true}, {"[always active]", true}, {"[Always Active]", false},
        {"(always active) ", false}, {"always active", false}, {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsAlwaysOnPresetName(BString(row.name)), row.alwaysOn) << row.name;
    EXPECT_STREQ(SUnknownPresetDisplay.c_str(), "(unnamed)");
    EXPECT_STREQ(SAlwaysOnPresetDisplay.c_str(), "[always active]");
    EXPECT_STREQ(GetRawPresetName(BString("A b")).c_str(), "A b");
    EXPECT_STREQ(GetDisplayPresetName(BString("A b")).c_str(), "A b");
}

struct ErrorRecord {
    void* sender;
    ErrorMessageType type;
    std::string text;
    bool operator==(const ErrorRecord& o) const
    {
        return sender == o.sender && type == o.type && text == o.text;
    }
};

void PrintTo(const ErrorRecord& r, std::ostream* os)
{
    *os << "{" << r.sender << ", " << r.type << ", \"" << r.text << "\"}";
}

class RecordingErrors : public ErrorMessageCallback {
public:
    void OnErrorMessage(void* sender, ErrorMessageType type, const BString& text) override
    {
        records.push_back({sender, type, text.c_str()});
    }
    std::vector<ErrorRecord> records;
};

TEST(TCascadedErrorMessageHandler, PassesMessagesOnUnchangedAndFormatsForTheNext)
{
    RecordingErrors next;
    TCascadedErrorMessageHandler handler(&next);
    int sender = 0;
    handler.OnErrorMessage(&sender, emCorruptData, BString("bad"));
    handler.ErrorFmt(nullptr, emGeneral, "%s at %d", "x", 12);
    EXPECT_EQ(next.records, (std::vector<ErrorRecord>{{&sender, emCorruptData, "bad"},
                                                      {nullptr, emGeneral, "x at 12"}}));
    EXPECT_EQ(handler.getNext(), &next);
}

TEST(TCascadedErrorMessageHandler, WithoutANextHandlerEveryMessageIsSwallowed)
{
    TCascadedErrorMessageHandler handler(nullptr);
    handler.OnErrorMessage(nullptr, emGeneral, BString("lost"));
    handler.ErrorFmt(nullptr, emGeneral, "%s", "lost");
    EXPECT_EQ(handler.getNext(), nullptr);
}

} // namespace
} // namespace Tr
