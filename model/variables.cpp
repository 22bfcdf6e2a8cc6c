#include "model/variables.h"

#include <string>

#include "foundation/system/osutils.h"
#include "foundation/containers/tstringlist.h"
#include "model/relaxedint.h"

namespace Tr {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void report(TStringList* errors, const std::string& line)
{
    if (errors)
        errors->Add(BString(line.c_str(), static_cast<int>(line.size()), -1));
}

void appendDecimal(std::string& out, int value)
{
    char digits[12];
    int n = 0;
    // Through unsigned so that INT_MIN negates without overflow.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        out += '-';
    while (n > 0)
        out += digits[--n];
}

// Minimal digits; a negative value gives its eight-digit 32-bit form.
void appendHex(std::string& out, int value, bool upper)
{
    const char* table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[8];
    int n = 0;
    unsigned v = static_cast<unsigned>(value);
    do {
        digits[n++] = table[v & 15u];
        v >>= 4;
    } while (v != 0);
    while (n > 0)
        out += digits[--n];
}

bool isBlank(char c) { return static_cast<unsigned char>(c) < 33; }

// One variable section: turns the collected format and name into text.
void emitSection(std::string& out, const std::string& fmt, const std::string& name,
                 const int (&locals)[10], const int (&globals)[360], TStringList* errors)
{
    const BString nameText(name.c_str(), static_cast<int>(name.size()), -1);
    int value = 0;
    const int index = getVariableIndex(nameText);
    if (index >= 0) {
        value = GetVariable(index, locals, globals);
    } else {
        int number = 0;
        if (parseNumber(nameText, 1, number) > 0)
            value = number;
        else
            report(errors, "not a variable: '" + name + "'");
    }

    if (fmt.empty() || fmt == "d") {
        appendDecimal(out, value);
        return;
    }
    if (fmt == "c") {
        if (value >= 1 && value <= 255) {
            out += static_cast<char>(value);
        } else {
            std::string line = "ANSI value out of range: " + name + "=";
            appendDecimal(line, value);
            report(errors, line + ". Using ?.");
            out += '?';
        }
        return;
    }

    std::string text;
    switch (fmt.back()) {
    case 'x': appendHex(text, value, false); break;
    case 'X': appendHex(text, value, true); break;
    case 'd': appendDecimal(text, value); break;
    default:
        report(errors, "Unknown format specifier: " + fmt);
        return;
    }

    if (fmt.size() > 1) {
        // The width part: zeros, then decimal digits, then the conversion letter.
        const size_t end = fmt.size() - 1;
        size_t i = 0;
        while (i < end && fmt[i] == '0')
            ++i;
        if (i == end) {
            report(errors, "Warning: malformed format: length 0 is ignored.");
        } else {
            long width = 0;
            bool shaped = true;
            for (; i < end; ++i) {
                const char c = fmt[i];
                // A width past the cap is refused rather than parsed on: a project file must
                // not make one substitution allocate without bound (nor overflow the count).
                if (c < '0' || c > '9' || width > MaxFormatWidth) {
                    shaped = false;
                    break;
                }
                width = width * 10 + (c - '0');
            }
            if (!shaped || width > MaxFormatWidth) {
                report(errors, "Unknown extra format specifiers: " + fmt);
            } else if (static_cast<long>(text.size()) < width) {
                const char fill = fmt[0] == '0' ? '0' : ' ';
                out.append(static_cast<size_t>(width) - text.size(), fill);
            }
        }
    }
    out += text;
}

} // namespace

int getVariableIndexImpl(char first, char second)
{
    if (first == second && first >= 'o' && first <= 'x')
        return first - 'o';
    int f;
    if (first >= 'g' && first <= 'n')
        f = first - 'g';
    else if (first == 'y')
        f = 8;
    else if (first == 'z')
        f = 9;
    else
        return -1;
    int s;
    if (second >= 'a' && second <= 'z')
        s = second - 'a';
    else if (second >= '0' && second <= '9')
        s = 26 + (second - '0');
    else
        return -1;
    return LocalVarCount + 36 * f + s;
}

