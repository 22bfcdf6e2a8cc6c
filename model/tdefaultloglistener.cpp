#include "model/tdefaultloglistener.h"

#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"

namespace Tr {

const BString SLogIn = UString::ResourceString("IN   %02d.%02d: %s");
const BString SLogOut = UString::ResourceString("OUT  %02d.%02d: %s");
const BString SLogRule = UString::ResourceString("RULE %02d.%02d:%d: %s");

// The templates are message texts; the localisation accepts a translation only when its
// conversions match the English text's, so the arguments below always fit.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

void TDefaultLogListener::OnLogInAction(const BString& text, TTransType, TPresetHandler*,
                                        int presetIndex, int translatorIndex)
{
    OnLogMsg(Format(SLogIn.c_str(), presetIndex, translatorIndex, text.c_str()));
}

void TDefaultLogListener::OnLogOutAction(const BString& text, TTransType, TPresetHandler*,
                                         int presetIndex, int translatorIndex)
{
    OnLogMsg(Format(SLogOut.c_str(), presetIndex, translatorIndex, text.c_str()));
}

void TDefaultLogListener::OnLogRule(const BString& text, TPresetHandler*, int presetIndex,
                                    int translatorIndex, int rule)
{
    OnLogMsg(Format(SLogRule.c_str(), presetIndex, translatorIndex, rule + 1, text.c_str()));
}

#pragma GCC diagnostic pop

} // namespace Tr
