#include "foundation/net/bsocketudp.h"

#include "foundation/threads/bclock.h"
#include "foundation/system/debugoutput.h"
#include "tests/support/testlatch.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Tr::BMutableNetAddress;
using Tr::BNetAddress;
using Tr::BSocketUDP;
using Tr::BString;
using Tr::Test::kEventually;
using Tr::Test::Latch;

std::string str(const BString& s)
{
    return std::string(s.c_str());
}

BNetAddress loopback(const char* text, unsigned short port = 0)
{
    return BNetAddress(BString(text), port);
}

const unsigned char* bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

int elapsedSince(unsigned start)
{
    return Tr::timeDiff(Tr::getMilliTime(), start);
}

// Records every call of the socket, in order, and lets a test wait for a condition on them.
struct Recorder : BSocketUDP::Listener {
    struct Datagram {
        BSocketUDP* socket;
        std::string payload;
        std::string sender;
    };

    void onSocketClosed(BSocketUDP* socket) override
    {
        std::lock_guard<std::mutex> g(m);
        events.push_back("closed");
        ++closed;
        closedOnThread = std::this_thread::get_id();
        cv.notify_all();
    }
    void onDataReceived(BSocketUDP* socket, const unsigned char* data, int length,
                        const BNetAddress& sender) override
    {
        std::lock_guard<std::mutex> g(m);
        events.push_back("data");
        received.push_back({socket, std::string(reinterpret_cast<const char*>(data), length),
                            str(sender.getAddressAndPortString())});
        cv.notify_all();
    }
    void onSocketIdle(BSocketUDP* socket) override
    {
        std::lock_guard<std::mutex> g(m);
        events.push_back("idle");
        idleTimes.push_back(Tr::getMilliTime());
        cv.notify_all();
    }

    template <class Pred>
    bool waitUntil(Pred pred, int ms = kEventually)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return pred(); });
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::vector<Datagram> received;
    std::vector<unsigned> idleTimes;
    int closed = 0;
    std::thread::id closedOnThread;
};

