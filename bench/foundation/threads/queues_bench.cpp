// What posting to the main loop and the message queues costs.

#include "foundation/threads/tguicallbacks.h"
#include "foundation/threads/twndmessagelistener.h"
#include "platform/mainloop/mainloop.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Post one call and run it on the main thread, in batches of 1000.
void BM_MainLoopPostAndPump(benchmark::State& state) {
    int ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            Tr::MainLoop::post([&ran] { ++ran; });
        }
        Tr::MainLoop::pump();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MainLoopPostAndPump);

class Sink : public Tr::TWndMessageListener {
public:
    void OnWindowMessage(void*, unsigned, unsigned p1, unsigned, int&) override { sum += p1; }
    unsigned sum = 0;
};

// One message to a registered target, posted and delivered, in batches of 1000.
void BM_MsgQueuePostAndDeliver(benchmark::State& state) {
    Sink sink;
    void* hwnd = Tr::AllocateHwnd(&sink);
    for (auto _ : state) {
        for (unsigned i = 0; i < 1000; ++i) {
            Tr::BMsgQueue_Post(hwnd, 1, i, 0);
        }
        Tr::MainLoop::pump();
    }
    Tr::DestroyHwnd(hwnd);
    benchmark::DoNotOptimize(sink.sum);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MsgQueuePostAndDeliver);

// Enqueue and take one record: no text, a text of the given length, or MIDI bytes.
void BM_GUICallbacksText(benchmark::State& state) {
    Tr::TGUICallbacks q;
    const std::string text(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        q.enqueue(1, 2, 3, 4, 5, text.c_str(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(q.readMessage());
        q.removeReadMessage();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GUICallbacksText)->Arg(0)->Arg(100)->Arg(10000);

void BM_GUICallbacksMidi(benchmark::State& state) {
    Tr::TGUICallbacks q;
    const std::vector<unsigned char> bytes(static_cast<size_t>(state.range(0)), 0x90);
    for (auto _ : state) {
        q.enqueueMidi(1, bytes.data(), static_cast<int>(bytes.size()), 0, 0, 0, 0);
        q.removeReadMessage();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GUICallbacksMidi)->Arg(3)->Arg(3333);

// Messages per second from w writers to one reader (a full ring makes writers offer again).
void BM_GUICallbacksWriters(benchmark::State& state) {
    const int writers = static_cast<int>(state.range(0));
    constexpr int kEach = 50000;
    for (auto _ : state) {
        Tr::TGUICallbacks q;
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&q, w] {
                for (int i = 0; i < kEach; ++i) {
                    while (!q.enqueue(w, i, 0, 0, 0, "0123456789abcdef", 16)) {
                        std::this_thread::yield();
                    }
                }
            });
        }
        int taken = 0;
        while (taken < writers * kEach) {
            if (q.removeReadMessage()) {
                ++taken;
            }
        }
        for (auto& t : threads) {
            t.join();
        }
    }
    state.SetItemsProcessed(state.iterations() * writers * kEach);
}
BENCHMARK(BM_GUICallbacksWriters)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
