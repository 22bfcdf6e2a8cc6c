// The keystroke action: its stored texts with the repeat defaults set by the test, display
// texts, matching of captured keys, execution into the recording keyboard service, and the
// key repeat on the timer manager's shared custom timer.

#include "runtime/actions/ttranskeyaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/text/exception.h"
#include "platform/keyboard/recordinghidbackend.h"
#include "runtime/keys/keyemulation.h"
#include "runtime/tttmanager.h"
#include "tests/support/hidtestevents.h"

namespace Tr {
namespace {

constexpr int kTimeoutMs = 10000;

// Records the posted events and lets a test wait for key presses.
class CountingHid : public Platform::RecordingHidBackend {
public:
    void post(const Platform::HidEvent& event) override
    {
        RecordingHidBackend::post(event);
        std::lock_guard<std::mutex> g(m_);
        if (event.type == Platform::kHidKeyDown)
            ++downs_;
        cv_.notify_all();
    }
    bool waitForKeyDowns(int n, int ms)
    {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return downs_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int downs_ = 0;
};

// Repeat defaults of a machine with a 500 ms delay: exports depend on them.
class KeyAction : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDefaultKeyRepeatSpeed = 33;
        FDefaultKeyRepeatInitialDelay = 500;
        {
            KeyEmulationLock lock;
            gModifiers = 0;
        }
        Platform::setHidBackend(&hid_);
    }
    void TearDown() override
    {
        GetTransTimerManager()->RemoveAll();
        Platform::setHidBackend(nullptr);
    }

    static std::unique_ptr<TTransKeyAction> load(const char* text, int incoming = 0)
    {
        auto a = std::make_unique<TTransKeyAction>(incoming);
        a->importFromString(BString(text));
        return a;
    }

    CountingHid hid_;
};

TEST_F(KeyAction, ReadsAndWritesItsStoredTextsByteForByte)
{
    struct Row {
        const char* text;
        int read;
        int type, repeat, delay, speed;
    };
    const Row rows[] = {
        {"KAM11100KSQ10001041", 19, 1, 1, 500, 33},
        {"KAM11000KSQ10001041", 19, 1, 0, 500, 33},
        {"KAM12000KSQ10001241", 19, 2, 0, 500, 33},
        {"KAM10000KSQ10002041241", 22, 0, 0, 500, 33},
        {"KAM2111401F4KSQ10001041", 23, 1, 1, 500, 20},
        {"KAM2111E0064KSQ10001010", 23, 1, 1, 100, 30},
        {"KAM17000KSQ10001041", 19, 7, 0, 500, 33},
    };
    for (const Row& row : rows) {
        auto a = std::make_unique<TTransKeyAction>(0);
        EXPECT_EQ(a->importFromString(BString(row.text)), row.read) << row.text;
        EXPECT_EQ(a->keyActionType, row.type) << row.text;
        EXPECT_EQ(a->repeat, row.repeat) << row.text;
        EXPECT_EQ(a->repeatDelay, row.delay) << row.text;
        EXPECT_EQ(a->repeatSpeed, row.speed) << row.text;
        EXPECT_STREQ(a->exportToString().c_str(), row.text) << row.text;
    }
}

TEST_F(KeyAction, WritesValuesThatAreTheDefaultsAsKam1AndClampsCustomOnes)
{
    struct Row {
        const char* text;
        const char* written;
    };
    const Row rows[] = {
        {"KAM2112101F4KSQ10001041", "KAM11100KSQ10001041"},  // 500 ms, 33 c/s: the defaults
        {"KAM21114FFFFKSQ10001041", "KAM21114EA60KSQ10001041"},
        {"KSQ10001041", "KAM10000KSQ10001041"},
        {"Key 041241", "KAM10000KSQ10002041241"},
        {"KAM11100KSQ10000", ""},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(load(row.text)->exportToString().c_str(), row.written) << row.text;

    // Another machine's defaults: the same action reads back with them.
    auto a = load("KAM11100KSQ10001041");
    FDefaultKeyRepeatInitialDelay = 250;
    auto b = load("KAM11100KSQ10001041");
    EXPECT_EQ(b->repeatDelay, 250);
    EXPECT_STREQ(a->exportToString().c_str(), "KAM2112101F4KSQ10001041");
}

TEST_F(KeyAction, ABareSequenceKeepsTheRepeatValuesTheActionWasMadeWith)
{
    auto a = std::make_unique<TTransKeyAction>(0);
    a->repeatDelay = 123;
    a->repeatSpeed = 7;
    a->keyActionType = 1;
    EXPECT_EQ(a->importFromString(BString("KSQ10001041")), 11);
    EXPECT_EQ(a->keyActionType, 0);
    EXPECT_EQ(a->repeatDelay, 123);
    EXPECT_EQ(a->repeatSpeed, 7);
}

TEST_F(KeyAction, RejectsTextsItCannotRead)
{
    struct Row {
        const char* text;
        const char* message;
    };
    const Row rows[] = {
        {"KAM13000KSQ10001041", "Undefined type of Key Action"},
        {"KAM23100KSQ10001041", "Undefined type of Key Action"},
        {"KAM211000064KSQ10001041", "Illegal key repeat values"},
        {"KAM2110AXXXXKSQ10001041", "Illegal key repeat values"},
        {"KAM11100KSQ1", "The String is not a Key Sequence!"},
        {"KAM11100KSQ10001X41", "Key wrong format"},
        {"garbage", "The String is not a Key Sequence!"},
    };
    for (const Row& row : rows) {
        auto a = std::make_unique<TTransKeyAction>(0);
        try {
            a->importFromString(BString(row.text));
            ADD_FAILURE() << "no exception for " << row.text;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), row.message) << row.text;
        }
    }
}

