#pragma once

#include "foundation/text/bstring.h"
#include "model/ttransaction.h"
#include "model/ttranstype.h"
#include "model/tvarornumber.h"

namespace Tr {

/** 1 for the kinds that name their preset by number (3, 5 and 7), else 0. */
int IsNumberedPresetChangeType(TPresetChangeType kind);

/** Tag "Pres". As outgoing action it asks the project's preset switcher (the engine
    parameters' presetSwitcher) to switch presets: activate only the next, previous, named or
    numbered preset, or activate or deactivate a named or numbered one. As trigger it matches
    the Preset Change events of activations and deactivations (event id 1 activated, 0
    deactivated, value the preset's index, text its stored name).

    Stored as "Pres" + kind in two hexadecimal digits + the encoded name, or for the numbered
    kinds the number's text ("Pres020004Live", "Pres053", "Pres05gb"); the tag is read in any
    case. Its outgoing context is above every event's, so the engine always runs it on its
    dispatcher thread. Owned by its translator; matched and executed on the engine's threads. */
class TTransPresetChangeAction : public TTransAction {
public:
    TTransPresetChangeAction(int isIncoming, TPresetChangeType kind, const BString& presetName,
                             const TVarOrNumber& number);

    /** The registry's factory: kind 9 (this preset deactivated), empty name, number 0. */
    static TTransAction* CreateProc(int isIncoming);

    /** Kind, name and number of another preset-change action; other actions are ignored. */
    void assignImpl(const TTransAction& other) override;
    TTransAction* cloneImpl() const override;
    BString exportToStringImpl() const override;
    /** Needs more than 6 characters, "Pres" in any case and a kind 0 to 9; a numbered kind
        needs a number or variable right after it, any other kind an encoded name. Returns 6
        plus the characters of the name's encoding or the number's text. Throws Exception
        "corrupt preset change action" (or the string decoder's error); unchanged then. */
    int importFromStringImpl(const BString& text) override;
    /** The kind's text; a kind above 9 gives the empty text. */
    BString getDisplayTextImpl() const override;
    void init() override {}
    /** Kinds 4 to 9 as the class comment says; kinds 0 to 3 never match. Logs the display
        text when incoming logging is on (kinds 8 and 9 add the preset's display name). */
    int matches(TIncomingActionParams& event) override;
    /** 0 without a preset switcher; otherwise logs, asks the switcher and returns 1. */
    int execute(_TOutgoingActionParams& out) override;
    TTransType getActionType() const override { return ttPresetChange; }
    TExecuteContext getOutgoingContext() const override { return ecDispatcherOnly; }
    int getProperties() const override { return 3; }

    TPresetChangeType getKind() const { return kind_; }
    const BString& getPresetName() const { return presetName_; }
    const TVarOrNumber& getNumber() const { return number_; }

private:
    TPresetChangeType kind_ = pcThisDeactivated;
    BString presetName_;
    TVarOrNumber number_;
};

/** "Pres". */
extern const char* const PresetChangeMagic;

} // namespace Tr
