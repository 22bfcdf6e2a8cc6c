#pragma once

#include "foundation/text/bstring.h"
#include "model/ttransaction.h"

namespace Tr {

/** Stands in for an action text that could not be read (unknown tag, a tag not allowed in its
    direction, a payload that does not load): it keeps the whole text, tag included, and writes
    it back unchanged, so that a load and a save lose nothing. Type 0; never matches, never
    executes; usable in both directions. Owned by its translator like any action. */
class TTransUnknownAction : public TTransAction {
public:
    /** An empty kept text. */
    explicit TTransUnknownAction(int isIncoming);
    /** Keeps the text. */
    TTransUnknownAction(int isIncoming, const BString& text);
    ~TTransUnknownAction() override;

    /** Copies the kept text of another unknown action; nothing for other types. */
    void assignImpl(const TTransAction& other) override;
    /** A new unknown action of the same direction and text. */
    TTransAction* cloneImpl() const override;
    /** The kept text, verbatim. */
    BString exportToStringImpl() const override;
    /** Keeps the text; returns its length. */
    int importFromStringImpl(const BString& text) override;
    /** "unknown empty action" for an empty text, else "Unknown Action: %s" with the text. */
    BString getDisplayTextImpl() const override;
    void init() override;
    int matches(TIncomingActionParams& event) override;
    int execute(_TOutgoingActionParams& out) override;
    TTransType getActionType() const override;
    TExecuteContext getOutgoingContext() const override;
    int getProperties() const override;

    BString getKeptText() const { return text_; }

private:
    BString text_;
};

}  // namespace Tr
