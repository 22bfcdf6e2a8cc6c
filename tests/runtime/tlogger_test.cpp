#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/errormessage.h"
#include "runtime/tlogdispatcher.h"
#include "runtime/tlogger.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace {

using Test::kEventually;
using Test::Latch;

// Counts the ends of the threads that delivered a line: a thread-local whose destructor runs
// at the thread's exit, which comes after the thread object is done with (and may be gone),
// so the count lives for the whole process.
struct ThreadExits {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;

    static ThreadExits& get()
    {
        static ThreadExits* exits = new ThreadExits;
        return *exits;
    }
    int now()
    {
        std::lock_guard<std::mutex> g(m);
        return count;
    }
    bool waitFor(int n)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::milliseconds(kEventually), [&] { return count >= n; });
    }
};

struct ExitNotice {
    bool armed = false;
    ~ExitNotice()
    {
        if (!armed)
            return;
        ThreadExits& exits = ThreadExits::get();
        std::lock_guard<std::mutex> g(exits.m);
        ++exits.count;
        exits.cv.notify_all();
    }
};
thread_local ExitNotice t_exit;

/** Records every delivered line; can hold the first delivery until released, and counts the
    ends of the threads it was called on. */
class RecordingCallback final : public TLogMessageCallback {
public:
    void LogMessageCallback(const BString& line) override
    {
        t_exit.armed = true;
        {
            std::unique_lock<std::mutex> g(m_);
            lines_.push_back(line.c_str());
            cv_.notify_all();
            if (holdFirst_ && lines_.size() == 1) {
                inFirst_ = true;
                cv_.notify_all();
                cv_.wait(g, [this] { return released_; });
            }
        }
    }

    void holdFirst() { holdFirst_ = true; }
    bool waitInFirst()
    {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::milliseconds(kEventually), [this] { return inFirst_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> g(m_);
        released_ = true;
        cv_.notify_all();
    }
    bool waitForLines(size_t n)
    {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::milliseconds(kEventually),
                            [&] { return lines_.size() >= n; });
    }
    bool waitForLine(const std::string& text)
    {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::milliseconds(kEventually), [&] {
            return std::find(lines_.begin(), lines_.end(), text) != lines_.end();
        });
    }
    /** True once n threads that called this callback have ended. */
    bool waitForExits(int n) { return ThreadExits::get().waitFor(exitsBefore_ + n); }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(m_);
        return lines_.size();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    const int exitsBefore_ = ThreadExits::get().now();
    bool holdFirst_ = false;
    bool inFirst_ = false;
    bool released_ = false;
};

class RecordingErrors : public ErrorMessageCallback {
public:
    void OnErrorMessage(void*, ErrorMessageType, const BString& text) override
    {
        std::lock_guard<std::mutex> g(m_);
        texts_.push_back(text.c_str());
    }
    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> g(m_);
        return texts_;
    }

private:
    std::mutex m_;
    std::vector<std::string> texts_;
};

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { SetGlobalErrorHandler(&errors); }
    void TearDown() override { SetGlobalErrorHandler(nullptr); }

    RecordingErrors errors;
};

std::string numbered(int i)
{
    return "line " + std::to_string(i);
}

TEST_F(LoggerTest, StartingTwiceMakesOneDispatcherWhoseFirstLineIsLoggerStarted)
{
    RecordingCallback callback;
    TLogger logger;
    logger.log(BString("before start: lost"));
    logger.setLogMessage(&callback);
    logger.startLogDispatcher();
    logger.startLogDispatcher();
    logger.log(BString("one"));
    ASSERT_TRUE(callback.waitForLines(2));
    EXPECT_EQ(logger.killLogDispatcher(), 1);
    EXPECT_EQ(callback.lines(), (std::vector<std::string>{"Logger started.", "one"}));
}

TEST_F(LoggerTest, LinesAreCutToTheirFirst149Bytes)
{
    const std::string e_acute = "\xC3\xA9";
    const struct {
        std::string in;
        std::string out;
    } rows[] = {
        {"", ""},
        {std::string(148, 'a'), std::string(148, 'a')},
        {std::string(149, 'b'), std::string(149, 'b')},
        {std::string(150, 'c'), std::string(149, 'c')},
        {std::string(200, 'd'), std::string(149, 'd')},
        // A two-byte character across the cut keeps only its first byte.
        {std::string(148, 'e') + e_acute + "tail", std::string(148, 'e') + "\xC3"},
    };
    RecordingCallback callback;
    TLogger logger;
    logger.setLogMessage(&callback);
    logger.startLogDispatcher();
    for (const auto& row : rows)
        logger.OnLogMsg(BString(row.in.c_str()));
    ASSERT_TRUE(callback.waitForLines(1 + std::size(rows)));
    const std::vector<std::string> got = callback.lines();
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(got[i + 1], rows[i].out) << "row " << i;
}

