#pragma once

#include <cstdint>

#include "foundation/text/bstring.h"
#include "model/ttransaction.h"

namespace Tr {

/** What an enable/disable action switches to, or as trigger which Special event it waits for. */
enum TTransEnableType : int32_t {
    etDisable = 0,
    etEnable = 1,
    /** The project was opened; triggers only. */
    etProjectOpened = 2,
};

/** Tag "EnDi". As outgoing action it turns the engine's processing switch off or on; as
    trigger it matches the engine's Special events (id 0 processing disabled, 1 enabled, 2
    project opened). Stored as "EnDi" + the type in two hexadecimal digits; the tag is read in
    any case. Runs in its event's thread (context 0), even while processing is off. Owned by
    its translator; matched and executed on the engine's threads. */
class TTransEnableAction : public TTransAction {
public:
    TTransEnableAction(int isIncoming, TTransEnableType type);

    /** The registry's factory: type 0. */
    static TTransAction* CreateProc(int isIncoming);

    /** The type of another enable/disable action; other actions are ignored. */
    void assignImpl(const TTransAction& other) override;
    TTransAction* cloneImpl() const override;
    BString exportToStringImpl() const override;
    /** Needs more than 5 characters, "EnDi" in any case, then "00", "01" or "02"; returns 6.
        Throws Exception "corrupt enable/disable action"; unchanged then. */
    int importFromStringImpl(const BString& text) override;
    BString getDisplayTextImpl() const override;
    void init() override {}
    /** The event's id equals the type; logs the display text when incoming logging is on. */
    int matches(TIncomingActionParams& event) override;
    /** Types 0 and 1 set the processing switch (listeners are told only of a change) and log
        the state after it; returns 1. Type 2 throws Exception "Wrong type for Outgoing
        TTransEnableAction". Without engine parameters nothing happens and the result is 0. */
    int execute(_TOutgoingActionParams& out) override;
    TTransType getActionType() const override { return ttSpecial; }
    TExecuteContext getOutgoingContext() const override { return ecMidiInput; }
    int getProperties() const override { return 3; }

    TTransEnableType getType() const { return type_; }

private:
    TTransEnableType type_ = etDisable;
};

/** "EnDi". */
extern const char* const EnableDisableMagic;

} // namespace Tr
