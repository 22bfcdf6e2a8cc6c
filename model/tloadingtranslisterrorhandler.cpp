#include "model/tloadingtranslisterrorhandler.h"

#include "foundation/text/ustring.h"

namespace Tr {

static const BString SFFFError =
    UString::ResourceString("Error while loading preset '%s', Translator '%s':\r\n    %s");

TLoadingTransListErrorHandler::TLoadingTransListErrorHandler(ErrorMessageCallback* next)
    : TCascadedErrorMessageHandler(next) {}

TLoadingTransListErrorHandler::~TLoadingTransListErrorHandler() = default;

void TLoadingTransListErrorHandler::OnErrorMessage(void* sender, ErrorMessageType type,
                                                   const BString& text) {
    ErrorMessageCallback* next = getNext();
    if (next == nullptr)
        return;
    next->OnErrorMessage(sender, type,
                         UString::FormatS3(SFFFError, presetName_, translatorLabel_, text));
}

}  // namespace Tr
