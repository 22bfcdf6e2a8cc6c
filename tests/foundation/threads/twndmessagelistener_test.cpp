#include "foundation/threads/twndmessagelistener.h"

#include "foundation/text/bstring.h"
#include "platform/mainloop/mainloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <thread>
#include <vector>

namespace Tr {
namespace {

constexpr int kGenerous = 20000;  // ms

struct Received {
    void* hwnd;
    unsigned message, param1, param2;
    bool operator==(const Received& o) const {
        return hwnd == o.hwnd && message == o.message && param1 == o.param1 && param2 == o.param2;
    }
};

class Target : public TWndMessageListener {
public:
    void OnMessageQueueCreated(void* hwnd) override {
        EXPECT_TRUE(MainLoop::isMainThread());
        EXPECT_EQ(hwnd, static_cast<void*>(this));
        ++created;
        if (onCreated) {
            onCreated();
        }
    }
    void OnWindowMessage(void* hwnd, unsigned message, unsigned p1, unsigned p2,
                         int& result) override {
        EXPECT_TRUE(MainLoop::isMainThread());
        EXPECT_EQ(result, 0);
        result = 99;
        received.push_back({hwnd, message, p1, p2});
        if (onMessage) {
            onMessage(message);
        }
    }
    int created = 0;
    std::vector<Received> received;
    std::function<void()> onCreated;
    std::function<void(unsigned)> onMessage;
};

class MessageQueue : public ::testing::Test {
protected:
    void TearDown() override {
        MainLoop::pump();
        EXPECT_EQ(BMsgQueue_isHandlerInstalled(), 0) << "a test left a target registered";
    }
};

TEST_F(MessageQueue, TheHandlerComesWithTheFirstTargetAndGoesWithTheLast) {
    Target a, b;
    EXPECT_EQ(BMsgQueue_isHandlerInstalled(), 0);
    void* ha = AllocateHwnd(&a, BString("first"));
    EXPECT_EQ(ha, static_cast<void*>(&a));
    EXPECT_EQ(BMsgQueue_isHandlerInstalled(), 1);
    void* hb = AllocateHwnd(&b);
    EXPECT_EQ(BMsgQueue_isHandlerInstalled(), 1);
    DestroyHwnd(&b + 1);  // never registered: nothing changes
    DestroyHwnd(nullptr);
    DestroyHwnd(ha);
    EXPECT_EQ(BMsgQueue_isHandlerInstalled(), 1);
    DestroyHwnd(ha);  // no longer registered
    EXPECT_EQ(BMsgQueue_isHandlerInstalled(), 1);
    DestroyHwnd(hb);
    EXPECT_EQ(BMsgQueue_isHandlerInstalled(), 0);
    MainLoop::pump();
    EXPECT_EQ(a.created + b.created, 0) << "removed before the main loop ran";
    EXPECT_EQ(AllocateHwnd(nullptr), nullptr);
    EXPECT_EQ(BMsgQueue_isHandlerInstalled(), 0);
}

TEST_F(MessageQueue, QueueCreatedComesOnTheMainLoopAfterAllocateHwndReturned) {
    Target t;
    bool returned = false;
    t.onCreated = [&] { EXPECT_TRUE(returned); };
    void* h = AllocateHwnd(&t);
    returned = true;
    EXPECT_EQ(t.created, 0);
    MainLoop::pump();
    EXPECT_EQ(t.created, 1);

    // From another thread as well, and once per registration.
    std::thread other([&] { AllocateHwnd(&t); });
    other.join();
    MainLoop::pump();
    EXPECT_EQ(t.created, 2);
    DestroyHwnd(h);
    DestroyHwnd(h);
}

TEST_F(MessageQueue, MessagesArriveInOrderWithTheirValues) {
    Target t;
    void* h = AllocateHwnd(&t);
    EXPECT_EQ(BMsgQueue_Post(h, 1, 0xFFFFFFFFu, 0), 1);
    EXPECT_EQ(BMsgQueue_Post(h, 2, 3, 0x80000000u), 1);
    EXPECT_EQ(BMsgQueue_Post(nullptr, 3, 3, 3), 0);
    EXPECT_TRUE(t.received.empty());
    MainLoop::pump();
    EXPECT_EQ(t.received, (std::vector<Received>{{h, 1, 0xFFFFFFFFu, 0}, {h, 2, 3, 0x80000000u}}));
    DestroyHwnd(h);
}

TEST_F(MessageQueue, EightPostingThreadsKeepTheirValuesAndTheirOrder) {
    constexpr unsigned kThreads = 8;
    constexpr unsigned kEach = 10000;
    Target t;
    void* h = AllocateHwnd(&t);
    std::vector<std::thread> posters;
    for (unsigned n = 0; n < kThreads; ++n) {
        posters.emplace_back([h, n] {
            for (unsigned i = 0; i < kEach; ++i) {
                BMsgQueue_Post(h, n, i, i * 2654435761u ^ n);
            }
        });
    }
    EXPECT_TRUE(
        MainLoop::runUntil([&] { return t.received.size() == kThreads * kEach; }, kGenerous));
    for (auto& p : posters) {
        p.join();
    }
    std::vector<unsigned> next(kThreads, 0);
    int faults = 0;
    for (const Received& r : t.received) {
        const bool ok = r.hwnd == h && r.message < kThreads && r.param1 == next[r.message] &&
                        r.param2 == (r.param1 * 2654435761u ^ r.message);
        if (!ok && ++faults < 5) {
            ADD_FAILURE() << "thread " << r.message << " value " << r.param1;
        }
        if (r.message < kThreads) {
            ++next[r.message];
        }
    }
    EXPECT_EQ(next, std::vector<unsigned>(kThreads, kEach));
    DestroyHwnd(h);
}

TEST_F(MessageQueue, ATargetMayUnregisterInsideItsOwnMessage) {
    Target t;
    void* h = AllocateHwnd(&t);
    t.onMessage = [&](unsigned message) {
        if (message == 1) {
            DestroyHwnd(h);
        }
    };
    BMsgQueue_Post(h, 1, 0, 0);
    BMsgQueue_Post(h, 2, 0, 0);
    MainLoop::pump();
    EXPECT_EQ(t.received, (std::vector<Received>{{h, 1, 0, 0}}));
    EXPECT_EQ(BMsgQueue_isHandlerInstalled(), 0);
}

TEST_F(MessageQueue, NothingIsDeliveredToATargetGoneBeforeDelivery) {
    struct Row {
        const char* name;
        bool destroyHwndFirst;
    };
    const Row rows[] = {{"DestroyHwnd, then deleted", true}, {"deleted only", false}};
    for (const Row& row : rows) {
        auto* gone = new Target;
        void* h = AllocateHwnd(gone);  // its queue-created event is pending as well
        BMsgQueue_Post(h, 5, 6, 7);
        if (row.destroyHwndFirst) {
            DestroyHwnd(h);
        }
        delete gone;  // ASan reports any delivery to it
        EXPECT_EQ(MainLoop::pump(), 2) << row.name;
        EXPECT_EQ(BMsgQueue_isHandlerInstalled(), 0) << row.name;
    }
}

TEST_F(MessageQueue, ANewTargetAtAnOldAddressDoesNotGetTheOldMessages) {
    alignas(Target) unsigned char storage[sizeof(Target)];
    auto* old = new (storage) Target;
    void* h = AllocateHwnd(old);
    BMsgQueue_Post(h, 1, 1, 1);
    old->~Target();

    auto* fresh = new (storage) Target;
    EXPECT_EQ(AllocateHwnd(fresh), h);
    BMsgQueue_Post(h, 2, 2, 2);
    MainLoop::pump();
    EXPECT_EQ(fresh->created, 1);
    EXPECT_EQ(fresh->received, (std::vector<Received>{{h, 2, 2, 2}}));
    DestroyHwnd(h);
    fresh->~Target();
}

TEST_F(MessageQueue, WithoutTheHandlerEventsAreDropped) {
    Target t;
    void* h = AllocateHwnd(&t);
    BMsgQueue_runLoopStopped();
    BMsgQueue_Post(h, 1, 0, 0);
    MainLoop::pump();
    EXPECT_EQ(t.created, 0);
    EXPECT_TRUE(t.received.empty());
    EXPECT_EQ(BMsgQueue_runLoopStarted(), 1);
    BMsgQueue_Post(h, 2, 0, 0);
    MainLoop::pump();
    EXPECT_EQ(t.received, (std::vector<Received>{{h, 2, 0, 0}}));
    DestroyHwnd(h);
}

TEST_F(MessageQueue, TheTargetListMayChangeOnAnyThreadWhileTheMainLoopDelivers) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int n = 0; n < kThreads; ++n) {
        workers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                Target t;  // on this thread's stack: deliveries must be over when it goes
                void* h = AllocateHwnd(&t);
                BMsgQueue_Post(h, 1, 2, 3);
                DestroyHwnd(h);
            }
            ++finished;
        });
    }
    EXPECT_TRUE(MainLoop::runUntil([&] { return finished.load() == kThreads; }, kGenerous));
    for (auto& w : workers) {
        w.join();
    }
}

TEST_F(MessageQueue, DestroyHwndOnAnotherThreadWaitsForTheDeliveryInProgress) {
    Target t;
    void* h = AllocateHwnd(&t);
    std::atomic<bool> inDelivery{false};
    std::atomic<bool> destroyCalled{false};
    std::atomic<bool> deliveryRanAfterReturn{false};
    t.onMessage = [&](unsigned) {
        inDelivery = true;
        // Stay inside until the other thread is in (or past) DestroyHwnd.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerous);
        while (!destroyCalled && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        inDelivery = false;
    };
    BMsgQueue_Post(h, 1, 0, 0);
    std::thread destroyer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerous);
        while (!inDelivery && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        destroyCalled = true;
        DestroyHwnd(h);
        deliveryRanAfterReturn = inDelivery.load();
    });
    MainLoop::pump();
    destroyer.join();
    EXPECT_FALSE(deliveryRanAfterReturn);
    EXPECT_EQ(t.received.size(), 1u);
}

}  // namespace
}  // namespace Tr