TEST_F(KeyAction, ShowsItsTypeRepeatAndKeys)
{
    struct Row {
        const char* text;
        const char* display;
    };
    const Row rows[] = {
        {"KAM10000KSQ10002041241", "Keystroke: A "},
        {"KAM11000KSQ10001041", "Key down: A"},
        {"KAM11100KSQ10001041", "Key down: A [repeat active]"},
        {"KAM211140064KSQ10001041", "Key down: A [repeat delay 100ms, speed 20 c/s]"},
        {"KAM12000KSQ10001041", "Key up: A"},
        {"KAM17000KSQ10001041", ""},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(load(row.text)->getDisplayText().c_str(), row.display) << row.text;
}

TEST_F(KeyAction, MatchesCapturedKeysByItsFirstKeyAndItsType)
{
    struct Row {
        const char* text;
        int down, repeated;
        int matches;
    };
    const Row rows[] = {
        {"KAM10000KSQ10002041241", 1, 0, 1}, {"KAM10000KSQ10002041241", 1, 1, 1},
        {"KAM10000KSQ10002041241", 0, 0, 0}, {"KAM11000KSQ10001041", 1, 0, 1},
        {"KAM11000KSQ10001041", 1, 1, 0},    {"KAM11000KSQ10001041", 0, 0, 0},
        {"KAM12000KSQ10001241", 0, 0, 1},    {"KAM12000KSQ10001241", 0, 1, 0},
        {"KAM12000KSQ10001241", 1, 0, 0},    {"KAM17000KSQ10001041", 1, 0, 0},
        {"KAM10000KSQ10002041042", 1, 0, 1},  // A down, B down: any press of A
    };
    for (const Row& row : rows) {
        auto a = load(row.text, 1);
        TIncomingActionParams event;
        ClearIncomingActionParams(event);
        event.type = ttKeystroke;
        event.keyData.virtualKey = 0x41;
        event.keyData.down = row.down;
        event.keyData.repeated = row.repeated;
        EXPECT_EQ(a->matches(event), row.matches)
            << row.text << " down " << row.down << " repeated " << row.repeated;
        event.keyData.virtualKey = 0x42;
        EXPECT_EQ(a->matches(event), 0) << row.text;
    }
    auto empty = std::make_unique<TTransKeyAction>(1);
    TIncomingActionParams event;
    ClearIncomingActionParams(event);
    event.keyData.down = 1;
    EXPECT_EQ(empty->matches(event), 0);
}

TEST_F(KeyAction, PlaysPressesOrReleasesThroughEmulation)
{
    using ::Tr::Test::keyDown;
    using ::Tr::Test::keyUp;
    _TOutgoingActionParams out;
    EXPECT_EQ(load("KAM10000KSQ10002041241")->execute(out), 1);
    EXPECT_EQ(hid_.events(), (Tr::Test::Events{keyDown('a', 0x00), keyUp('a', 0x00)}));
    hid_.clear();
    EXPECT_EQ(load("KAM11000KSQ10001041")->execute(out), 1);
    EXPECT_EQ(load("KAM12000KSQ10001041")->execute(out), 1);
    EXPECT_EQ(hid_.events(), (Tr::Test::Events{keyDown('a', 0x00), keyUp('a', 0x00)}));
    hid_.clear();
    EXPECT_EQ(load("KAM17000KSQ10001041")->execute(out), 0);
    EXPECT_EQ(std::make_unique<TTransKeyAction>(0)->execute(out), 0);
    SetApplicationActiveKeys(1);
    EXPECT_EQ(load("KAM10000KSQ10002041241")->execute(out), 0) << "suppressed while active";
    SetApplicationActiveKeys(0);
    EXPECT_TRUE(hid_.events().empty());
}

TEST_F(KeyAction, NamesTheRepeatTimerAfterTheFirstKey)
{
    EXPECT_STREQ(load("KAM11100KSQ10001041")->KeyRepeatTimerName().c_str(), " InternalTimer410");
    EXPECT_STREQ(load("KAM11100KSQ10001010")->KeyRepeatTimerName().c_str(), " InternalTimer100");
    EXPECT_STREQ(load("KAM11100KSQ10001125")->KeyRepeatTimerName().c_str(), " InternalTimer251");
    EXPECT_STREQ(std::make_unique<TTransKeyAction>(0)->KeyRepeatTimerName().c_str(), "");
}

TEST_F(KeyAction, RepeatsAPressUntilAKeyUpOfTheSameKey)
{
    // 10 ms before the first repeat, then 100 presses a second.
    auto down = load("KAM21164000AKSQ10001041");
    auto up = load("KAM12000KSQ10001241");
    _TOutgoingActionParams out;
    ASSERT_EQ(down->execute(out), 1);
    EXPECT_EQ(GetTransTimerManager()->GetActiveCount(), 1);
    EXPECT_TRUE(hid_.waitForKeyDowns(4, kTimeoutMs)) << "a press and three repeats";
    ASSERT_EQ(up->execute(out), 1);
    EXPECT_EQ(GetTransTimerManager()->GetActiveCount(), 0);
    const Tr::Test::Events events = hid_.events();
    EXPECT_EQ(events.back(), Tr::Test::keyUp('a', 0x00));
    for (size_t i = 0; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i], Tr::Test::keyDown('a', 0x00)) << i;
}

