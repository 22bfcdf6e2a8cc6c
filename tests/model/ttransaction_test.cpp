#include "model/ttransaction.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/text/exception.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "tests/support/recordingaction.h"

namespace Tr {
namespace {

using test::RecordingAction;

// Whether the registry makes an object for the text (which is then deleted).
bool creates(const char* text)
{
    std::unique_ptr<TTransAction> action(CreateTransAction(BString(text), 1));
    return action != nullptr;
}

TEST(EncodeString, WritesTheLengthInFourHexDigitsThenTheBytes)
{
    EXPECT_STREQ(EncodeString(BString("abc")).c_str(), "0003abc");
    EXPECT_STREQ(EncodeString(BString()).c_str(), "0000");
    const std::string sixteen(26, 'q');
    EXPECT_STREQ(EncodeString(BString(sixteen.c_str())).c_str(), ("001A" + sixteen).c_str());

    // Longer texts are cut to what four digits can describe, and the digits say so.
    const std::string longText(70000, 'z');
    const BString encoded = EncodeString(BString(longText.c_str()));
    ASSERT_EQ(encoded.length(), 4 + 65535);
    EXPECT_EQ(std::string(encoded.c_str(), 4), "FFFF");
    EXPECT_EQ(std::string(encoded.c_str() + 4), std::string(65535, 'z'));
}

TEST(DecodeString, ReadsAtAOneBasedPositionAndReturnsTheCharactersUsed)
{
    const struct {
        const char* text;
        int pos;
        const char* out;
        int used;
    } rows[] = {
        {"0003abcMORE", 1, "abc", 7}, {"xx0002hi", 3, "hi", 6}, {"0000", 1, "", 4},
        {"000aABCDEFGHIJ", 1, "ABCDEFGHIJ", 14}, {"000Aabcdefghij", 1, "abcdefghij", 14},
    };
    for (const auto& row : rows) {
        BString out("old");
        EXPECT_EQ(DecodeString(BString(row.text), row.pos, out), row.used) << row.text;
        EXPECT_STREQ(out.c_str(), row.out) << row.text;
    }
    const std::string longText(65535, 'k');
    BString out;
    EXPECT_EQ(DecodeString(EncodeString(BString(longText.c_str())), 1, out), 65539);
    EXPECT_EQ(out.length(), 65535);
}

TEST(DecodeString, MalformedInputThrowsAndLeavesTheOutputAlone)
{
    const struct {
        const char* text;
        int pos;
    } rows[] = {
        {"", 1},       {"000", 1},     {"0003ab", 1}, {"00G3abc", 1}, {"-003abc", 1},
        {" 003abc", 1}, {"0003abc", 5}, {"0003abc", 0}, {"0003abc", -4}, {"0003abc", 8},
        {"0003abc", 100}, {"0003abc", -2147483647 - 1}, {"FFFF", 1},
    };
    for (const auto& row : rows) {
        BString out("kept");
        try {
            DecodeString(BString(row.text), row.pos, out);
            ADD_FAILURE() << row.text << " at " << row.pos << " did not throw";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Wrong string format") << row.text << " at " << row.pos;
        }
        EXPECT_STREQ(out.c_str(), "kept") << row.text;
    }
}

// Types registered by the tests below, under tags no real action type uses.
int factoryCalls = 0;

TTransAction* firstFactory(int isIncoming)
{
    ++factoryCalls;
    auto* a = new RecordingAction(isIncoming, RecordingAction::Tag);
    a->payload = BString("first");
    return a;
}

TTransAction* secondFactory(int isIncoming)
{
    ++factoryCalls;
    auto* a = new RecordingAction(isIncoming, RecordingAction::Tag);
    a->payload = BString("second");
    return a;
}

_tagTTransActionDescriptor descriptor(const char* tag, TTransActionFactory factory,
                                      TTransType type, int properties)
{
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.tag = tag;
    d.factory = factory;
    d.type = type;
    d.properties = properties;
    return d;
}

TEST(ActionRegistry, CreatesByTheExactTagAndCallsInit)
{
    std::unique_ptr<TTransAction> a(CreateTransAction(BString("Rec10004data"), 1));
    ASSERT_NE(a.get(), nullptr);
    auto* rec = static_cast<RecordingAction*>(a.get());
    EXPECT_EQ(rec->inits, 1);
    EXPECT_EQ(rec->isIncoming(), 1);
    EXPECT_TRUE(rec->payload.isEmpty()); // the payload is the caller's to import

    std::unique_ptr<TTransAction> out(CreateTransAction(BString("Rec1"), 0));
    ASSERT_NE(out.get(), nullptr);
    EXPECT_EQ(out->isIncoming(), 0);

    for (const char* text : {"rec10004data", "REC1", "Rec", "", "Rec3", " Rec1"})
        EXPECT_FALSE(creates(text))
            << text;
}

TEST(ActionRegistry, RegisteringATagAgainReplacesTheRecord)
{
    RegisterTransAction(descriptor("VcA1", firstFactory, ttTablet, 3));
    std::unique_ptr<TTransAction> a(CreateTransAction(BString("VcA1"), 0));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_STREQ(static_cast<RecordingAction*>(a.get())->payload.c_str(), "first");

    RegisterTransAction(descriptor("VcA1", secondFactory, ttScreen, 1));
    std::unique_ptr<TTransAction> b(CreateTransAction(BString("VcA1xyz"), 0));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_STREQ(static_cast<RecordingAction*>(b.get())->payload.c_str(), "second");
    EXPECT_EQ(getTransActionTypeFromMagic(BString("VcA1")), ttScreen);
}

TEST(ActionRegistry, TheRecordSizeSaysWhichFieldsWereFilled)
{
    typedef _tagTTransActionDescriptor D;
    // Too short to hold tag and factory: ignored.
    _tagTTransActionDescriptor tooShort = descriptor("VcS1", firstFactory, ttTablet, 3);
    tooShort.size = static_cast<int>(offsetof(D, factory));
    RegisterTransAction(tooShort);
    EXPECT_FALSE(creates("VcS1"));
    tooShort.size = 11;
    RegisterTransAction(tooShort);
    EXPECT_FALSE(creates("VcS1"));

    // Tag and factory only: type and properties read as 0.
    _tagTTransActionDescriptor partial = descriptor("VcS2", firstFactory, ttTablet, 3);
    partial.size = static_cast<int>(offsetof(D, type));
    RegisterTransAction(partial);
    EXPECT_TRUE(creates("VcS2"));
    EXPECT_EQ(getTransActionTypeFromMagic(BString("VcS2")), ttUnknown);

    // A size beyond the current layout counts as the current layout.
    _tagTTransActionDescriptor large = descriptor("VcS3", firstFactory, ttTablet, 3);
    large.size = 1000;
    RegisterTransAction(large);
    EXPECT_EQ(getTransActionTypeFromMagic(BString("VcS3")), ttTablet);

    // No tag: nothing to register under.
    _tagTTransActionDescriptor untagged = descriptor(nullptr, firstFactory, ttTablet, 3);
    RegisterTransAction(untagged);
    EXPECT_FALSE(creates(""));

    // A registered tag without a factory creates nothing.
    RegisterTransAction(descriptor("VcS4", nullptr, ttTablet, 3));
    EXPECT_FALSE(creates("VcS4"));
}

TEST(ActionRegistry, UnregisteredTagsFallBackToTheKnownTable)
{
    const struct {
        const char* text;
        TTransType type;
    } rows[] = {
        {"TAB:", ttTablet}, {"Img1xx", ttImage}, {"Mse1", ttMouse}, {"SMsg", ttWMMessage},
        {"Scrn", ttScreen}, {"Rec2", ttImage},   {"XXXX0001", ttUnknown}, {"", ttUnknown},
        {"tab:", ttUnknown},
    };
    for (const auto& row : rows)
        EXPECT_EQ(getTransActionTypeFromMagic(BString(row.text)), row.type) << row.text;
}

TEST(TTransAction, AssignAndCloneCopyContentAndDelayButNotDirectionOrOwner)
{
    RecordingAction source(0, RecordingAction::Tag);
    source.payload = BString("payload");
    source.delayUnit = 2;
    source.delay = TVarOrNumber(1, 12);
    auto* owner = reinterpret_cast<TTransMsg*>(&source); // only compared, never used

    RecordingAction target(1, RecordingAction::Tag);
    target.setOwner(owner);
    target.assign(source);
    EXPECT_STREQ(target.payload.c_str(), "payload");
    EXPECT_EQ(target.delayUnit, 2);
    EXPECT_TRUE(target.delay.isVar());
    EXPECT_EQ(target.delay.getNumberOrVarIndex(), 12);
    EXPECT_EQ(target.isIncoming(), 1);
    EXPECT_EQ(target.getOwner(), owner);

    std::unique_ptr<TTransAction> copy(source.clone());
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(copy->isIncoming(), 0);
    EXPECT_EQ(copy->getOwner(), nullptr);
    EXPECT_EQ(copy->delayUnit, 2);
    EXPECT_EQ(copy->delay.getNumberOrVarIndex(), 12);
    EXPECT_STREQ(copy->exportToString().c_str(), "Rec10007payload");
}

TEST(TTransAction, OwnerChangesAreToldOnlyWhenTheOwnerChanges)
{
    RecordingAction a(1, RecordingAction::Tag);
    int first = 0, second = 0;
    auto* one = reinterpret_cast<TTransMsg*>(&first);
    auto* two = reinterpret_cast<TTransMsg*>(&second);
    const struct {
        TTransMsg* owner;
        int added;
        int removed;
    } steps[] = {
        {nullptr, 0, 0}, {one, 1, 0}, {one, 1, 0}, {two, 2, 1}, {nullptr, 2, 2}, {nullptr, 2, 2},
    };
    int step = 0;
    for (const auto& s : steps) {
        a.setOwner(s.owner);
        EXPECT_EQ(a.getOwner(), s.owner) << step;
        EXPECT_EQ(a.added, s.added) << step;
        EXPECT_EQ(a.removed, s.removed) << step;
        ++step;
    }
}

TEST(TTransAction, TheOwnerLeadsToItsPresetAndProject)
{
    RecordingAction detached(1, RecordingAction::Tag);
    EXPECT_EQ(detached.getOwnerPreset(), nullptr);
    EXPECT_EQ(detached.getOwnerProject(), nullptr);

    TTransList preset(0);
    TTransMsg translator;
    auto* action = new RecordingAction(1, RecordingAction::Tag);
    translator.SetInActionDirect(action, 0);
    EXPECT_EQ(action->getOwner(), &translator);
    EXPECT_EQ(action->added, 1);
    EXPECT_EQ(action->getOwnerPreset(), nullptr); // the translator is in no preset yet
    translator.SetOwner(&preset);
    EXPECT_EQ(action->getOwnerPreset(), &preset);
    EXPECT_EQ(action->getOwnerProject(), nullptr); // nor the preset in a project
    translator.SetOwner(nullptr);
}

TEST(TTransAction, DisplayTextShowsTheDelayOfOutgoingActionsOnly)
{
    const struct {
        int isIncoming;
        int unit;
        TVarOrNumber delay;
        const char* text;
    } rows[] = {
        {0, 0, TVarOrNumber(0, 250), "Recording x"},
        {0, 2, TVarOrNumber(0, 250), "Recording x, delay:250 millisec"},
        {0, 1, TVarOrNumber(0, 3), "Recording x, delay:3 seconds"},
        {0, 1, TVarOrNumber(1, 10), "Recording x, delay:ga seconds"},
        {0, 2, TVarOrNumber(1, 400), "Recording x, delay: millisec"},
        {0, 3, TVarOrNumber(0, 5), "Recording x"},
        {1, 2, TVarOrNumber(0, 250), "Recording x"},
    };
    for (const auto& row : rows) {
        RecordingAction a(row.isIncoming, RecordingAction::Tag);
        a.payload = BString("x");
        a.delayUnit = row.unit;
        a.delay = row.delay;
        EXPECT_STREQ(a.getDisplayText().c_str(), row.text) << row.text;
    }
}

class BareAction : public TTransAction {
public:
    using TTransAction::TTransAction;
    TTransAction* cloneImpl() const override { return nullptr; }
    BString exportToStringImpl() const override { return BString("Bare"); }
    int importFromStringImpl(const BString& text) override { return text.length(); }
    BString getDisplayTextImpl() const override { return BString(); }
    void init() override {}
    TTransType getActionType() const override { return ttNone; }
    TExecuteContext getOutgoingContext() const override { return ecMidiInput; }
    int getProperties() const override { return 3; }
};

TEST(TTransAction, TheBaseNeverMatchesNorExecutes)
{
    BareAction a(1);
    TIncomingActionParams event;
    _TOutgoingActionParams out;
    EXPECT_EQ(a.matches(event), 0);
    EXPECT_EQ(a.execute(out), 0);
    EXPECT_EQ(a.clone(), nullptr); // a type that makes no copy gives none
    EXPECT_EQ(a.delayUnit, 0);
    EXPECT_TRUE(a.delay.isNumber());
    EXPECT_EQ(a.delay.getNumberOrVarIndex(), 0);
}

} // namespace
} // namespace Tr
