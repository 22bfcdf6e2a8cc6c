#include "platform/keyboard/recordinghidbackend.h"

namespace Tr::Platform {

bool RecordingHidBackend::open()
{
    std::lock_guard<std::mutex> guard(lock_);
    ++openCalls_;
    return available_;
}

void RecordingHidBackend::post(const HidEvent& event)
{
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
}

int RecordingHidBackend::keyThreshold()
{
    std::lock_guard<std::mutex> guard(lock_);
    return keyThreshold_;
}

int RecordingHidBackend::keyRepeatThreshold()
{
    std::lock_guard<std::mutex> guard(lock_);
    ++keyRepeatThresholdCalls_;
    return keyRepeatThreshold_;
}

void RecordingHidBackend::setAvailable(bool available)
{
    std::lock_guard<std::mutex> guard(lock_);
    available_ = available;
}

void RecordingHidBackend::setKeyThresholds(int keyThreshold, int keyRepeatThreshold)
{
    std::lock_guard<std::mutex> guard(lock_);
    keyThreshold_ = keyThreshold;
    keyRepeatThreshold_ = keyRepeatThreshold;
}

std::vector<HidEvent> RecordingHidBackend::events() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
}

void RecordingHidBackend::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    events_.clear();
}

int RecordingHidBackend::openCalls() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return openCalls_;
}

int RecordingHidBackend::keyRepeatThresholdCalls() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return keyRepeatThresholdCalls_;
}

}  // namespace Tr::Platform
