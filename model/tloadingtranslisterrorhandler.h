#pragma once

#include "foundation/text/bstring.h"
#include "model/errormessagecallback.h"

namespace Tr {

/** The error handler a preset hands its translators while it loads: it puts the preset's name
    and the translator's label in front of every message and passes it on to the next handler
    (not owned; without one nothing happens). Made by the preset loader for one preset, on the
    loading thread. */
class TLoadingTransListErrorHandler : public TCascadedErrorMessageHandler {
public:
    explicit TLoadingTransListErrorHandler(ErrorMessageCallback* next);
    ~TLoadingTransListErrorHandler() override;

    void SetPresetName(const BString& name) { presetName_ = name; }
    BString GetPresetName() const { return presetName_; }
    void SetTranslatorLabel(const BString& label) { translatorLabel_ = label; }
    BString GetTranslatorLabel() const { return translatorLabel_; }

    /** Passes "Error while loading preset '%s', Translator '%s':\r\n    %s" filled with the
        preset name, the translator label and the text to the next handler, with the same
        sender and type. The names are only ever filled in, never read as a template. */
    void OnErrorMessage(void* sender, ErrorMessageType type, const BString& text) override;

private:
    BString presetName_;
    BString translatorLabel_;
};

}  // namespace Tr
