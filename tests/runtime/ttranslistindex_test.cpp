#include "runtime/ttranslistindex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "runtime/actions/ttransmidiaction.h"
#include "tests/runtime/enginetestsupport.h"

namespace Tr {
namespace {

using test::M;
using test::P;

std::vector<int> Candidates(const TTransListIndex& index, int type, std::vector<unsigned char> bytes)
{
    TIncomingActionParams event;
    ClearIncomingActionParams(event);
    event.type = static_cast<TTransType>(type);
    event.data = bytes.empty() ? nullptr : bytes.data();
    event.length = static_cast<int>(bytes.size());
    std::vector<int> visited;
    index.forEachCandidate(event, [&](int j) {
        visited.push_back(j);
        return false;
    });
    return visited;
}

class TransListIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Four triggers on 90: that list is split by the second byte.
        const std::vector<test::TransSpec> specs = {
            P("90 3C pp", "a"),        // 0
            P("90 3D pp", "b"),        // 1
            P("90 pp qq", "c"),        // 2: any second byte
            P("90 3C 40", "d"),        // 3
            P("pp 07 qq", "e"),        // 4: any first byte
            P("B0 07 pp", "f"),        // 5
            P("F0 43 10 pp F7", "g"),  // 6
            P("F8", "h"),              // 7: one byte
            M("", "i").In(ttTimer),    // 8
            P("", "j"),                // 9: empty, matches nothing
            P("C0 pp", "k"),           // 10
            M("90", "l"),              // 11: another trigger type declaring only a first byte
        };
        for (const test::TransSpec& spec : specs)
            preset.Add(test::NewTranslator(spec));
        index.Build(preset);
    }

    TTransMidiAction* Midi(int j) {
        return dynamic_cast<TTransMidiAction*>(preset.GetTransMsg(j)->GetInAction());
    }

    TTransList preset{1};  // deletes its translators
    TTransListIndex index;
};

TEST_F(TransListIndexTest, AMessageVisitsOnlyTheTriggersItsFirstTwoBytesCouldMatch) {
    struct Row {
        std::vector<unsigned char> bytes;
        std::vector<int> visited;
    };
    const Row rows[] = {
        {{0x90, 0x3C, 0x40}, {0, 2, 3, 4, 11}},
        {{0x90, 0x3D, 0x01}, {1, 2, 4, 11}},
        {{0x90, 0x3E, 0x01}, {2, 4, 11}},
        // One byte may start any assembly on 90.
        {{0x90}, {0, 1, 2, 3, 4, 11}},
        {{0xB0, 0x07, 0x01}, {4, 5}},
        // A short list is not split, but its second bytes are known.
        {{0xB0, 0x0A, 0x01}, {4}},
        {{0xF8}, {4, 7}},
        {{0xF8, 0x00}, {4}},
        {{0xF0, 0x43, 0x10, 0x05, 0xF7}, {4, 6}},
        {{0xC0, 0x05}, {4, 10}},
        {{0x10, 0x4C}, {4}},
        {{0x80, 0x3C, 0x00}, {4}},
    };
    ASSERT_EQ(GetMidiAssemblyCount(), 0);
    for (const Row& row : rows)
        EXPECT_EQ(Candidates(index, ttMidi, row.bytes), row.visited) << ::testing::PrintToString(row.bytes);
    EXPECT_EQ(Candidates(index, ttTimer, {}), std::vector<int>{8});
    EXPECT_EQ(Candidates(index, ttKeystroke, {}), std::vector<int>{});
}

TEST_F(TransListIndexTest, ATriggerHoldingPartOfAMessageIsOfferedEveryMessage) {
    const std::vector<int> everyMidi = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11};
    TIncomingActionParams event;
    ClearIncomingActionParams(event);
    event.type = ttMidi;
    const unsigned char start[] = {0xF0, 0x43};
    event.data = start;
    event.length = 2;
    EXPECT_EQ(Midi(6)->matches(event), 0);
    ASSERT_EQ(Midi(6)->GetPartialLength(), 2);
    EXPECT_EQ(Candidates(index, ttMidi, {0x10, 0x4C}), (std::vector<int>{4, 6}));
    // Once, where its own list holds it too.
    EXPECT_EQ(Candidates(index, ttMidi, {0xF0, 0x43, 0x10}), (std::vector<int>{4, 6}));
    EXPECT_EQ(Candidates(index, ttMidi, {0x90, 0x3C, 0x40}), (std::vector<int>{0, 2, 3, 4, 6, 11}));
    EXPECT_EQ(Candidates(index, ttTimer, {}), std::vector<int>{8});

    // Triggers of another preset that hold bytes are not this preset's; more of them than the
    // table keeps make every trigger a candidate.
    const unsigned char note[] = {0x90};
    std::vector<std::unique_ptr<TTransMidiAction>> others;
    for (int k = 0; k < MidiAssemblerSlots; ++k) {
        others.push_back(std::make_unique<TTransMidiAction>(1));
        others.back()->SetMidiString(BString("90 3C pp"));
        event.data = note;
        event.length = 1;
        others.back()->matches(event);
        if (k == MidiAssemblerSlots - 2) {
            EXPECT_EQ(Candidates(index, ttMidi, {0x10, 0x4C}), (std::vector<int>{4, 6}));
        }
    }
    EXPECT_EQ(Candidates(index, ttMidi, {0x10, 0x4C}), everyMidi);
    others.clear();
    EXPECT_EQ(Candidates(index, ttMidi, {0x10, 0x4C}), (std::vector<int>{4, 6}));

    // A note between the pieces ends the assembly, and the lists apply again.
    const unsigned char off[] = {0x80, 0x3C, 0x00};
    event.data = off;
    event.length = 3;
    EXPECT_EQ(Midi(6)->matches(event), 0);
    EXPECT_EQ(Midi(6)->GetPartialLength(), 0);
    EXPECT_EQ(Candidates(index, ttMidi, {0x10, 0x4C}), std::vector<int>{4});
    EXPECT_EQ(GetMidiAssemblyCount(), 0);
}

TEST_F(TransListIndexTest, TheIndexFollowsThePresetsGeneration) {
    EXPECT_TRUE(index.IsValidFor(&preset));
    preset.Delete(0, 1);
    preset.Delete(0, 1);
    EXPECT_FALSE(index.IsValidFor(&preset));
    index.Build(preset);
    EXPECT_TRUE(index.IsValidFor(&preset));
    // Three triggers left on 90: the list is no longer split, and 90 3C 40 is turned away.
    EXPECT_EQ(Candidates(index, ttMidi, {0x90, 0x3E, 0x01}), (std::vector<int>{0, 2, 9}));
}

}  // namespace
}  // namespace Tr
