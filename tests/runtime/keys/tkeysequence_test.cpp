#include "runtime/keys/tkeysequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/exception.h"
#include "platform/keyboard/recordinghidbackend.h"
#include "runtime/keys/keyemulation.h"
#include "tests/support/hidtestevents.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace {

using namespace Tr::Test;

const char kNotASequence[] = "The String is not a Key Sequence!";
const char kWrongFormat[] = "Key wrong format";

class CountingListener : public TKeySequenceChangeListener {
public:
    void OnKeySequenceChange(TKeySequence* sequence) override
    {
        ++changes;
        last = sequence;
    }
    int changes = 0;
    TKeySequence* last = nullptr;
};

// The sequence's events as their key codes, "041 241".
std::string codes(TKeySequence& s)
{
    std::string out;
    for (int i = 0; i < s.GetCount(); ++i) {
        if (i > 0)
            out += ' ';
        out += s.getEvent(i)->EncodeToHex().c_str();
    }
    return out;
}

void import(TKeySequence& s, const char* text)
{
    s.ImportFromString(BString(text));
}

// The message of the Tr::Exception the call throws; empty when it throws none.
template <class F>
std::string thrown(F f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

TEST(TKeySequence, ImportsBothStoredFormsAndSaysHowMuchItRead)
{
    const struct {
        std::string text;
        int used;
        const char* error;
        const char* codes;
    } rows[] = {
        {"KSQ10000", 8, "", ""},
        {"KSQ10004010041241210", 20, "", "010 041 241 210"},
        {"KSQ10001041REST", 11, "", "041"},
        {"KSQ1000141e", 11, "", "41E"},
        {"KSQ1000151C", 11, "", "51C"},
        // Bit 11 of a code is not kept.
        {"KSQ1000a" + std::string(30, 'F'), 38, "", "7FF 7FF 7FF 7FF 7FF 7FF 7FF 7FF 7FF 7FF"},
        {"Key 0412410", 11, "", "041 241"},  // one character left over is ignored
        {"Key 04124", 9, "", "041"},
        {"Key ", 4, "", ""},
        {"KSQ1", 0, kNotASequence, "old"},
        {"KSQ1000", 0, kNotASequence, "old"},
        {"KSQ10002041", 0, kNotASequence, "old"},  // two declared, one present
        {"KSQ1zz01041", 0, kNotASequence, "old"},
        {"ksq10000", 0, kNotASequence, "old"},
        {"Key", 0, kNotASequence, "old"},
        {"", 0, kNotASequence, "old"},
        {"KSQ10001G41", 0, kWrongFormat, ""},
        {"KSQ10002041G41", 0, kWrongFormat, "041"},  // the events read before it stay
    };
    for (const auto& row : rows) {
        TKeySequence s;
        import(s, "KSQ10001042");
        ASSERT_STREQ(codes(s).c_str(), "042");
        CountingListener listener;
        s.changeListener = &listener;
        int used = -1;
        const std::string error = thrown([&] { used = s.ImportFromString(BString(row.text.c_str())); });
        EXPECT_EQ(error, row.error) << row.text;
        if (error.empty()) {
            EXPECT_EQ(used, row.used) << row.text;
        }
        if (std::string(row.codes) == "old") {
            EXPECT_STREQ(codes(s).c_str(), "042") << row.text;
            EXPECT_EQ(listener.changes, 0) << row.text;
        } else {
            EXPECT_STREQ(codes(s).c_str(), row.codes) << row.text;
            EXPECT_EQ(listener.changes, 1) << row.text;
        }
    }
}

TEST(TKeySequence, WritesTheNewFormByteForByte)
{
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"KSQ10004010041241210", "KSQ10004010041241210"},
        {"KSQ1000241E61E", "KSQ1000241E61E"},  // the scan form stays
        {"KSQ1000151C", "KSQ1000151C"},
        {"KSQ1000170000", "KSQ10001700"},
        {"Key 010041241210", "KSQ10004010041241210"},
        {"Key 41e61e", "KSQ1000241E61E"},
        {"KSQ10000", "KSQ10000"},
    };
    for (const auto& row : rows) {
        TKeySequence s;
        import(s, row.in);
        EXPECT_STREQ(s.ExportToString().c_str(), row.out) << row.in;
    }

    TKeySequence s;
    import(s, "KSQ1000151C");
    EXPECT_EQ(s.getEvent(0)->virtualKey, 256);
    EXPECT_STREQ(s.getEvent(0)->name.c_str(), "Num Enter");
    import(s, "KSQ1000241E61E");
    EXPECT_EQ(s.getEvent(0)->virtualKey, 0x41);
    EXPECT_EQ(s.getEvent(0)->useScanCode, 1);
    EXPECT_EQ(s.getEvent(1)->keyUp, 1);
}

