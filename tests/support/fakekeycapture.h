#pragma once

// A capture service for tests without a display: it starts and stops on request, and a test
// reports keys through it from a thread of its own, as a capture thread would.

#include <thread>
#include <vector>

#include "platform/keyboard/keycapture.h"

namespace Tr::Test {

class FakeKeyCapture : public Platform::KeyCaptureBackend {
public:
    bool available() override { return isAvailable; }
    bool start(Platform::KeyCaptureSink* s) override
    {
        ++starts;
        sink = s;
        return startWorks;
    }
    void stop() override
    {
        ++stops;
        sink = nullptr;
    }
    /** Reports the keys to the started capture on another thread and waits for it. */
    void inject(const std::vector<Platform::CapturedKey>& keys)
    {
        std::thread t([&] {
            for (const Platform::CapturedKey& k : keys)
                sink->onCapturedKey(k);
        });
        t.join();
    }

    bool isAvailable = true;
    bool startWorks = true;
    int starts = 0;
    int stops = 0;
    Platform::KeyCaptureSink* sink = nullptr;
};

inline Platform::CapturedKey capturedKey(int kind, uint16_t code, uint16_t unicode)
{
    Platform::CapturedKey k;
    k.kind = kind;
    k.keyCode = code;
    k.unicode = unicode;
    k.charCode = unicode < 0x80 ? static_cast<uint8_t>(unicode) : 0;
    return k;
}

}  // namespace Tr::Test
