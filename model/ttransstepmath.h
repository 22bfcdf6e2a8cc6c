#pragma once

// The rules language of a translator: entries with an optional condition and one action over
// the ten local and 360 global variables, their stored form (the "StMa" block inside the
// translator's options string), their display texts and their execution.

#include <cstdint>

#include "foundation/containers/blists.h"
#include "foundation/text/bstring.h"
#include "model/tvarornumber.h"

namespace Tr {

class TStringList;
class TTransStepMathEntry;
struct TIncomingActionParams;

/** The action of a rules entry. Values above 13 do not occur in stored rules; an entry holding
    one exports as the empty text and shows "invalid". */
enum TTransStepMathOp : int32_t {
    smAssign = 0,        ///< target = first operand
    smAdd = 1,           ///< target = first + second (wraps in 32 bits)
    smSubtract = 2,      ///< target = first - second (wraps)
    smMultiply = 3,      ///< target = first * second (wraps)
    smDivide = 4,        ///< target = first / second, toward zero; 0 when second is 0
    smOr = 5,            ///< bitwise or
    smAnd = 6,           ///< bitwise and
    smXor = 7,           ///< bitwise exclusive or
    smGoto = 8,          ///< jump to the label of the entry's name
    smLabel = 9,         ///< a jump target
    smSkipNext = 10,     ///< skip the next entry
    smSkipNext2 = 11,    ///< skip the next two entries
    smExecute = 12,      ///< leave the rules; the outgoing action runs
    smDontExecute = 13,  ///< leave the rules; the outgoing action is skipped
};

/** The comparator of an entry's condition; comparisons are between signed 32-bit values. */
enum TTransStepMathComp : int32_t {
    scLessEqual = 0,     ///< "<="
    scEqual = 1,         ///< "=="
    scNotEqual = 2,      ///< "!="
    scGreaterEqual = 3,  ///< ">="
    scLess = 4,          ///< "<"
    scGreater = 5,       ///< ">"
    scNone = 6,          ///< no condition: always true
};

// Keywords of the stored form; not localised.
constexpr char StepMathMagic[] = "StMa";
constexpr char GotoMagic[] = "goto";
constexpr char LabelMagic[] = "label";
constexpr char SkipNextMagic[] = "skip";
constexpr char SkipNext2Magic[] = "sk2ip";
constexpr char ExecuteMagic[] = "execute";
constexpr char DontExecuteMagic[] = "noexecute";
constexpr char AssignmentMagic[] = "=";
constexpr char IFMagic[] = "if";

/** The operator sign of actions 0 to 7 ("=", "+", ... "^"); the empty text for other values. */
BString OpToString(int op);
/** The display text of an action: the sign for 0 to 7, "Goto", "Label" and the (localised)
    texts of 10 to 13 ("skip next rule" ...); "invalid" above 13 or below 0. */
BString OpToDisplayString(int op);
/** The sign of a comparator ("<=" ... ">"); the empty text for 6 and for invalid values. */
BString CompToString(int comp);
/** The same text as CompToString. */
BString CompToDisplayString(int comp);

/** The steps of running one entry, offered on their own. */
namespace TTransStepMathEntry_Execute {
/** The condition test: comparator 6 is true, 0 to 5 compare left with right signed, any other
    value is false. */
bool matches(int comp, int32_t left, int32_t right);
/** The value of actions 0 to 7: sums, differences and products wrap around in 32-bit two's
    complement, the quotient is truncated toward zero, a zero divisor gives 0, and
    -2147483648 / -1 gives -2147483648 (the wrapped quotient). Other actions give 0. */
int32_t Combine(int op, int32_t first, int32_t second);
/** The current value of the entry's value slot i (0 target, 1 first, 2 second operand) or
    comparand slot i (0 left, 1 right, 2 unused) over the event's locals and its engine's
    globals; a variable naming nothing, a missing globals array and i outside 0 .. 2 give 0. */
int32_t GetValue(const TTransStepMathEntry& entry, int i, const TIncomingActionParams& event);
int32_t GetComparator(const TTransStepMathEntry& entry, int i,
                      const TIncomingActionParams& event);
}  // namespace TTransStepMathEntry_Execute

/** One line of rules: an optional condition (comparator and two comparands) and one action.
    A plain record owned by its TTransStepMath; no locking. Execute runs on the thread that
    delivers the event, while the engine holds the project lock for reading. */
class TTransStepMathEntry {
public:
    /** Source line number; -1 (nothing records one). */
    int line = -1;
    /** The error left by the source reader (ParseText); empty otherwise. */
    BString parseError;
    /** A TTransStepMathOp value. */
    int action = smAssign;
    /** Target, first operand, second operand. */
    TVarOrNumber values[3];
    /** The label name of actions 8 and 9. */
    BString name;
    /** A TTransStepMathComp value; 6 when the entry has no condition. */
    int comparator = scNone;
    /** Left and right comparand (the third is not used). */
    TVarOrNumber comparands[3];

    /** A new entry: the defaults and line -1. */
    TTransStepMathEntry();
    virtual ~TTransStepMathEntry();

    /** Action 0, target the second local variable ("pp"), both operands the number 0, no
        condition, comparands 0. Name, line and parse error stay. */
    void defaults();

    /** A new entry with the same action, values, name, comparator and comparands (line and
        parse error are not copied). The caller owns it. */
    TTransStepMathEntry* Clone() const;

