#pragma once

// The process-wide error report: one handler, installed by the application, that the
// dispatcher, the logger, the timer manager and the keystroke action report through.

#include "foundation/text/bstring.h"
#include "model/errormessagecallback.h"

namespace Tr {

/** Installs the process-wide handler (not owned; null removes it). Any thread. */
void SetGlobalErrorHandler(ErrorMessageCallback* handler);
/** The installed handler, or null. */
ErrorMessageCallback* GetGlobalErrorHandler();
/** OnErrorMessage(null sender, type 0, text) on the installed handler; dropped when none is
    installed. Any thread; the handler runs on the calling thread. */
void ErrorMessage(const BString& text);

}  // namespace Tr
