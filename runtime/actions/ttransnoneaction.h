#pragma once

#include "foundation/text/bstring.h"
#include "model/ttransaction.h"

namespace Tr {

/** Tag "None": a trigger that never matches and an outgoing action that does nothing. Stored
    as "None" (read in any case). Runs in its event's thread. Owned by its translator. */
class TTransNoneAction : public TTransAction {
public:
    explicit TTransNoneAction(int isIncoming);

    static TTransAction* CreateProc(int isIncoming);

    TTransAction* cloneImpl() const override;
    BString exportToStringImpl() const override;
    /** Needs at least 4 characters beginning with "None" in any case; returns 4. Throws
        Exception "corrupt none action". */
    int importFromStringImpl(const BString& text) override;
    /** "(none)". */
    BString getDisplayTextImpl() const override;
    void init() override {}
    /** Always 0. */
    int matches(TIncomingActionParams& event) override;
    /** Does nothing (no log line); 1. */
    int execute(_TOutgoingActionParams& out) override;
    TTransType getActionType() const override { return ttNone; }
    TExecuteContext getOutgoingContext() const override { return ecMidiInput; }
    int getProperties() const override { return 3; }
};

/** "None". */
extern const char* const TransNoneMagic;

} // namespace Tr