// Collects the error lines written while it lives.
struct ErrorLines {
    ErrorLines()
    {
        lines().clear();
        Tr::EH_set_output_func(&ErrorLines::take);
    }
    ~ErrorLines() { Tr::EH_set_output_func(nullptr); }
    static void take(char* line)
    {
        std::lock_guard<std::mutex> g(mutex());
        lines().push_back(line);
    }
    bool contains(const std::string& text)
    {
        std::lock_guard<std::mutex> g(mutex());
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> all;
        return all;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
};

TEST(BSocketUDP, DeliversDatagramsWithTheirSenderOnTheChosenPort)
{
    const struct {
        const char* bindTo;
        const char* sendTo; // where the receiver is reached
        const char* sentFrom;
        int ip4;
    } rows[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1", 1},
        {"::1", "::1", "::1", 0},
        {"0.0.0.0", "127.0.0.1", "127.0.0.1", 1}, // all interfaces, reached through loopback
    };
    for (const auto& row : rows) {
        Recorder recorder;
        BSocketUDP receiver(BString("receiver"));
        receiver.setListener(&recorder).setLocalAddress(loopback(row.bindTo));
        ASSERT_EQ(receiver.bind(), 0) << row.bindTo;
        EXPECT_TRUE(receiver.isBound()) << row.bindTo;
        EXPECT_EQ(receiver.isIP4(), row.ip4) << row.bindTo;
        EXPECT_EQ(receiver.isIP6(), 1 - row.ip4) << row.bindTo;
        const unsigned short port = receiver.getBoundAddress().getPort();
        ASSERT_NE(port, 0) << row.bindTo;
        EXPECT_EQ(str(receiver.getBoundAddress().getAddressString()), row.bindTo);

        BSocketUDP sender(BString("sender"));
        sender.setLocalAddress(loopback(row.sentFrom));
        ASSERT_EQ(sender.bind(1), 0) << row.bindTo;
        const unsigned short from = sender.getBoundAddress().getPort();
        ASSERT_EQ(sender.send(loopback(row.sendTo, port), bytes("hello"), 5), 0) << row.bindTo;
        ASSERT_EQ(sender.send(loopback(row.sendTo, port), bytes("x"), 0), 0) << "empty datagrams are passed over";
        ASSERT_EQ(sender.send(loopback(row.sendTo, port), bytes("world"), 5), 0) << row.bindTo;

        ASSERT_TRUE(recorder.waitUntil([&] { return recorder.received.size() >= 2; })) << row.bindTo;
        std::lock_guard<std::mutex> g(recorder.m);
        const std::string fromText = std::string(row.sentFrom) + ":" + std::to_string(from);
        ASSERT_EQ(recorder.received.size(), 2u) << row.bindTo;
        EXPECT_EQ(recorder.received[0].socket, &receiver) << row.bindTo;
        EXPECT_EQ(recorder.received[0].payload, "hello") << row.bindTo;
        EXPECT_EQ(recorder.received[0].sender, fromText) << row.bindTo;
        EXPECT_EQ(recorder.received[1].payload, "world") << row.bindTo;
    }
}

TEST(BSocketUDP, ResultCodesForMisuse)
{
    Recorder recorder;
    BSocketUDP s(BString("codes"));
    s.setListener(&recorder).setLocalAddress(loopback("127.0.0.1"));
    const BNetAddress target = loopback("127.0.0.1", 9);
    const BNetAddress group4 = loopback("239.1.2.3");
    const BNetAddress group6 = loopback("ff02::1:3");

    EXPECT_EQ(s.send(target, bytes("x"), 1), 4) << "send before bind";
    EXPECT_EQ(s.joinMulticastGroup(group4), 4) << "join before bind";
    EXPECT_EQ(s.leaveMulticastGroup(group4), 4) << "leave before bind";
    EXPECT_FALSE(s.isBound());
    EXPECT_EQ(str(s.getBoundAddress().toString()), "0.0.0.0") << "not bound: all interfaces";

    ASSERT_EQ(s.bind(1), 0);
    EXPECT_EQ(s.bind(1), 3) << "bind twice";
    EXPECT_EQ(s.joinMulticastGroup(group6), 5) << "IPv6 group on an IPv4 socket";
    // Refused by the system before anything is sent.
    EXPECT_EQ(s.joinMulticastGroup(loopback("127.0.0.2")), 6) << "not a group address";
    EXPECT_EQ(s.leaveMulticastGroup(group4), 6) << "a group never joined";
    EXPECT_EQ(s.send(BNetAddress(BString("nonexistent.invalid"), 9), bytes("x"), 1), 1)
        << "a target that holds nothing";

    s.close();
    EXPECT_FALSE(s.isBound());
    s.setBroadcast(0); // makes a fresh descriptor: that is not a bound socket
    EXPECT_FALSE(s.isBound());
    EXPECT_EQ(s.bind(1), 0) << "bind again after close";

    BSocketUDP six(BString("six"));
    six.setLocalAddress(loopback("::1"));
    ASSERT_EQ(six.bind(1), 0);
    EXPECT_EQ(six.joinMulticastGroup(group4), 5) << "IPv4 group on an IPv6 socket";
    EXPECT_EQ(six.joinMulticastGroup(loopback("::2")), 6) << "not an IPv6 group address";
    EXPECT_EQ(six.leaveMulticastGroup(group6), 6) << "an IPv6 group never joined";

    // A local address whose resolve failed keeps its family: a descriptor is made, then 5.
    BMutableNetAddress unresolved(loopback("127.0.0.1"));
    unresolved.setHostOrAddress(BString("nonexistent.invalid"));
    BSocketUDP invalid(BString("invalid"));
    invalid.setLocalAddress(unresolved);
    EXPECT_EQ(invalid.bind(), 5) << "invalid local address";
    EXPECT_FALSE(invalid.isBound());
}

TEST(BSocketUDP, SystemFailuresAreReportedWithTheirTexts)
{
    ErrorLines errors;
    BSocketUDP first(BString("first"));
    first.setLocalAddress(loopback("127.0.0.1"));
    ASSERT_EQ(first.bind(1), 0);

    BSocketUDP second(BString("second"));
    second.setLocalAddress(first.getBoundAddress());
    EXPECT_EQ(second.bind(1), 1) << "the port is taken";
    EXPECT_TRUE(errors.contains("ERROR: Cannot bind to socket: errno=98"));
    EXPECT_FALSE(second.isBound());

    // An address that never held anything has no family: no descriptor can be made.
    BSocketUDP none(BString("none"));
    none.setLocalAddress(BNetAddress(BString("")));
    EXPECT_EQ(none.bind(), 2);
    EXPECT_TRUE(errors.contains("ERROR: Error initializing network (when creating IPv6 socket)"));
    EXPECT_EQ(none.getSendBufferSize(), 0);
    EXPECT_EQ(none.getBroadcast(), 0);
    EXPECT_EQ(none.isMulticastLoopbackModeDisabled(), 1);
}

TEST(BSocketUDP, OptionsReadBackOnBothFamilies)
{
    for (const char* local : {"127.0.0.1", "::1"}) {
        BSocketUDP s(BString("options"));
        s.setLocalAddress(loopback(local));
        EXPECT_EQ(s.getMinimumIdleInterval(), 0) << "no descriptor yet: " << local;
        s.setMinimumIdleInterval(1500); // nothing to set it on
        EXPECT_EQ(s.getMinimumIdleInterval(), 0) << local;

        EXPECT_EQ(s.getBroadcast(), 0) << local; // makes the descriptor
        s.setBroadcast(7);
        EXPECT_EQ(s.getBroadcast(), 1) << local;
        s.setReuseAddress(1);
        EXPECT_EQ(s.getReuseAddress(), 1) << local;
        s.setSendBufferSize(65536).setReceiveBufferSize(65536);
        EXPECT_GE(s.getSendBufferSize(), 65536) << local;
        EXPECT_GE(s.getReceiveBufferSize(), 65536) << local;
        s.setTrafficClass(0x20);
        EXPECT_EQ(s.getTrafficClass(), 0x20) << local;
        s.setMulticastTimeToLive(7);
        EXPECT_EQ(s.getMulticastTimeToLive(), 7) << local;
        s.disableMulticastLoopbackMode(1);
        EXPECT_EQ(s.isMulticastLoopbackModeDisabled(), 1) << local;
        s.disableMulticastLoopbackMode(0);
        EXPECT_EQ(s.isMulticastLoopbackModeDisabled(), 0) << local;

        s.setMinimumIdleInterval(1500);
        EXPECT_EQ(s.getMinimumIdleInterval(), 1500) << local;
        ASSERT_EQ(s.bind(1), 0) << local;
        EXPECT_EQ(s.getMinimumIdleInterval(), 500) << "bind sets its own interval: " << local;
        s.setMinimumIdleInterval(1500);
        EXPECT_EQ(s.getMinimumIdleInterval(), 1500) << local;
        EXPECT_EQ(s.getReuseAddress(), 1) << "options set before bind stay: " << local;
    }
}

TEST(BSocketUDP, IdleCallsComeAtTheIdleInterval)
{
    Recorder recorder;
    BSocketUDP s(BString("idle"));
    s.setListener(&recorder).setLocalAddress(loopback("127.0.0.1"));
    const unsigned bound = Tr::getMilliTime();
    ASSERT_EQ(s.bind(), 0);
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.idleTimes.size() >= 2; }));
    {
        std::lock_guard<std::mutex> g(recorder.m);
        // Never much sooner than the interval; a busy machine may make them later.
        EXPECT_GE(Tr::timeDiff(recorder.idleTimes[0], bound), 400);
        EXPECT_GE(Tr::timeDiff(recorder.idleTimes[1], recorder.idleTimes[0]), 400);
    }

    s.setMinimumIdleInterval(1500);
    EXPECT_EQ(s.getMinimumIdleInterval(), 1500);
    size_t before = 0;
    {
        std::lock_guard<std::mutex> g(recorder.m);
        before = recorder.idleTimes.size();
    }
    // The receive already waiting keeps its old time-out; the ones after it use the new one.
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.idleTimes.size() >= before + 3; }));
    std::lock_guard<std::mutex> g(recorder.m);
    EXPECT_GE(Tr::timeDiff(recorder.idleTimes[before + 2], recorder.idleTimes[before + 1]), 1400);
}

