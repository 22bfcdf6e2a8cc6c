#include "model/ruleparser.h"

#include <memory>

#include "foundation/text/strfuncs.h"
#include "foundation/containers/tstringlist.h"
#include "model/ttransstepmath.h"

namespace Tr {

namespace {

// Error texts of the source reader; not localised.
const char* const EVarOrNumberExpected = "variable or number expected";
const char* const EVariableExpected = "variable expected";
const char* const EConditionExpected = "condition expected";
const char* const EErroneousIf = "erroneous 'if' statement.";
const char* const EDoubleQuoteExpected = "double quote expected";
const char* const EUnterminatedString = "unterminated string";
const char* const ESyntaxError = "syntax error";
const char* const ESecondOperandExpected = "second operand expected";
const char* const EUnknownTextAtEnd = "unknown text at end of line";

const char* const ThenKeyword = "then";

// Blanks are the bytes 1 to 32. Bytes of non-ASCII characters are not blanks: a label name
// keeps them, and such text after a complete entry is reported rather than passed over.
bool IsBlank(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

}  // namespace

RuleParser::RuleParser(const BString& text) : length(text.length()), line(text) {}

void RuleParser::skipBlanks() {
    while (position < length && IsBlank(line[position]))
        ++position;
}

bool RuleParser::equalSubString(const BString& keyword) {
    const int n = keyword.length();
    if (n == 0 || n > length - position)
        return false;
    for (int i = 0; i < n; ++i) {
        if (UpCase(line[position + i]) != UpCase(keyword[i]))
            return false;
    }
    position += n;
    skipBlanks();
    return true;
}

bool RuleParser::ReadVar(TVarOrNumber& value, bool variableRequired) {
    TVarOrNumber read;
    const int n = parseVarOrNumber(line, position + 1, read);
    if (n <= 0) {
        error = EVarOrNumberExpected;
        return false;
    }
    if (variableRequired && !read.isVar()) {
        error = EVariableExpected;
        return false;
    }
    value = read;
    position += n;
    skipBlanks();
    return true;
}

bool RuleParser::ReadLabel(BString& name) {
    if (position >= length || line[position] != '"') {
        error = EDoubleQuoteExpected;
        return false;
    }
    ++position;
    skipBlanks();
    const int start = position;
    for (int i = start; i < length; ++i) {
        if (line[i] == '"' && (i == start || line[i - 1] != '\\')) {
            name = line.substr(start, i - start);
            position = i + 1;
            skipBlanks();
            return true;
        }
    }
    error = EUnterminatedString;
    return false;
}

bool TTransStepMathEntry::ParseText(const BString& text) {
    RuleParser p(text);
    defaults();
    p.skipBlanks();

    if (p.equalSubString(BString(IFMagic))) {
        if (!p.atEnd() && p.line[p.position] == '=') {
            // "if = 5" assigns to the global variable named if.
            p.position = 0;
            p.skipBlanks();
        } else {
            bool ok = p.ReadVar(comparands[0], false);
            if (ok) {
                ok = false;
                for (int c = scLessEqual; c <= scGreater && !ok; ++c) {
                    if (p.equalSubString(CompToString(c))) {
                        comparator = c;
                        ok = true;
                    }
                }
                if (!ok)
                    p.error = EConditionExpected;
            }
            ok = ok && p.ReadVar(comparands[1], false) && p.equalSubString(BString(ThenKeyword));
            if (!ok) {
                parseError = p.error.isEmpty() ? BString(EErroneousIf) : p.error;
                return false;
            }
        }
    }

    bool keyword = true;
    if (p.equalSubString(BString(GotoMagic))) {
        action = smGoto;
        p.ReadLabel(name);
    } else if (p.equalSubString(BString(LabelMagic))) {
        action = smLabel;
        p.ReadLabel(name);
    } else {
        keyword = false;
        for (int op = smSkipNext; op <= smDontExecute && !keyword; ++op) {
            if (p.equalSubString(OpToDisplayString(op))) {
                action = op;
                keyword = true;
            }
        }
    }
    if (!keyword) {
        if (!p.ReadVar(values[0], true) || !p.equalSubString(BString(AssignmentMagic)) ||
            !p.ReadVar(values[1], false)) {
            parseError = ESyntaxError;
            return false;
        }
        action = smAssign;
        for (int op = smAdd; op <= smXor; ++op) {
            if (p.equalSubString(OpToString(op))) {
                action = op;
                if (!p.ReadVar(values[2], false)) {
                    parseError = ESecondOperandExpected;
                    return false;
                }
                break;
            }
        }
    }

    parseError = p.error;
    if (parseError.isEmpty() && !p.atEnd())
        parseError = EUnknownTextAtEnd;
    if (!parseError.isEmpty()) {
        defaults();
        return false;
    }
    return true;
}

bool TTransStepMath::ParseCode(TStringList& lines, TStringList* errors) {
    if (errors != nullptr)
        errors->Clear();
    Clear();
    bool ok = true;
    std::unique_ptr<TTransStepMathEntry> entry;
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
        const BString text = Trim(lines.GetString(i));
        if (text.isEmpty() || StrStartsWith(text, BString("//"), 0))
            continue;
        // A failed entry object is reused for the next line.
        if (!entry)
            entry.reset(new TTransStepMathEntry());
        if (entry->ParseText(text)) {
            Add(entry.release());
            continue;
        }
        ok = false;
        if (errors != nullptr)
            errors->Add(Format("Line %d: parse error: %s", i + 1, entry->parseError.c_str()));
    }
    return ok;
}

bool TTransStepMath::SetCode(TStringList& lines, TStringList* errors) {
    Clear();
    return ParseCode(lines, errors);
}

bool TTransStepMath::SetCode(const BString& text, TStringList* errors) {
    TStringList lines(text);
    Clear();
    return ParseCode(lines, errors);
}

}  // namespace Tr