TEST_F(LoggerTest, AFullRingDropsTheNextLineWithOneReportAndStillDeliversTheRestInOrder)
{
    RecordingCallback callback;
    callback.holdFirst();
    TLogger logger;
    logger.setLogMessage(&callback);
    logger.startLogDispatcher();
    // The line in delivery keeps its slot: with it, 2000 lines wait.
    ASSERT_TRUE(callback.waitInFirst());
    for (int i = 1; i < TLogDispatcher::SlotCount; ++i)
        logger.log(BString(numbered(i).c_str()));
    EXPECT_EQ(logger.getReadMessageCount(), 2000);
    EXPECT_TRUE(errors.texts().empty());

    logger.log(BString("dropped"));
    EXPECT_EQ(errors.texts(), (std::vector<std::string>{"Log message queue overflow!"}));
    EXPECT_EQ(logger.getReadMessageCount(), 2000);

    callback.release();
    ASSERT_TRUE(callback.waitForLines(2000));
    std::vector<std::string> expected{"Logger started."};
    for (int i = 1; i < TLogDispatcher::SlotCount; ++i)
        expected.push_back(numbered(i));
    // The ring has room again.
    logger.log(BString("after"));
    expected.push_back("after");
    ASSERT_TRUE(callback.waitForLines(2001));
    EXPECT_EQ(logger.killLogDispatcher(), 1);
    EXPECT_EQ(callback.lines(), expected);
    EXPECT_EQ(errors.texts().size(), 1u);
}

// A handler that logs in return would re-enter the full ring on the same thread.
class LoggingErrors : public ErrorMessageCallback {
public:
    void OnErrorMessage(void*, ErrorMessageType, const BString& text) override
    {
        ++reports;
        logger->log(text);
    }
    TLogger* logger = nullptr;
    int reports = 0;
};

TEST_F(LoggerTest, PollingModeHasNoThreadAndTheOwnerReadsTheRing)
{
    RecordingCallback callback;
    TLogger logger;
    logger.setLogMessage(&callback);
    EXPECT_EQ(logger.getReadMessageCount(), 0);
    EXPECT_EQ(logger.readMessage(), nullptr);
    logger.setPolling(1);
    logger.startLogDispatcher();
    EXPECT_EQ(logger.getReadMessageCount(), 1);
    ASSERT_NE(logger.readMessage(), nullptr);
    EXPECT_STREQ(logger.readMessage(), "Logger started.");

    for (int i = 1; i < TLogDispatcher::SlotCount; ++i)
        logger.log(BString(numbered(i).c_str()));
    LoggingErrors loggingErrors;
    loggingErrors.logger = &logger;
    SetGlobalErrorHandler(&loggingErrors);
    logger.log(BString("dropped"));
    SetGlobalErrorHandler(&errors);
    EXPECT_EQ(loggingErrors.reports, 1);
    EXPECT_EQ(logger.getReadMessageCount(), 2000);

    logger.removeReadMessage();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_STREQ(logger.readMessage(), numbered(i).c_str());
        logger.removeReadMessage();
    }
    EXPECT_EQ(logger.getReadMessageCount(), 1996);
    // Room again: the next line goes behind the oldest, across the end of the ring.
    logger.log(BString("wrapped"));
    EXPECT_EQ(logger.getReadMessageCount(), 1997);
    logger.removeAllLogMessages();
    EXPECT_EQ(logger.getReadMessageCount(), 0);
    EXPECT_EQ(logger.readMessage(), nullptr);
    logger.removeReadMessage(); // nothing to drop
    logger.log(BString("next"));
    EXPECT_STREQ(logger.readMessage(), "next");

    logger.stopLogDispatcher(); // no thread: deleted at once
    EXPECT_EQ(logger.isStarted(), 0);
    EXPECT_EQ(callback.count(), 0u);
}

TEST_F(LoggerTest, StoppingWithLinesWaitingEndsAfterTheLineInDeliveryAndDropsTheRest)
{
    RecordingCallback callback;
    callback.holdFirst();
    TLogger logger;
    logger.setLogMessage(&callback);
    logger.startLogDispatcher();
    ASSERT_TRUE(callback.waitInFirst());
    for (int i = 1; i <= 10; ++i)
        logger.log(BString(numbered(i).c_str()));

    logger.stopLogDispatcher();
    EXPECT_EQ(logger.isStarted(), 0);
    logger.log(BString("after stop: lost"));
    callback.release();
    // The thread ends by itself and deletes its dispatcher.
    ASSERT_TRUE(callback.waitForExits(1));
    EXPECT_EQ(callback.lines(), (std::vector<std::string>{"Logger started."}));

    // A new start makes a new dispatcher.
    logger.startLogDispatcher();
    ASSERT_TRUE(callback.waitForLines(2));
    EXPECT_EQ(callback.lines().back(), "Logger started.");
}

