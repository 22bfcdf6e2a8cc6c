#pragma once

#include "foundation/text/bstring.h"
#include "model/ttransaction.h"

namespace Tr {

/** The base of outgoing actions that name a file: it holds the file name as entered (variable
    references included) and the first part of the stored form, the tag of the concrete
    action followed by the encoded file name. Outgoing only; its context is above every
    event's, so the engine always runs it on its dispatcher thread. Owned by its translator. */
class TTransFileOutActionBase : public TTransAction {
public:
    /** Outgoing, with the file name. */
    explicit TTransFileOutActionBase(const BString& fileName);
    TTransFileOutActionBase(int isIncoming, const BString& fileName);

    /** The four-character tag of the concrete action. */
    virtual BString GetMagic() const = 0;

    /** Copies the file name of any file-naming action; other actions are ignored. */
    void assignImpl(const TTransAction& other) override;
    /** GetMagic() + the encoded file name. */
    BString exportToStringImpl() const override;
    /** Needs more than 5 characters beginning with GetMagic() (exact case), else throws
        Exception "corrupt action"; a malformed name throws the string decoder's error.
        Returns 4 + the characters of the encoded name. */
    int importFromStringImpl(const BString& text) override;
    void init() override {}
    TExecuteContext getOutgoingContext() const override { return ecDispatcherOnly; }
    int getProperties() const override { return 2; }

    void SetFilename(const BString& fileName) { fileName_ = fileName; }
    BString GetFilename() const { return fileName_; }

protected:
    /** The reading of importFromStringImpl into out, the action left unchanged. */
    int readFilename(const BString& text, BString& out) const;

private:
    BString fileName_;
};

} // namespace Tr