TEST(BSocketUDP, CloseWakesTheBlockedReceiveAndTellsTheListener)
{
    for (const char* local : {"127.0.0.1", "::1", "0.0.0.0"}) {
        Recorder recorder;
        BSocketUDP s(BString("closing"));
        s.setLocalAddress(loopback(local)).setListener(&recorder);
        ASSERT_EQ(s.bind(), 0) << local;
        // A receive that would not end by itself for a long time.
        s.setMinimumIdleInterval(60000);
        // Make sure the loop has run and is back in its receive.
        BSocketUDP sender(BString("poke"));
        sender.setLocalAddress(loopback(std::strcmp(local, "::1") == 0 ? "::1" : "127.0.0.1"));
        ASSERT_EQ(sender.bind(1), 0) << local;
        const BNetAddress to(loopback(std::strcmp(local, "::1") == 0 ? "::1" : "127.0.0.1"),
                             s.getBoundAddress().getPort());
        ASSERT_EQ(sender.send(to, bytes("poke"), 4), 0) << local;
        ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.received.empty(); })) << local;

        const unsigned start = Tr::getMilliTime();
        s.close();
        // Far below the receive's own time-out (and the close's bounded wait): it was woken.
        EXPECT_LT(elapsedSince(start), 4000) << local;
        EXPECT_FALSE(s.isBound()) << local;
        std::lock_guard<std::mutex> g(recorder.m);
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"data", "closed"})) << local;
    }
}

