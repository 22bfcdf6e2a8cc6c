#pragma once

#include "foundation/text/bstring.h"
#include "model/ttranstype.h"

namespace Tr {

class TPresetHandler;

/** Receives log calls. The engine parameters call it only while the matching log switch is on,
    on the matching thread, while the engine holds the project's lock for reading; calls come
    from several threads at once. Never deleted through this interface. */
class TLogListener {
public:
    /** A general log line. */
    virtual void OnLogMsg(const BString& text) = 0;
    /** A matched incoming event of the given type, with the preset and translator indexes. */
    virtual void OnLogInAction(const BString& text, TTransType type, TPresetHandler* project,
                               int presetIndex, int translatorIndex) = 0;
    /** An executed outgoing action of the given type. */
    virtual void OnLogOutAction(const BString& text, TTransType type, TPresetHandler* project,
                                int presetIndex, int translatorIndex) = 0;
    /** A rule step; rule counts from 0. */
    virtual void OnLogRule(const BString& text, TPresetHandler* project, int presetIndex,
                           int translatorIndex, int rule) = 0;

protected:
    ~TLogListener() = default;
};

} // namespace Tr
