// Loopback throughput of the UDP socket's receive loop, and how long a close takes while the
// receive thread is blocked in its receive (it must be woken, not left to its time-out).
#include "foundation/threads/bclock.h"
#include "foundation/net/bsocketudp.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Tr::BNetAddress;
using Tr::BSocketUDP;
using Tr::BString;

struct CountingListener : BSocketUDP::Listener {
    void onSocketClosed(BSocketUDP*) override {}
    void onDataReceived(BSocketUDP*, const unsigned char*, int, const BNetAddress&) override
    {
        received.fetch_add(1);
        std::lock_guard<std::mutex> g(m);
        cv.notify_all();
    }
    void onSocketIdle(BSocketUDP*) override {}

    // True when at least count datagrams arrived within ms.
    bool waitFor(long count, int ms)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return received.load() >= count; });
    }

    std::atomic<long> received{0};
    std::mutex m;
    std::condition_variable cv;
};

// Datagrams delivered to the listener per second. Sent in bursts small enough for the
// receive buffer; a burst whose datagrams do not all arrive counts the lost ones.
void BM_LoopbackDatagramsDelivered(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    constexpr int kBurst = 32;
    CountingListener listener;
    BSocketUDP receiver(BString("bench receiver"));
    receiver.setListener(&listener).setLocalAddress(BNetAddress(BString("127.0.0.1")));
    BSocketUDP sender(BString("bench sender"));
    sender.setLocalAddress(BNetAddress(BString("127.0.0.1")));
    if (receiver.bind() != 0 || sender.bind(1) != 0) {
        state.SkipWithError("cannot bind on loopback");
        return;
    }
    receiver.setReceiveBufferSize(1 << 20);
    const BNetAddress to(receiver.getBoundAddress());
    std::vector<unsigned char> payload(size, 0x5A);
    long expected = 0;
    long lost = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            if (sender.send(to, payload.data(), size) == 0)
                ++expected;
        if (!listener.waitFor(expected, 1000)) {
            lost += expected - listener.received.load();
            expected = listener.received.load();
        }
    }
    state.SetItemsProcessed(listener.received.load());
    state.SetBytesProcessed(listener.received.load() * size);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_LoopbackDatagramsDelivered)->Arg(64)->Arg(1400)->UseRealTime();

// One close of a bound socket whose receive thread is blocked with a long time-out: the
// time of the close itself, including waiting for the thread to leave its loop.
void BM_CloseWithReceiveBlocked(benchmark::State& state)
{
    CountingListener listener;
    BSocketUDP s(BString("bench closing"));
    s.setListener(&listener).setLocalAddress(BNetAddress(BString("127.0.0.1")));
    BSocketUDP sender(BString("bench poke"));
    sender.setLocalAddress(BNetAddress(BString("127.0.0.1")));
    if (sender.bind(1) != 0) {
        state.SkipWithError("cannot bind on loopback");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (s.bind() != 0) {
            state.SkipWithError("cannot bind on loopback");
            break;
        }
        s.setMinimumIdleInterval(60000);
        // One datagram through the loop: afterwards it is back in its receive.
        const long before = listener.received.load();
        sender.send(s.getBoundAddress(), reinterpret_cast<const unsigned char*>("x"), 1);
        listener.waitFor(before + 1, 5000);
        state.ResumeTiming();
        s.close();
    }
}
BENCHMARK(BM_CloseWithReceiveBlocked)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