TEST(BSocketUDP, CloseTellsTheListenerAlsoWhenNeverBound)
{
    Recorder recorder;
    {
        BSocketUDP s(BString("never"));
        s.setListener(&recorder);
        s.close();
        EXPECT_EQ(recorder.closed, 1);
        s.setLocalAddress(loopback("::1")); // another family on an unbound socket: closed first
        EXPECT_EQ(recorder.closed, 2);
        s.setLocalAddress(loopback("::2")); // same family: nothing closed
        EXPECT_EQ(recorder.closed, 2);
    }
    EXPECT_EQ(recorder.closed, 3) << "the destructor closes";
}

// Blocks inside its datagram callback until released.
struct BlockingListener : Recorder {
    void onDataReceived(BSocketUDP* socket, const unsigned char* data, int length,
                        const BNetAddress& sender) override
    {
        {
            std::lock_guard<std::mutex> g(m);
            events.push_back("data begins");
        }
        entered.set();
        release.waitFor(kEventually);
        std::lock_guard<std::mutex> g(m);
        events.push_back("data ends");
    }
    Latch entered;
    Latch release;
};

TEST(BSocketUDP, CloseFromAnotherThreadWaitsForTheCallbackInProgress)
{
    BlockingListener listener;
    BSocketUDP s(BString("waits"));
    s.setListener(&listener).setLocalAddress(loopback("127.0.0.1"));
    ASSERT_EQ(s.bind(), 0);
    BSocketUDP sender(BString("sender"));
    sender.setLocalAddress(loopback("127.0.0.1"));
    ASSERT_EQ(sender.bind(1), 0);
    ASSERT_EQ(sender.send(s.getBoundAddress(), bytes("x"), 1), 0);
    ASSERT_TRUE(listener.entered.waitFor(kEventually));

    Latch closeReturned;
    std::thread closer([&] {
        s.close();
        closeReturned.set();
    });
    // The descriptor must stay the loop's until it has left: close may not return yet.
    EXPECT_FALSE(closeReturned.waitFor(300));
    listener.release.set();
    EXPECT_TRUE(closeReturned.waitFor(kEventually));
    closer.join();
    std::lock_guard<std::mutex> g(listener.m);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"data begins", "data ends", "closed"}));
}