TEST(TKeySequence, DisplayTextBracketsKeysHeldDown)
{
    const struct {
        const char* text;
        const char* display;
    } rows[] = {
        {"KSQ10004010041241210", "Shift(A )"},
        {"KSQ10004041241042242", "A B "},
        {"KSQ10001241", ")"},
        {"KSQ100010A0", "Shift"},
        {"KSQ10002010041", "Shift(A)"},
        {"KSQ10006011010041241210211", "Ctrl(Shift(A ))"},
        {"KSQ10002041242", "A)"},
        {"KSQ10001470", "[scan 112]"},
        {"KSQ10000", ""},
    };
    for (const auto& row : rows) {
        TKeySequence s;
        import(s, row.text);
        EXPECT_STREQ(s.DisplayText().c_str(), row.display) << row.text;
    }
}

TEST(TKeySequence, AddKeyEventGivesEveryReleaseItsPress)
{
    const struct {
        const char* before;
        int onlyOneChar;
        TKeyEvent add;
        const char* after;
        int changes;
    } rows[] = {
        {"KSQ10000", 0, {0x41, 0, 0, 1}, "041 241", 1},
        {"KSQ10002041241", 0, {0x41, 0, 0, 1}, "041 241 041 241", 1},
        {"KSQ10001041", 0, {0x41, 0, 0, 1}, "041 241", 1},
        {"KSQ10001041", 0, {0x41, 0, 1, 1}, "041 141 341", 1},  // another extended flag
        {"KSQ10001041", 0, {0x42, 0, 0, 0}, "041 042", 1},
        {"KSQ10002010041", 0, {0x10, 0, 0, 1}, "010 041 210", 1},
        {"KSQ10001041", 1, {0x42, 0, 0, 0}, "042", 1},
        {"KSQ10001041", 1, {0x41, 0, 0, 1}, "041", 0},  // a release is dropped unheard
    };
    for (const auto& row : rows) {
        TKeySequence s;
        import(s, row.before);
        s.onlyOneChar = row.onlyOneChar;
        CountingListener listener;
        s.changeListener = &listener;
        s.AddKeyEvent(row.add.Clone());
        EXPECT_STREQ(codes(s).c_str(), row.after) << row.before << " + " << row.add.toString().c_str();
        EXPECT_EQ(listener.changes, row.changes) << row.before;
    }

    TKeySequence s;
    s.Add(KeyData{0x41, 0, 0, 0, 0x1E});
    EXPECT_STREQ(codes(s).c_str(), "041 241");
}

