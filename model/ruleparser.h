#pragma once

// The cursor with which one line of rules source text is read ("if pp==1 then qq=qq+5").

#include "foundation/text/bstring.h"
#include "model/tvarornumber.h"

namespace Tr {

/** A cursor over one line of rules source text. Keywords match ignoring ASCII case, and blanks
    (the bytes 1 to 32) are skipped after every keyword, sign and value. A plain value on the
    reading thread's stack; no locking. */
class RuleParser {
public:
    /** Byte index of the next character to read. */
    int position = 0;
    /** Byte length of the line. */
    int length = 0;
    /** The last error text; empty while reading goes well. */
    BString error;
    /** The text being read. */
    BString line;

    RuleParser() = default;
    /** A cursor at the start of the line with an empty error. */
    explicit RuleParser(const BString& text);

    /** Moves the position over blanks. */
    void skipBlanks();
    /** True when the position stands at the end of the line. */
    bool atEnd() const { return position >= length; }

    /** False for an empty keyword; otherwise, when the keyword stands at the position (ASCII
        case ignored), moves past it and the blanks after it and returns true. */
    bool equalSubString(const BString& keyword);
    /** Reads a variable name (any case) or a number (decimal with optional sign, or
        hexadecimal after "$" or "0x") and the blanks after it. Nothing readable: error
        "variable or number expected"; a number where a variable is required: error "variable
        expected"; both give false and move nothing. */
    bool ReadVar(TVarOrNumber& value, bool variableRequired);
    /** Reads a name in double quotes; a quote directly after a backslash does not end it and
        the backslash stays in the name. No opening quote: error "double quote expected"; no
        closing one: error "unterminated string"; both give false. */
    bool ReadLabel(BString& name);
};

}  // namespace Tr