// Closes its socket from inside the datagram callback.
struct ClosingListener : Recorder {
    void onDataReceived(BSocketUDP* socket, const unsigned char* data, int length,
                        const BNetAddress& sender) override
    {
        const unsigned start = Tr::getMilliTime();
        socket->close();
        closeMs = elapsedSince(start);
        Recorder::onDataReceived(socket, data, length, sender);
    }
    std::atomic<int> closeMs{-1};
};

TEST(BSocketUDP, CloseFromTheCallbackReturnsAtOnceAndTheLoopEnds)
{
    ClosingListener listener;
    Recorder recorder; // outlives the socket, which tells it of the destructor's close
    BSocketUDP s(BString("self"));
    s.setListener(&listener).setLocalAddress(loopback("127.0.0.1"));
    ASSERT_EQ(s.bind(), 0);
    s.setMinimumIdleInterval(60000);
    BSocketUDP sender(BString("sender"));
    sender.setLocalAddress(loopback("127.0.0.1"));
    ASSERT_EQ(sender.bind(1), 0);
    const BNetAddress to = s.getBoundAddress();
    ASSERT_EQ(sender.send(to, bytes("a"), 1), 0);
    ASSERT_TRUE(listener.waitUntil([&] { return !listener.received.empty(); }));
    // It did not wait for its own thread (that wait would run into its time-out).
    EXPECT_LT(listener.closeMs.load(), 3000);
    {
        std::lock_guard<std::mutex> g(listener.m);
        EXPECT_EQ(listener.events, (std::vector<std::string>{"closed", "data"}));
        EXPECT_NE(listener.closedOnThread, std::this_thread::get_id());
    }
    EXPECT_FALSE(s.isBound());

    // Bound again from here, the socket receives on a new loop.
    s.setLocalAddress(to);
    s.setListener(nullptr);
    ASSERT_EQ(s.bind(), 0);
    s.setListener(&recorder);
    ASSERT_EQ(sender.send(to, bytes("b"), 1), 0);
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.received.empty(); }));
    std::lock_guard<std::mutex> g(recorder.m);
    EXPECT_EQ(recorder.received[0].payload, "b");
}

// Deletes its socket from inside the datagram or the idle callback, once the test has let go
// of the socket.
struct DeletingListener : Recorder {
    explicit DeletingListener(bool onIdle) : onIdle(onIdle) {}
    void onDataReceived(BSocketUDP* socket, const unsigned char* data, int length,
                        const BNetAddress& sender) override
    {
        Recorder::onDataReceived(socket, data, length, sender);
        if (!onIdle)
            deleteSocket(socket);
    }
    void onSocketIdle(BSocketUDP* socket) override
    {
        Recorder::onSocketIdle(socket);
        if (onIdle)
            deleteSocket(socket);
    }
    void deleteSocket(BSocketUDP* socket)
    {
        released.waitFor(kEventually);
        delete socket;
        receiveThread = static_cast<long>(::syscall(SYS_gettid));
        deleted.set();
    }
    const bool onIdle;
    std::atomic<long> receiveThread{0};
    Latch released;
    Latch deleted;
};

// Whether the thread of this process with the system's id still runs.
bool threadRuns(long id)
{
    struct stat st {};
    return ::stat(("/proc/self/task/" + std::to_string(id)).c_str(), &st) == 0;
}

