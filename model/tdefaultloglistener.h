#pragma once

#include "foundation/text/bstring.h"
#include "model/tloglistener.h"

namespace Tr {

/** A log listener that turns the incoming, outgoing and rule calls into lines for its own
    OnLogMsg, which derived classes (the logger) implement. Thread-safe when OnLogMsg is. */
class TDefaultLogListener : public TLogListener {
public:
    virtual ~TDefaultLogListener() = default;

    /** "IN   %02d.%02d: %s" with the preset and translator indexes (from 0) and the text. */
    void OnLogInAction(const BString& text, TTransType type, TPresetHandler* project,
                       int presetIndex, int translatorIndex) override;
    /** "OUT  %02d.%02d: %s". */
    void OnLogOutAction(const BString& text, TTransType type, TPresetHandler* project,
                        int presetIndex, int translatorIndex) override;
    /** "RULE %02d.%02d:%d: %s", the rule counted from 1. */
    void OnLogRule(const BString& text, TPresetHandler* project, int presetIndex,
                   int translatorIndex, int rule) override;
};

/** The line templates (message texts). */
extern const BString SLogIn;
extern const BString SLogOut;
extern const BString SLogRule;

} // namespace Tr
