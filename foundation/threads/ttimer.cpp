#include "foundation/threads/ttimer.h"

namespace Tr {

TTimer::TTimer(TTimerListener* listener, const BString& name) : listener_(listener), name_(name) {}

TTimer::~TTimer() = default;

int TTimer::IsEnabled() {
    return enabled_.load();
}

int TTimer::GetInterval() {
    return interval_.load();
}

void TTimer::SetInterval(int ms) {
    interval_.store(ms);
    if (IsEnabled()) {
        SetEnabled(0);
        SetEnabled(1);
    }
}

TTimerListener* TTimer::GetOnTimer() const {
    return listener_.load();
}

void TTimer::SetOnTimer(TTimerListener* listener) {
    listener_.store(listener);
}

}  // namespace Tr
