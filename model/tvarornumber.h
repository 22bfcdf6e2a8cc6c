#pragma once

#include "foundation/text/bstring.h"
#include "model/ttranstype.h"

namespace Tr {

/** A value that actions and rules store: a number, or a reference to a variable (an index
    0..369, see model/variables.h) read when the value is needed. A plain value type. */
class TVarOrNumber {
public:
    /** The number 0. */
    constexpr TVarOrNumber() = default;
    /** A variable when isVar is non-zero (value is its index), else the number value. */
    constexpr TVarOrNumber(int isVar, int value) : isVar_(isVar ? 1 : 0), value_(value) {}

    /** The constant number 0. */
    static const TVarOrNumber empty;

    void init(int isVar, int value)
    {
        isVar_ = isVar ? 1 : 0;
        value_ = value;
    }
    /** Makes it the number 0. */
    void clear() { init(0, 0); }

    bool isVar() const { return isVar_ == 1; }
    bool isNumber() const { return isVar_ == 0; }
    /** The number, or the variable index. */
    int getNumberOrVarIndex() const { return value_; }

    /** A number gives itself; a variable its value, locals through out.locals, globals through
        out.params (a missing array or an invalid index gives 0). */
    int getValue(const _TOutgoingActionParams& out) const;
    /** The same with the arrays given. */
    int getValue(const int (&locals)[10], const int (&globals)[360]) const;

    /** A number in decimal; a variable as its name when out is null (empty for an invalid
        index), otherwise as its current value in decimal. */
    BString toString(const _TOutgoingActionParams* out) const;

private:
    int isVar_ = 0;
    int value_ = 0;
};

inline constexpr TVarOrNumber TVarOrNumber::empty{};

/** TVarOrNumber::getValue with the arrays given. */
int GetVariableOrNumber(const TVarOrNumber& value, const int (&locals)[10],
                        const int (&globals)[360]);

/** A number in decimal, a variable as its name: the stored form of actions and rules. */
BString varOrNumberToString(const TVarOrNumber& value);

/** At 1-based pos: a variable name gives a variable and returns 2; otherwise a number read by
    parseNumber (optional sign, decimal, or hexadecimal after "$" or "0x") and the count of
    characters it used; 0 when there is no number there, out then unchanged. */
int parseVarOrNumber(const BString& text, int pos, TVarOrNumber& out);

/** parseVarOrNumber at the 0-based index of a text of the given length: the same result, in
    time that depends on the value read, not on the length of the text. For readers that walk
    long stored texts value by value. */
int parseVarOrNumberAt(const char* text, int length, int index, TVarOrNumber& out);

/** A number as exactly digits upper-case hexadecimal digits (its lowest digits), a variable as
    its name. */
BString EncodeVarOrNumber(const TVarOrNumber& value, int digits);

/** At the 0-based position: a variable name gives a variable and returns 2; otherwise digits
    hexadecimal digits give a number (sign-extended from its top bit when isSigned is non-zero
    and digits is at most 7) and the result is digits. Throws Exception "Wrong number format"
    when fewer than two characters (or fewer than digits) remain, the position is negative,
    digits is below 1 or a digit is not hexadecimal. */
int DecodeVarOrNumber(const BString& text, int position, TVarOrNumber& result, int digits,
                      int isSigned);

/** "Wrong number format". */
extern const BString SWrongVONFormat;

} // namespace Tr
