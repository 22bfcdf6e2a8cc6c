#pragma once

#include "foundation/text/bstring.h"
#include "model/ttranstype.h"

namespace Tr {

/** Receives error texts. The process-wide handler is installed by the application and reached
    through the process-wide error report; the project loader chains its own in front of it.
    Implementations must accept calls from several threads at once (the dispatcher may report
    while it holds its queue lock). */
class ErrorMessageCallback {
public:
    virtual ~ErrorMessageCallback() = default;

    /** One error text of the given kind; sender may be null. */
    virtual void OnErrorMessage(void* sender, ErrorMessageType type, const BString& text) = 0;
};

/** An error handler that passes everything on to a next handler (not owned, may be null:
    then every message is swallowed). Derived handlers add context before passing on. */
class TCascadedErrorMessageHandler : public ErrorMessageCallback {
public:
    explicit TCascadedErrorMessageHandler(ErrorMessageCallback* next) : next_(next) {}

    /** Passes sender, type and text unchanged to the next handler; nothing without one. */
    void OnErrorMessage(void* sender, ErrorMessageType type, const BString& text) override;

    /** Formats the arguments printf-style and hands the text to the next handler's
        OnErrorMessage; with no next handler nothing is formatted. */
    void ErrorFmt(void* sender, ErrorMessageType type, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    /** The next handler, or null. */
    ErrorMessageCallback* getNext() const { return next_; }

private:
    ErrorMessageCallback* next_ = nullptr;
};

} // namespace Tr
