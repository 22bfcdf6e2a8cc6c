#include "model/tvarornumber.h"

#include "foundation/text/exception.h"
#include "foundation/system/osutils.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "model/tglobaltranslateparams.h"
#include "model/variables.h"

namespace Tr {

const BString SWrongVONFormat = UString::ResourceString("Wrong number format");

namespace {

} // namespace

int TVarOrNumber::getValue(const _TOutgoingActionParams& out) const
{
    if (isVar_ == 0)
        return value_;
    if (isVar_ != 1)
        return 0;
    return GetVariable(value_, out.locals, out.params ? &out.params->globals : nullptr);
}

int TVarOrNumber::getValue(const int (&locals)[10], const int (&globals)[360]) const
{
    if (isVar_ == 0)
        return value_;
    if (isVar_ != 1)
        return 0;
    return GetVariable(value_, locals, globals);
}

BString TVarOrNumber::toString(const _TOutgoingActionParams* out) const
{
    if (isVar_ == 1 && !out)
        return getVariableFromIndex(value_);
    return BString::fromInt(out ? getValue(*out) : value_);
}

int GetVariableOrNumber(const TVarOrNumber& value, const int (&locals)[10],
                        const int (&globals)[360])
{
    return value.getValue(locals, globals);
}

BString varOrNumberToString(const TVarOrNumber& value)
{
    if (value.isVar())
        return getVariableFromIndex(value.getNumberOrVarIndex());
    if (value.isNumber())
        return BString::fromInt(value.getNumberOrVarIndex());
    return BString();
}

int parseVarOrNumber(const BString& text, int pos, TVarOrNumber& out)
{
    const int index = getVariableIndexStr(text, pos);
    if (index >= 0) {
        out.init(1, index);
        return 2;
    }
    int number = 0;
    const int used = parseNumber(text, pos, number);
    if (used > 0)
        out.init(0, number);
    return used;
}

int parseVarOrNumberAt(const char* text, int length, int index, TVarOrNumber& out)
{
    if (index < 0 || index >= length)
        return 0;
    // Only the bytes a value can consist of: a name's two characters, or a number's signs,
    // "$", "0x" and (hexadecimal) digits. The reader stops at the first other byte anyway, so
    // it reads the same from this window as from the whole text.
    const int rest = length - index;
    int n = 0;
    while (n < rest) {
        const char c = text[index + n];
        if (!(HexToInt(c) >= 0 || c == 'x' || c == '$' || c == '+' || c == '-'))
            break;
        ++n;
    }
    if (n < 2)
        n = rest < 2 ? rest : 2;
    return parseVarOrNumber(BString(text + index, n, -1), 1, out);
}

BString EncodeVarOrNumber(const TVarOrNumber& value, int digits)
{
    if (value.isVar())
        return getVariableFromIndex(value.getNumberOrVarIndex());
    if (!value.isNumber() || digits <= 0)
        return BString();
    static const char Hex[] = "0123456789ABCDEF";
    const int v = value.getNumberOrVarIndex();
    BString result;
    result.setCapacity(digits);
    for (int k = digits - 1; k >= 0; --k) {
        // Past the eighth digit the value's sign fills the field.
        const int d = k < 8 ? (static_cast<int>(static_cast<unsigned>(v) >> (4 * k)) & 15)
                            : (v < 0 ? 15 : 0);
        result += Hex[d];
    }
    return result;
}

int DecodeVarOrNumber(const BString& text, int position, TVarOrNumber& result, int digits,
                      int isSigned)
{
    const int length = text.length();
    if (position < 0 || length - position < 2)
        throw Exception(SWrongVONFormat);
    const int index = getVariableIndexStr(text, position + 1);
    if (index >= 0) {
        result.init(1, index);
        return 2;
    }
    if (digits < 1 || length - position < digits)
        throw Exception(SWrongVONFormat);
    const char* p = text.c_str() + position;
    unsigned v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexToInt(p[i]);
        if (d < 0)
            throw Exception(SWrongVONFormat);
        v = (v << 4) | static_cast<unsigned>(d);
    }
    if (isSigned && digits <= 7) {
        const unsigned top = 1u << (4 * digits - 1);
        if (v & top)
            v |= ~((top << 1) - 1);
    }
    result.init(0, static_cast<int>(v));
    return digits;
}

} // namespace Tr