TEST(BSocketUDP, ASocketDeletedFromItsOwnCallbackEndsItsLoopWithoutTouchingIt)
{
    const struct {
        const char* callback;
        bool onIdle;
    } rows[] = {{"data", false}, {"idle", true}};
    for (const auto& row : rows) {
        DeletingListener listener(row.onIdle);
        auto* s = new BSocketUDP(BString("self-deleting"));
        s->setListener(&listener).setLocalAddress(loopback("127.0.0.1"));
        ASSERT_EQ(s->bind(), 0) << row.callback;
        s->setMinimumIdleInterval(row.onIdle ? 20 : 60000);
        BSocketUDP sender(BString("sender"));
        sender.setLocalAddress(loopback("127.0.0.1"));
        ASSERT_EQ(sender.bind(1), 0) << row.callback;
        const BNetAddress to(s->getBoundAddress());
        listener.released.set(); // s is not touched here after this
        if (!row.onIdle) {
            ASSERT_EQ(sender.send(to, bytes("a"), 1), 0) << row.callback;
        }
        ASSERT_TRUE(listener.deleted.waitFor(kEventually)) << row.callback;

        // The receive thread leaves by itself; the sanitizer reports any touch of what the
        // delete freed on its way out.
        const unsigned start = Tr::getMilliTime();
        while (threadRuns(listener.receiveThread.load()) && elapsedSince(start) < kEventually)
            Tr::sleepMillis(1);
        EXPECT_FALSE(threadRuns(listener.receiveThread.load())) << row.callback;
        std::lock_guard<std::mutex> g(listener.m);
        EXPECT_EQ(listener.closed, 1) << row.callback;
        ASSERT_FALSE(listener.events.empty()) << row.callback;
        EXPECT_EQ(listener.events.back(), "closed") << row.callback;
    }
}

// Closes and binds its socket again from inside the first datagram's callback, then records
// which thread makes each idle call.
struct RebindingListener : Recorder {
    void onDataReceived(BSocketUDP* socket, const unsigned char* data, int length,
                        const BNetAddress& sender) override
    {
        // The test's last look at the socket comes before this (the datagram's path through
        // the system is no ordering the race detector sees).
        released.waitFor(kEventually);
        socket->close();
        // The new descriptor usually gets the number just given back.
        rebound = socket->bind();
        socket->setMinimumIdleInterval(50);
        {
            std::lock_guard<std::mutex> g(m);
            idleThreads.clear(); // the old loop may have had an idle call before the datagram
        }
        Recorder::onDataReceived(socket, data, length, sender);
    }
    void onSocketIdle(BSocketUDP* socket) override
    {
        {
            std::lock_guard<std::mutex> g(m);
            idleThreads.push_back(std::this_thread::get_id());
        }
        Recorder::onSocketIdle(socket);
    }
    Latch released;
    std::atomic<int> rebound{-1};
    std::vector<std::thread::id> idleThreads;
};

TEST(BSocketUDP, ALoopWhoseSocketWasBoundAgainFromItsCallbackEnds)
{
    RebindingListener listener;
    BSocketUDP s(BString("rebinding"));
    s.setListener(&listener).setLocalAddress(loopback("127.0.0.1"));
    ASSERT_EQ(s.bind(), 0);
    BSocketUDP sender(BString("sender"));
    sender.setLocalAddress(loopback("127.0.0.1"));
    ASSERT_EQ(sender.bind(1), 0);
    const BNetAddress to(s.getBoundAddress()); // the callback's bind rewrites the socket's own
    listener.released.set();
    ASSERT_EQ(sender.send(to, bytes("a"), 1), 0);
    ASSERT_TRUE(listener.waitUntil([&] { return !listener.received.empty(); }));
    EXPECT_EQ(listener.rebound.load(), 0);
    // The old loop, back from its callback, must not go on beside the new one.
    ASSERT_TRUE(listener.waitUntil([&] { return listener.idleThreads.size() >= 8; }));
    std::lock_guard<std::mutex> g(listener.m);
    const std::set<std::thread::id> loops(listener.idleThreads.begin(), listener.idleThreads.end());
    EXPECT_EQ(loops.size(), 1u) << "idle calls from more than one loop";
}

// Several sockets closed and bound again over and over while a sender thread keeps sending to
// each: every datagram carries its socket's number and must reach that socket's listener,
// and no callback may come for a socket between its close and its next bind.
struct CheckingListener : BSocketUDP::Listener {
    static constexpr int kSockets = 4;
    BSocketUDP* sockets[kSockets] = {};
    std::atomic<bool> open[kSockets] = {};
    std::atomic<int> inCallback[kSockets] = {};
    std::atomic<int> delivered{0};
    std::atomic<int> faults{0};
    std::mutex m;
    std::string firstFault;