TEST_F(KeyAction, DeletingTheActionStopsItsRepeat)
{
    auto down = load("KAM21164000AKSQ10001041");
    _TOutgoingActionParams out;
    ASSERT_EQ(down->execute(out), 1);
    EXPECT_TRUE(hid_.waitForKeyDowns(2, kTimeoutMs));
    down.reset();
    EXPECT_EQ(GetTransTimerManager()->GetActiveCount(), 0);
}

TEST_F(KeyAction, ASpeedOfZeroRepeatsOnceASecond)
{
    auto down = load("KAM11100KSQ10001041");
    down->repeatSpeed = 0;
    down->repeatDelay = 60000;
    _TOutgoingActionParams out;
    ASSERT_EQ(down->execute(out), 1);
    EXPECT_EQ(down->repeatSpeed, 1);
}

TEST_F(KeyAction, CopiesAnotherKeystrokeActionOnly)
{
    auto a = load("KAM21164000AKSQ10001041");
    auto b = std::make_unique<TTransKeyAction>(0);
    b->assign(*a);
    EXPECT_STREQ(b->exportToString().c_str(), "KAM21164000AKSQ10001041");
    std::unique_ptr<TTransAction> c(a->clone());
    EXPECT_STREQ(c->exportToString().c_str(), "KAM21164000AKSQ10001041");
    b->SetKeySequence(nullptr);
    EXPECT_STREQ(b->exportToString().c_str(), "");
}

}  // namespace
}  // namespace Tr
