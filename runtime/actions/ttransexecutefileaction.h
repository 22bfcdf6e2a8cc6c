#pragma once

#include "foundation/text/bstring.h"
#include "runtime/actions/ttransfileoutactionbase.h"

namespace Tr {

/** Tag "ExF1": opens a file (a document, a program, anything the desktop's document opener
    can open). The file name and the parameter text may hold variable references, filled in
    from the event's local and the engine's global variables when the action runs; a relative
    file name is taken relative to the folder of the project file. The opener is handed the
    file's URL as its one argument; the parameters are shown and logged but not passed on.

    Stored as "ExF1" + the encoded file name + the encoded parameters
    ("ExF10009notes.txt0000"). Outgoing only; it runs on the engine's dispatcher thread, which
    waits for the opener for a bounded time (see platform/system/documentopener.h). Owned by
    its translator. */
class TTransExecuteFileAction : public TTransFileOutActionBase {
public:
    /** Both texts empty. */
    TTransExecuteFileAction();
    TTransExecuteFileAction(const BString& fileName, const BString& params);

    /** The registry's factory: ignores the direction and makes an outgoing action with empty
        texts. */
    static TTransAction* CreateProc(int isIncoming);

    BString GetMagic() const override;
    /** The file name of any file-naming action, the parameters of another execute-file
        action. */
    void assignImpl(const TTransAction& other) override;
    TTransAction* cloneImpl() const override;
    BString exportToStringImpl() const override;
    /** The base's reading, then the encoded parameters right after the name (a missing or
        malformed part throws the string decoder's error); returns the total read. Unchanged
        after a failure. */
    int importFromStringImpl(const BString& text) override;
    /** "[no file set]" without a file name; else the name's last component, or with
        parameters "Start/show " + that component + " " + the parameters. */
    BString getDisplayTextImpl() const override;
    /** Fills in the variables, makes the name absolute and opens it; 1 when the opener
        reported success. An unresolved variable reference opens nothing and gives 0, as does
        an opener that fails; both are logged when outgoing logging is on. */
    int execute(_TOutgoingActionParams& out) override;
    TTransType getActionType() const override { return ttExecute; }

    void SetParams(const BString& params) { params_ = params; }
    BString GetParams() const { return params_; }

private:
    BString params_;
};

/** "ExF1". */
extern const char* const ExecuteFileMagic;

/** Offered for the application; they do nothing on this system. */
void SetApplicationActiveExec(int value);
void SetApplicationMinimizedExec(int value);

} // namespace Tr