TEST(TKeySequence, RemoveLastTakesAwayTheLastPressWithItsRelease)
{
    const struct {
        const char* before;
        const char* after;
        int changes;
    } rows[] = {
        {"KSQ10000", "", 0},
        {"KSQ10002010041", "010", 1},
        {"KSQ10004010041241210", "010 210", 1},
        {"KSQ10003010041210", "010 210", 1},  // Shift's release is not A's
        {"KSQ10002241242", "241 242", 0},  // no press: nothing happens
        {"KSQ10004041042242241", "041 241", 1},  // the press's own release goes with it
    };
    for (const auto& row : rows) {
        TKeySequence s;
        import(s, row.before);
        CountingListener listener;
        s.changeListener = &listener;
        s.RemoveLast();
        EXPECT_STREQ(codes(s).c_str(), row.after) << row.before;
        EXPECT_EQ(listener.changes, row.changes) << row.before;
    }
}

TEST(TKeySequence, OnlyOneCharKeepsTheFirstEventAsAPress)
{
    TKeySequence s;
    import(s, "KSQ10003241042242");
    CountingListener listener;
    s.changeListener = &listener;
    s.setOnlyOneChar(1);
    EXPECT_STREQ(codes(s).c_str(), "041");
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(s.onlyOneChar, 1);

    TKeySequence empty;
    empty.changeListener = &listener;
    empty.setOnlyOneChar(1);
    EXPECT_EQ(listener.changes, 1);
    s.setOnlyOneChar(0);
    EXPECT_EQ(s.onlyOneChar, 0);
    EXPECT_EQ(listener.changes, 1);
}

TEST(TKeySequence, AssignAndCloneCopyTheEvents)
{
    TKeySequence s;
    import(s, "KSQ10002010041");
    s.onlyOneChar = 1;
    CountingListener listener;
    s.changeListener = &listener;

    const std::unique_ptr<TKeySequence> copy(s.Clone());
    EXPECT_STREQ(codes(*copy).c_str(), "010 041");
    EXPECT_EQ(copy->onlyOneChar, 1);
    EXPECT_EQ(copy->changeListener, nullptr);
    EXPECT_NE(copy->getEvent(0), s.getEvent(0));

    TKeySequence other;
    import(other, "KSQ10001042");
    s.Assign(&other);
    EXPECT_STREQ(codes(s).c_str(), "042");
    EXPECT_EQ(s.onlyOneChar, 0);
    EXPECT_EQ(listener.changes, 1);
    s.Assign(&s);
    s.Assign(nullptr);
    EXPECT_STREQ(codes(s).c_str(), "042");

    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(listener.changes, 2);
}

class KeySequencePlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            KeyEmulationLock lock;
            gModifiers = 0;
        }
        Platform::setHidBackend(&backend_);
    }
    void TearDown() override
    {
        Platform::setHidBackend(nullptr);
        KeyEmulationLock lock;
        gModifiers = 0;
    }
    Platform::RecordingHidBackend backend_;
};

TEST_F(KeySequencePlayback, ExecuteReleasesEveryKeyItLeftDownLastFirst)
{
    const auto shiftDown = flagsChanged(0x00020002);
    const auto ctrlDown = flagsChanged(0x00040001);
    const auto ctrlShift = flagsChanged(0x00060003);
    const struct {
        const char* text;
        Events events;
    } rows[] = {
        {"KSQ10003010041241", {shiftDown, keyDown('a', 0), keyUp('a', 0), flagsChanged(0)}},
        {"KSQ10003011010041",
         {ctrlDown, ctrlShift, keyDown('a', 0), keyUp('a', 0), ctrlDown, flagsChanged(0)}},
        {"KSQ10003041041241", {keyDown('a', 0), keyDown('a', 0), keyUp('a', 0), keyUp('a', 0)}},
        {"KSQ10001241", {keyUp('a', 0)}},
        {"KSQ1000151C", {keyDown(3, 0x4C), keyUp(3, 0x4C)}},
        {"KSQ10002025325",
         {flagsChanged(0x00A00000), keyDown(0xF702, 0x7B), flagsChanged(0),
          flagsChanged(0x00A00000), keyUp(0xF702, 0x7B), flagsChanged(0)}},
        {"KSQ10002470770", {}},
        {"KSQ10000", {}},
    };
    for (const auto& row : rows) {
        backend_.clear();
        TKeySequence s;
        import(s, row.text);
        EXPECT_EQ(s.Execute(), 1);
        EXPECT_EQ(backend_.events(), row.events) << row.text;
        EXPECT_EQ(gModifiers.load(), 0u) << row.text;
    }
}

