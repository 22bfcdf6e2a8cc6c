#include "model/errormessagecallback.h"

#include <cstdarg>

#include "foundation/text/ustring.h"

namespace Tr {

void TCascadedErrorMessageHandler::OnErrorMessage(void* sender, ErrorMessageType type,
                                                  const BString& text)
{
    if (next_)
        next_->OnErrorMessage(sender, type, text);
}

void TCascadedErrorMessageHandler::ErrorFmt(void* sender, ErrorMessageType type,
                                            const char* format, ...)
{
    if (!next_)
        return;
    va_list args;
    va_start(args, format);
    BString text = UString::FormatV(format, args);
    va_end(args);
    next_->OnErrorMessage(sender, type, text);
}

} // namespace Tr
