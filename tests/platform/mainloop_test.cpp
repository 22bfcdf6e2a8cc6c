#include "platform/mainloop/mainloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Tr {
namespace {

constexpr int kGenerous = 20000;  // ms; the machines are busy

TEST(MainLoop, PostNeverRunsInsideThePostAndPumpRunsInOrder) {
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        MainLoop::post([&seen, i] { seen.push_back(i); });
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(MainLoop::pump(), 5);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(MainLoop::pump(), 0);
}

TEST(MainLoop, CallsPostedByACallRunInTheSamePumpAfterTheOthers) {
    std::vector<int> seen;
    MainLoop::post([&] {
        seen.push_back(1);
        MainLoop::post([&] { seen.push_back(3); });
    });
    MainLoop::post([&] { seen.push_back(2); });
    EXPECT_EQ(MainLoop::pump(), 3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(MainLoop, AThrowingCallIsReportedAndTheNextStillRuns) {
    int after = 0;
    MainLoop::post([] { throw std::runtime_error("boom"); });
    MainLoop::post([] { throw 7; });
    MainLoop::post([&] { ++after; });
    EXPECT_EQ(MainLoop::pump(), 3);
    EXPECT_EQ(after, 1);
}

TEST(MainLoop, OnlyTheInitialThreadIsMainAndRunsCalls) {
    EXPECT_TRUE(MainLoop::isMainThread());
    std::atomic<int> ran{0};
    MainLoop::post([&] { ++ran; });
    bool otherIsMain = true;
    int otherPumped = -1;
    bool otherRunUntil = true;
    std::thread t([&] {
        otherIsMain = MainLoop::isMainThread();
        otherPumped = MainLoop::pump();
        otherRunUntil = MainLoop::runUntil([] { return false; }, kGenerous);
        MainLoop::run();  // returns at once off the main thread
    });
    t.join();
    EXPECT_FALSE(otherIsMain);
    EXPECT_EQ(otherPumped, 0);
    EXPECT_FALSE(otherRunUntil);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(MainLoop::pump(), 1);
}

TEST(MainLoop, ManyPostingThreadsKeepEachThreadsOrder) {
    constexpr int kThreads = 8;
    constexpr int kEach = 10000;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> total{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                MainLoop::post([&, t, i] {
                    EXPECT_TRUE(MainLoop::isMainThread());
                    seen[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    EXPECT_TRUE(MainLoop::runUntil([&] { return total.load() == kThreads * kEach; }, kGenerous));
    for (auto& p : posters) {
        p.join();
    }
    std::vector<int> expected(kEach);
    for (int i = 0; i < kEach; ++i) {
        expected[i] = i;
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], expected) << "thread " << t;
    }
}

TEST(MainLoop, RunUntilSeesAConditionSetWithoutAPost) {
    std::atomic<bool> flag{false};
    std::thread t([&] { flag = true; });
    EXPECT_TRUE(MainLoop::runUntil([&] { return flag.load(); }, kGenerous));
    t.join();
    EXPECT_FALSE(MainLoop::runUntil([] { return false; }, 1));
}

TEST(MainLoop, QuitFromAnotherThreadEndsRunAndIsKeptForTheNextRun) {
    std::vector<int> seen;
    MainLoop::post([&] { seen.push_back(1); });
    std::thread t([&] {
        MainLoop::post([&] { seen.push_back(2); });
        MainLoop::post([] { MainLoop::quit(); });
    });
    MainLoop::run();
    t.join();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    MainLoop::quit();
    MainLoop::run();  // returns at once: the quit came before it
}

class RecordingBinding : public MainLoop::Binding {
public:
    void post(MainLoop::Call call) override { calls.push_back(std::move(call)); }
    bool isMainThread() const override { return main; }
    std::vector<MainLoop::Call> calls;
    bool main = false;
};

TEST(MainLoop, ABindingTakesTheWaitingCallsInOrderAndEveryLaterPost) {
    std::vector<int> seen;
    MainLoop::post([&] { seen.push_back(1); });
    MainLoop::post([&] { seen.push_back(2); });
    RecordingBinding binding;
    MainLoop::bind(&binding);
    MainLoop::post([&] { seen.push_back(3); });
    EXPECT_EQ(MainLoop::pump(), 0);
    EXPECT_FALSE(MainLoop::isMainThread());
    binding.main = true;
    EXPECT_TRUE(MainLoop::isMainThread());
    MainLoop::bind(nullptr);

    ASSERT_EQ(binding.calls.size(), 3u);
    for (auto& c : binding.calls) {
        MainLoop::dispatch(c);
    }
    MainLoop::dispatch([] { throw std::runtime_error("caught by dispatch"); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    MainLoop::post([&] { seen.push_back(4); });
    EXPECT_EQ(MainLoop::pump(), 1);
    EXPECT_EQ(seen.back(), 4);
}

}  // namespace
}  // namespace Tr