TEST_F(LoggerTest, DestructionWakesTheWaitingThreadSoThatItEndsWithoutBeingCancelled)
{
    RecordingCallback callback;
    {
        TLogger logger;
        logger.setLogMessage(&callback);
        logger.startLogDispatcher();
        ASSERT_TRUE(callback.waitForLines(1));
        // The thread now waits on its own event for up to 1000 ms, longer than a thread's
        // end wait; it is woken and ends by itself.
        EXPECT_EQ(logger.killLogDispatcher(), 1);
        EXPECT_EQ(logger.isStarted(), 0);
        EXPECT_EQ(logger.killLogDispatcher(), 1); // nothing left
        logger.startLogDispatcher();
        ASSERT_TRUE(callback.waitForLines(2));
        logger.log(BString("may be waiting at destruction"));
    }
    EXPECT_TRUE(callback.waitForExits(2));

    // The dispatcher alone, owned: its Kill reports that the thread ended by itself.
    TLogDispatcher dispatcher;
    dispatcher.setCallback(&callback);
    const size_t before = callback.count();
    ASSERT_EQ(dispatcher.Start(), 1);
    dispatcher.AddMessage(BString("alone"));
    ASSERT_TRUE(callback.waitForLines(before + 1));
    EXPECT_EQ(dispatcher.Kill(), 1);
}

TEST_F(LoggerTest, StartAndStopOnOneThreadWhileFourThreadsLog)
{
    RecordingCallback callback;
    TLogger logger;
    logger.setLogMessage(&callback);
    std::atomic<bool> done{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&, t] {
            const BString line(("producer " + std::to_string(t)).c_str());
            while (!done.load()) {
                logger.log(line);
                logger.OnLogMsg(line);
            }
        });
    }
    for (int cycle = 0; cycle < 150; ++cycle) {
        logger.startLogDispatcher();
        logger.log(BString("cycle"));
        switch (cycle % 3) {
        case 0: logger.stopLogDispatcher(); break;
        case 1: logger.killLogDispatcher(); break;
        default:
            logger.setPolling(cycle % 2);
            logger.setPolling(0);
            logger.stopLogDispatcher();
            break;
        }
    }
    done.store(true);
    for (auto& p : producers)
        p.join();
    logger.startLogDispatcher();
    logger.log(BString("last"));
    ASSERT_TRUE(callback.waitForLine("last"));
    EXPECT_EQ(logger.killLogDispatcher(), 1);
}

// Holds its line until its own dispatcher's end is requested, then returns at once: the
// thread then races to delete its free-on-terminate dispatcher while the call that requested
// the end goes on to wake the dispatcher's event.
class EndRacingCallback final : public TLogMessageCallback {
public:
    void LogMessageCallback(const BString&) override
    {
        t_exit.armed = true;
        TLogDispatcher* d = dispatcher.load();
        entered.set();
        while (d && !d->isTerminated())
            std::this_thread::yield();
    }
    std::atomic<TLogDispatcher*> dispatcher{nullptr};
    Latch entered;
};

// Terminate and Kill on a started free-on-terminate dispatcher, which deletes itself as soon as
// its thread sees the end request: nothing of the request may reach freed memory (the address
// sanitizer watches).
TEST_F(LoggerTest, TerminateIsSafeOnADispatcherThatFreesItself)
{
    constexpr int cycles = 300;
    const int exitsBefore = ThreadExits::get().now();
    for (int i = 0; i < cycles; ++i) {
        EndRacingCallback callback;
        auto* d = new TLogDispatcher();
        callback.dispatcher.store(d);
        d->setCallback(&callback);
        d->SetFreeOnTerminate(1);
        ASSERT_EQ(d->Start(), 1);
        d->AddMessage(BString("x"));
        ASSERT_TRUE(callback.entered.waitFor(kEventually));
        if (i % 2)
            d->Terminate();
        else
            d->Kill();
        // The callback object goes at the end of the cycle: wait until the thread is gone.
        ASSERT_TRUE(ThreadExits::get().waitFor(exitsBefore + i + 1));
    }
}

} // namespace
} // namespace Tr