int getVariableIndexStr(const BString& text, int pos)
{
    // pos + 1 could overflow for the largest positions; the subtraction cannot.
    if (pos < 1 || pos > text.length() - 1)
        return -1;
    const char* p = text.c_str() + (pos - 1);
    return getVariableIndexImpl(lowerAscii(p[0]), lowerAscii(p[1]));
}

int getVariableIndex(const BString& text) { return getVariableIndexStr(text, 1); }

BString getVariableFromIndex(int index)
{
    char name[3] = {0, 0, 0};
    if (isLocalVariableIndex(index)) {
        name[0] = name[1] = static_cast<char>('o' + index);
    } else if (isGlobalVariableIndex(index)) {
        const int k = index - LocalVarCount;
        name[0] = static_cast<char>(k >= 288 ? 'y' + (k - 288) / 36 : 'g' + k / 36);
        const int s = k % 36;
        name[1] = static_cast<char>(s < 26 ? 'a' + s : '0' + (s - 26));
    } else {
        return BString();
    }
    return BString(name);
}

bool isLocalVariable(const BString& text) { return isLocalVariableIndex(getVariableIndex(text)); }

bool isGlobalVariable(const BString& text) { return isGlobalVariableIndex(getVariableIndex(text)); }

int GetVariable(int index, const int (&locals)[10], const int (&globals)[360])
{
    return GetVariable(index, &locals, &globals);
}

void SetVariable(int index, int value, int (&locals)[10], int (&globals)[360])
{
    SetVariable(index, value, &locals, &globals);
}

// Every form checks the index: a wrong one reads 0 and writes nothing instead of touching
// memory beside the arrays.
int GetVariable(int index, const int (*locals)[10], const int (*globals)[360])
{
    if (isLocalVariableIndex(index))
        return locals ? (*locals)[index] : 0;
    if (isGlobalVariableIndex(index))
        return globals ? relaxedLoad((*globals)[index - LocalVarCount]) : 0;
    return 0;
}

void SetVariable(int index, int value, int (*locals)[10], int (*globals)[360])
{
    if (isLocalVariableIndex(index)) {
        if (locals)
            (*locals)[index] = value;
    } else if (isGlobalVariableIndex(index)) {
        if (globals)
            relaxedStore((*globals)[index - LocalVarCount], value);
    }
}

BString FormatVariables(const BString& format, const int (&locals)[10],
                        const int (&globals)[360], TStringList* errors)
{
    const char* p = format.c_str();
    const int n = format.length();
    std::string out;
    out.reserve(static_cast<size_t>(n) + 16);

    bool inSection = false;
    bool heldPercent = false;
    // Section state.
    std::string fmt, name, token;
    bool haveFormat = false, haveName = false, extra = false, prevBlank = false;

    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        if (!inSection) {
            if (c != '%') {
                out += c;
                continue;
            }
            if (i + 1 >= n) {
                heldPercent = true;
                break;
            }
            const char next = p[++i];
            if (next == '%') {
                out += '%';
                continue;
            }
            // Any other byte opens a section and is its first token byte, even a blank.
            inSection = true;
            fmt.clear();
            name.clear();
            token.assign(1, next);
            haveFormat = haveName = extra = false;
            prevBlank = false;
            continue;
        }

        if (c == '%') {
            if (!extra)
                name = token;
            else
                report(errors, "syntax error: '" + token + "'");
            emitSection(out, fmt, name, locals, globals, errors);
            inSection = false;
            continue;
        }
        if (extra) {
            // The extra part is collected only so that the report can show it.
            token += c;
            continue;
        }
        if (isBlank(c)) {
            if (!prevBlank) {
                if (!haveFormat) {
                    fmt = token;
                    haveFormat = true;
                } else if (!haveName) {
                    name = token;
                    haveName = true;
                }
                token.clear();
            }
            prevBlank = true;
            continue;
        }
        prevBlank = false;
        if (!haveName) {
            token += c;
        } else {
            extra = true;
            token.assign(1, c);
        }
    }

    if (inSection || heldPercent)
        report(errors, "unterminated % section. Specify %% for a single percent character.");
    return BString(out.c_str(), static_cast<int>(out.size()), -1);
}

} // namespace Tr
