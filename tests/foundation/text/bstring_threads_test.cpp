#include "foundation/text/bstring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "tests/support/bstringtestpeer.h"

namespace Tr {
namespace {

constexpr int kThreads = 8;
constexpr int kCopiesInTotal = 1000000;

// Starts kThreads threads running body(threadIndex) together, and waits for all of them.
template <class Body>
void runTogether(Body body) {
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            if (start.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
                ++failures;
                return;
            }
            failures += body(t);
        });
    }
    go.set_value();
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(BStringThreads, CopiesOfOneStringComeAndGoOnManyThreads) {
    BString const shared("one text shared by every thread");
    char const* text = shared.c_str();
    runTogether([&](int t) {
        int bad = 0;
        BString kept;
        for (int i = 0; i < kCopiesInTotal / kThreads; ++i) {
            BString copy(shared);
            if (copy.c_str() != text) {
                ++bad;
            }
            if ((i + t) % 3 == 0) {
                kept = copy;  // assignment takes a share and drops another
            }
        }
        return bad;
    });
    EXPECT_EQ(BStringTestPeer::count(shared), 1);
    EXPECT_STREQ(shared.c_str(), "one text shared by every thread");
}

// Unrelated code on every thread holds the shared empty text; clearing, changing and
// converting such strings must not race on it.
TEST(BStringThreads, EmptyStringsOnManyThreadsDoNotRace) {
    runTogether([&](int t) {
        int bad = 0;
        for (int i = 0; i < 20000; ++i) {
            BString s;
            s.clear();
            if (s.toUTF32()[0] != 0 || s.toUTF16()[0] != 0 || s.uniCharAt(0) != 0) {
                ++bad;
            }
            s += static_cast<char>('a' + t);
            s.clear();
            s.setLength(0);
            if (s.length() != 1 && !s.isEmpty()) {
                ++bad;
            }
        }
        return bad;
    });
}

}  // namespace
}  // namespace Tr
