#include "foundation/text/bstring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/bstringtestpeer.h"

namespace Tr {
namespace {

using Peer = BStringTestPeer;

// Every member used on a moved-from string must behave as on the shared empty text.
void expectUsableEmpty(BString& s, std::string const& label) {
    EXPECT_TRUE(s.isEmpty()) << label;
    EXPECT_EQ(s.length(), 0) << label;
    EXPECT_EQ(s.getCapacity(), 0) << label;
    EXPECT_EQ(s.c_str(), BString::empty.c_str()) << label;
    EXPECT_EQ(s.uniLength(), 0) << label;
    EXPECT_EQ(s.toUTF16()[0], 0) << label;
    EXPECT_EQ(s.toUTF32()[0], 0u) << label;
    EXPECT_EQ(s.indexOf('a'), -1) << label;
    EXPECT_TRUE(s.substr(0).isEmpty()) << label;
    EXPECT_TRUE(s == BString()) << label;
    EXPECT_TRUE(BString(s).isEmpty()) << label;
    s.clear();
    s += 'x';
    s += "yz";
    EXPECT_STREQ(s.c_str(), "xyz") << label;
    EXPECT_EQ(s.length(), 3) << label;
    // The empty text itself was never written to.
    EXPECT_STREQ(BString::empty.c_str(), "") << label;
    EXPECT_EQ(BString::empty.length(), 0) << label;
}

TEST(BStringMove, HandsTheBufferOverAndLeavesTheSharedEmptyText) {
    struct Row {
        char const* name;
        bool construct;  // else assign into a target holding a text of its own
        bool shared;     // a second string holds the source's buffer
    };
    Row const rows[] = {
        {"construct", true, false},
        {"assign", false, false},
        {"construct from shared", true, true},
        {"assign from shared", false, true},
    };
    for (Row const& row : rows) {
        BString source("moved text");
        BString other;
        if (row.shared) {
            other = source;
        }
        char const* buffer = source.c_str();
        int const countBefore = Peer::count(source);

        std::optional<BString> target;
        BString oldHolder;
        if (row.construct) {
            target.emplace(std::move(source));
        } else {
            target.emplace("old text of the target");
            oldHolder = *target;  // the released buffer must stay intact for its holder
            *target = std::move(source);
            EXPECT_STREQ(oldHolder.c_str(), "old text of the target") << row.name;
            EXPECT_EQ(Peer::count(oldHolder), 1) << row.name;
        }

        EXPECT_EQ(target->c_str(), buffer) << row.name;
        EXPECT_STREQ(target->c_str(), "moved text") << row.name;
        EXPECT_EQ(target->length(), 10) << row.name;
        EXPECT_EQ(Peer::count(*target), countBefore) << row.name;
        if (row.shared) {
            EXPECT_EQ(other.c_str(), buffer) << row.name;
            EXPECT_EQ(Peer::count(other), 2) << row.name;
        }
        expectUsableEmpty(source, row.name);
        target.reset();
        if (row.shared) {
            EXPECT_EQ(Peer::count(other), 1) << row.name;
            EXPECT_STREQ(other.c_str(), "moved text") << row.name;
        }
    }
}

TEST(BStringMove, MovingIntoItselfChangesNothing) {
    BString s("self");
    char const* buffer = s.c_str();
    BString& alias = s;
    s = std::move(alias);
    EXPECT_EQ(s.c_str(), buffer);
    EXPECT_STREQ(s.c_str(), "self");
    EXPECT_EQ(Peer::count(s), 1);

    BString empty;
    BString& emptyAlias = empty;
    empty = std::move(emptyAlias);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(BStringMove, MovedFromStringsMoveOnAndTakeNewTexts) {
    BString a("a text");
    BString b(std::move(a));
    BString c(std::move(a));  // moving an already moved-from string gives the empty text
    EXPECT_TRUE(c.isEmpty());
    a = std::move(b);
    EXPECT_STREQ(a.c_str(), "a text");
    expectUsableEmpty(b, "moved twice");
    b = a;  // a copy into a moved-from string shares as usual
    EXPECT_EQ(b.c_str(), a.c_str());
    EXPECT_EQ(Peer::count(a), 2);
    b.assign("other", 3);
    EXPECT_STREQ(b.c_str(), "oth");
    EXPECT_EQ(Peer::count(a), 1);
}

// Moves of one holder on one thread while another thread copies and drops a third holder of
// the same buffer: the count is shared by all three and must come out right, with no race
// reported by the thread sanitizer.
TEST(BStringMove, MovesOnOneThreadAndCopiesOnAnotherKeepTheCountRight) {
    BString const third("a buffer held by three strings at once");
    char const* text = third.c_str();
    BString mover = third;
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::atomic<int> bad{0};
    constexpr int kRounds = 200000;

    std::thread moving([&] {
        if (start.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            ++bad;
            return;
        }
        BString a = std::move(mover);
        BString b;
        for (int i = 0; i < kRounds; ++i) {
            b = std::move(a);
            a = BString(std::move(b));
            if (a.c_str() != text || !b.isEmpty()) {
                ++bad;
            }
        }
        mover = std::move(a);
    });
    std::thread copying([&] {
        if (start.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            ++bad;
            return;
        }
        for (int i = 0; i < kRounds; ++i) {
            BString copy(third);
            if (copy.c_str() != text) {
                ++bad;
            }
        }
    });
    go.set_value();
    moving.join();
    copying.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Peer::count(third), 2);
    EXPECT_EQ(mover.c_str(), text);
    mover = BString();
    EXPECT_EQ(Peer::count(third), 1);
    EXPECT_STREQ(third.c_str(), "a buffer held by three strings at once");
}

}  // namespace
}  // namespace Tr