    int indexOf(BSocketUDP* s) const
    {
        for (int i = 0; i < kSockets; ++i)
            if (sockets[i] == s)
                return i;
        return -1;
    }
    void fault(const std::string& what)
    {
        std::lock_guard<std::mutex> g(m);
        if (faults.fetch_add(1) == 0)
            firstFault = what;
    }
    void onSocketClosed(BSocketUDP* s) override
    {
        const int i = indexOf(s);
        if (i < 0)
            return;
        if (inCallback[i].load() != 0)
            fault("socket " + std::to_string(i) + " closed while its callback runs");
        open[i] = false;
    }
    void onDataReceived(BSocketUDP* s, const unsigned char* data, int length, const BNetAddress&) override
    {
        const int i = indexOf(s);
        if (i < 0 || !open[i])
            return fault("data for socket " + std::to_string(i) + " after its close");
        struct Inside {
            std::atomic<int>& n;
            bool twice;
            explicit Inside(std::atomic<int>& c) : n(c), twice(c.fetch_add(1) != 0) {}
            ~Inside() { n.fetch_sub(1); }
        } inside(inCallback[i]);
        if (inside.twice)
            return fault("two receive loops on socket " + std::to_string(i));
        // A callback that takes a moment, so that closes land inside callbacks as well.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        if (length != 4)
            return fault("length " + std::to_string(length));
        int id = -1;
        std::memcpy(&id, data, 4);
        if (id != i)
            return fault("datagram of socket " + std::to_string(id) + " reached socket " + std::to_string(i));
        ++delivered;
    }
    void onSocketIdle(BSocketUDP* s) override
    {
        const int i = indexOf(s);
        if (i < 0 || !open[i])
            fault("idle call for socket " + std::to_string(i) + " after its close");
    }
};

TEST(BSocketUDP, RebindCyclesNeverHandOneSocketsDatagramsToAnother)
{
    constexpr int kSockets = CheckingListener::kSockets;
    constexpr int kCycles = 60;
    CheckingListener listener;
    std::vector<std::unique_ptr<BSocketUDP>> sockets;
    // One loopback address per socket: a port the system hands out again can then only bring
    // a socket datagrams meant for itself.
    std::atomic<unsigned int> ports[kSockets] = {};
    for (int i = 0; i < kSockets; ++i) {
        sockets.emplace_back(new BSocketUDP(BString("cycled")));
        listener.sockets[i] = sockets.back().get();
        sockets[i]->setListener(&listener);
    }
    auto localOf = [](int i) { return BNetAddress(0x7F00000Au + static_cast<unsigned>(i), 0); };

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread senderThread([&] {
        BSocketUDP sender(BString("load"));
        sender.setLocalAddress(loopback("127.0.0.1"));
        if (sender.bind(1) != 0)
            return;
        while (!stop) {
            for (int i = 0; i < kSockets; ++i) {
                const unsigned port = ports[i].load();
                if (port == 0)
                    continue;
                const int id = i;
                unsigned char payload[4];
                std::memcpy(payload, &id, 4);
                if (sender.send(BNetAddress(localOf(i), static_cast<unsigned short>(port)), payload, 4) == 0)
                    ++sent;
            }
        }
    });

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        for (int i = 0; i < kSockets; ++i) {
            BSocketUDP& s = *sockets[i];
            if (cycle > 0) {
                ports[i] = 0;
                s.close();
                ASSERT_FALSE(listener.open[i]) << "cycle " << cycle;
            }
            s.setLocalAddress(localOf(i));
            listener.open[i] = true;
            ASSERT_EQ(s.bind(), 0) << "cycle " << cycle << " socket " << i;
            ports[i] = s.getBoundAddress().getPort();
        }
        // Let some datagrams through before the next round of closes.
        const int target = listener.delivered.load() + kSockets;
        for (int spins = 0; listener.delivered.load() < target && spins < kEventually; ++spins)
            Tr::sleepMillis(1);
    }
    stop = true;
    senderThread.join();
    for (auto& s : sockets)
        s->close();

    EXPECT_EQ(listener.faults.load(), 0) << listener.firstFault;
    EXPECT_GT(listener.delivered.load(), 0);
    EXPECT_GT(sent.load(), 0);
}

} // namespace