TEST_F(KeySequencePlayback, ExecuteFirstDownAndUpPlayTheFirstKeyEitherWay)
{
    TKeySequence s;
    import(s, "KSQ10002241042");
    EXPECT_EQ(s.ExecuteFirstDown(), 1);
    EXPECT_EQ(s.ExecuteFirstUp(), 1);
    EXPECT_EQ(backend_.events(), (Events{keyDown('a', 0), keyUp('a', 0)}));

    backend_.clear();
    TKeySequence shift;
    import(shift, "KSQ10001010");
    shift.ExecuteFirstDown();
    EXPECT_EQ(gModifiers.load(), 0x00020002u);
    shift.ExecuteFirstUp();
    EXPECT_EQ(backend_.events(), (Events{flagsChanged(0x00020002), flagsChanged(0)}));

    backend_.clear();
    TKeySequence empty;
    EXPECT_EQ(empty.ExecuteFirstDown(), 1);
    EXPECT_EQ(empty.ExecuteFirstUp(), 1);
    EXPECT_TRUE(backend_.events().empty());
}

TEST_F(KeySequencePlayback, SendKeyEventClampsKeysOutsideTheCallsRange)
{
    TKeySequence::SendKeyEvent(256, 0x1C, KEYEVENTF_EXTENDEDKEY, 0);
    TKeySequence::SendKeyEvent(0x41, 0x100 + 0x1C, 0, 0);
    TKeySequence::SendKeyEvent(0xFFFF, 0x11E, 0, 0);  // vk 255, scan 0: nothing
    EXPECT_EQ(backend_.events(), (Events{keyDown(3, 0x4C), keyDown('a', 0)}));
}

TEST_F(KeySequencePlayback, SequencesPlayedFromThreeThreadsAtOnceNeverMix)
{
    // What the main thread, the dispatcher and the timer thread play: Shift+A, Ctrl+Left
    // (wrapped in its own flags) and the keypad Enter key.
    const char* texts[3] = {"KSQ10004010041241210", "KSQ10004011025325211", "KSQ1000251C71C"};
    TKeySequence sequences[3];
    Events alone[3];
    for (int i = 0; i < 3; ++i) {
        import(sequences[i], texts[i]);
        backend_.clear();
        sequences[i].Execute();
        alone[i] = backend_.events();
        ASSERT_FALSE(alone[i].empty());
    }
    backend_.clear();

    constexpr int kRounds = 300;
    Tr::Test::Latch start;
    auto play = [&](int which) {
        ASSERT_TRUE(start.waitFor(10000));
        for (int n = 0; n < kRounds; ++n)
            sequences[which].Execute();
    };
    std::thread dispatcher(play, 1);
    std::thread timer(play, 2);
    start.set();
    play(0);
    dispatcher.join();
    timer.join();

    // The record is the three recordings, each whole, in some order.
    const Events all = backend_.events();
    int played[3] = {0, 0, 0};
    size_t at = 0;
    while (at < all.size()) {
        int found = -1;
        for (int i = 0; i < 3 && found < 0; ++i) {
            if (all.size() - at >= alone[i].size() &&
                std::equal(alone[i].begin(), alone[i].end(), all.begin() + at))
                found = i;
        }
        ASSERT_GE(found, 0) << "events mixed at " << at;
        ++played[found];
        at += alone[found].size();
    }
    EXPECT_EQ(played[0], kRounds);
    EXPECT_EQ(played[1], kRounds);
    EXPECT_EQ(played[2], kRounds);
    EXPECT_EQ(gModifiers.load(), 0u);
}

}  // namespace
}  // namespace Tr
