#include "model/errormessage.h"

#include <atomic>

namespace Tr {

namespace {

// Set and read from any thread without a lock of its own.
std::atomic<ErrorMessageCallback*> g_OnShowErrors{nullptr};

}  // namespace

void SetGlobalErrorHandler(ErrorMessageCallback* handler) {
    g_OnShowErrors.store(handler);
}

ErrorMessageCallback* GetGlobalErrorHandler() {
    return g_OnShowErrors.load();
}

void ErrorMessage(const BString& text) {
    ErrorMessageCallback* handler = g_OnShowErrors.load();
    if (handler != nullptr)
        handler->OnErrorMessage(nullptr, emGeneral, text);
}

}  // namespace Tr
