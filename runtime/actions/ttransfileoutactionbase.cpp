#include "runtime/actions/ttransfileoutactionbase.h"

#include "foundation/text/exception.h"

namespace Tr {

TTransFileOutActionBase::TTransFileOutActionBase(const BString& fileName)
    : TTransAction(0), fileName_(fileName)
{
}

TTransFileOutActionBase::TTransFileOutActionBase(int isIncoming, const BString& fileName)
    : TTransAction(isIncoming), fileName_(fileName)
{
}

void TTransFileOutActionBase::assignImpl(const TTransAction& other)
{
    if (const auto* from = dynamic_cast<const TTransFileOutActionBase*>(&other))
        fileName_ = from->fileName_;
}

BString TTransFileOutActionBase::exportToStringImpl() const
{
    BString text = GetMagic();
    text += EncodeString(fileName_);
    return text;
}

int TTransFileOutActionBase::readFilename(const BString& text, BString& out) const
{
    if (text.length() <= 5 || !text.startsWith(GetMagic()))
        throw Exception("corrupt action");
    return 4 + DecodeString(text, 5, out);
}

int TTransFileOutActionBase::importFromStringImpl(const BString& text)
{
    BString name;
    const int used = readFilename(text, name);
    fileName_ = name;
    return used;
}

} // namespace Tr