    /** 1 when the entry has a condition (comparator not 6). */
    int IsConditional() const { return comparator != scNone ? 1 : 0; }
    int GetLine() const { return line; }
    BString GetParseError() const { return parseError; }

    /** The stored form: ["if(" left sign right ")"] then the action ("pp=qq+5", "goto" and a
        length-prefixed name, "skip" ...). Empty for a comparator above 6 or an action above 13
        (or below 0). */
    BString ExportToString() const;
    /** Reads one stored entry at the 1-based position and returns the number of characters
        used; 0 when no entry can be read there (the entry may then hold part of what was
        read). Never throws. */
    int ImportFromString(const BString& text, int position);

    /** Tests the condition (0 when false: nothing else happens); when it holds, computes and
        stores the value of actions 0 to 7 into the target variable and returns 1. A target
        that is a number, or no valid variable, is not stored anywhere. Logs through the
        engine parameters' rule log when rule logging is on. */
    int Execute(TIncomingActionParams& event) const;

    /** "if pp==1 then qq=qq+5" form: the action display text, preceded by the condition. */
    BString GetDisplayText() const;
    /** The action alone: "qq=qq+5", "Goto \"end\"", "skip next rule" ...; "invalid" above 13. */
    BString ActionDisplayText() const;

    /** Reads one line of rules source text ("if pp==1 then qq=qq+5"). On failure the entry's
        parse error tells why and the result is false. Never throws. */
    bool ParseText(const BString& line);

private:
    friend class TTransStepMath;
    // ImportFromString at the 0-based start of the length bytes at text.
    int importAt(const char* text, int length, int start);

    TTransStepMathEntry(const TTransStepMathEntry&) = delete;
    TTransStepMathEntry& operator=(const TTransStepMathEntry&) = delete;
};

/** The rules of one translator: an optional description and an ordered list of entries that
    it owns. Owned by its translator. Reading, writing and editing take no lock: loading runs
    under the project lock held for writing, and Execute runs on the delivering thread while
    the engine holds the project lock for reading (several threads may execute one rules
    object at once; execution changes nothing in it). */
class TTransStepMath {
public:
    TTransStepMath();
    virtual ~TTransStepMath();

    BString GetDescription() const { return description_; }
    void SetDescription(const BString& description) { description_ = description; }

    /** Number of entries. */
    int GetCount() const { return entries_.count; }
    /** The entry at the index, or null outside 0 .. count-1. */
    TTransStepMathEntry* GetEntry(int index) const;
    /** Appends the entry; the rules take ownership. A null entry is ignored. */
    void Add(TTransStepMathEntry* entry);
    /** Inserts before the index (below 0 counts as 0, at or past the end appends). */
    void Add(int index, TTransStepMathEntry* entry);
    /** Deletes that entry; out of range does nothing. */
    void Delete(int index);
    /** Exchanges the entries at the two indexes when both are in range. */
    void Move(int a, int b);
    /** Deletes all entries; the description stays. */
    void Clear();
    /** Becomes a copy of the other: its description and a clone of each of its entries.
        Assigning a rules object to itself changes nothing. */
    void Assign(const TTransStepMath& other);
    /** A new rules object assigned from this one; the caller owns it. */
    TTransStepMath* Clone() const;

    /** The stored form: "StMa", the description length-prefixed, the entry count as four
        upper-case hexadecimal digits, then the entries. At most 65535 entries fit the count;
        entries beyond are not written. */
    BString ExportToString() const;
    /** Reads the stored form from the start of the text and returns the number of characters
        the block uses, counted from the tag. All entries are deleted first. Throws
        Tr::Exception "corrupt rule" (short or untagged text, bad count digit, an entry that
        cannot be read) or "Wrong string format" (a bad description); the description and the
        entries read before the failure stay. */
    int ImportFromString(const BString& text);
    /** The same on the len bytes at text (the tag first); for a block inside a longer text. */
    int ImportFromString(const char* text, int len);

    /** Runs the rules on the event; 1 means the outgoing action is to be skipped. A run ends
        at the last entry, at an exit entry, at a goto without its label, or once gotos have
        found their labels 100000 times. Allocates nothing while rule logging is off. */
    int Execute(TIncomingActionParams& event) const;

    /** The description, or "%d rules" with the entry count when the description is empty. */
    BString GetDisplayText() const;
    /** Appends the rules as text lines: without heading one line per entry (indent and display
        text); with heading a "Rules:" line (or "Rules: '%s'" with the trimmed description, or
        the single line "Rules: " + the entry for one entry without description) and then the
        entries indented (two blanks when the indent is empty). */
    void DisplayToStrings(TStringList& lines, int withHeading, const BString& indent) const;

    /** Replaces all entries by those read from the source lines; see ParseText. Empty lines
        and lines starting with "//" are passed over; for each line that cannot be read the
        result becomes false and "Line %d: parse error: %s" is appended to the error list (may
        be null). Entries of the lines that were read stay. */
    bool ParseCode(TStringList& lines, TStringList* errors);
    /** Deletes all entries, then ParseCode. */
    bool SetCode(TStringList& lines, TStringList* errors);
    /** Splits the text into lines, deletes all entries, then ParseCode. */
    bool SetCode(const BString& text, TStringList* errors);

private:
    TTransStepMath(const TTransStepMath&) = delete;
    TTransStepMath& operator=(const TTransStepMath&) = delete;

    BString description_;
    BOwnedList<TTransStepMathEntry*> entries_;
};

}  // namespace Tr
