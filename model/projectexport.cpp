// The readable text listing of a project and of a preset (the translator's own is in
// ttransmsg.cpp).

#include "foundation/containers/tstringlist.h"
#include "foundation/text/strfuncs.h"
#include "midi/tmidialiaslist.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"

namespace Tr {

namespace {

const char* const SSeparator = "_____________________________________________________________";

}  // namespace

void TPresetHandler::ExportAsText(TStringList& lines) {
    lines.Add("Project: " + ExtractFileNameWithoutExtension(fileName_));
    if (!author_.isEmpty())
        lines.Add(" Author:   " + author_);
    if (!authorContact_.isEmpty())
        lines.Add(" Contact:  " + authorContact_);
    if (!authorWWW_.isEmpty())
        lines.Add(" Website:  " + authorWWW_);
    if (!copyright_.isEmpty())
        lines.Add(" Copyright:" + copyright_);
    const BString comments = Trim(comments_);
    if (!comments.isEmpty()) {
        if (comments.find('\n') < 0 && comments.find('\r') < 0) {
            lines.Add(" Comments: " + comments);
        } else {
            lines.Add(BString(" Comments:"));
            lines.Add(comments);
            lines.Add(BString());
        }
    }
    if (defaultInPorts_.count > 0)
        lines.Add(" Project MIDI IN ports:   " + defaultInPorts_.getCommaSeparatedString());
    if (defaultOutPorts_.count > 0)
        lines.Add(" Project MIDI OUT ports:  " + defaultOutPorts_.getCommaSeparatedString());
    const int n = presets_.count;
    for (int i = 0; i < n; ++i) {
        lines.Add(BString(SSeparator));
        presets_.items[i]->ExportAsText(lines, i);
    }
}

void TTransList::ExportAsText(TStringList& lines, int presetNumber) {
    const char mark = IsActive() ? 'x' : ' ';
    const BString name = GetDisplayName();
    if (presetNumber >= 0)
        lines.Add(Format("[%c] Preset %d: %s", mark, presetNumber, name.c_str()));
    else
        lines.Add(Format("[%c] Preset: %s", mark, name.c_str()));
    if (defaultInPorts_.count > 0)
        lines.Add(" Default MIDI IN ports:   " + defaultInPorts_.getCommaSeparatedString());
    if (defaultOutPorts_.count > 0)
        lines.Add(" Default MIDI OUT ports:  " + defaultOutPorts_.getCommaSeparatedString());
    for (int j = 0; j < translators_.count; ++j)
        translators_.items[j]->ExportAsText(lines, j, presetNumber);
    lines.Add(BString());
}

}  // namespace Tr
