#include "model/ttransstepmath.h"

#include <cstring>
#include <memory>

#include "foundation/text/bstringbuilder.h"
#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/containers/tstringlist.h"
#include "foundation/text/ustring.h"
#include "model/relaxedint.h"
#include "model/tglobaltranslateparams.h"
#include "model/ttransaction.h"
#include "model/ttranstype.h"
#include "model/variables.h"

namespace Tr {

// Message constants of the rules; localised at start-up.
static const BString SThenGoto = UString::ResourceString("Goto");
static const BString SThenLabel = UString::ResourceString("Label");
static const BString SThenSkipNext = UString::ResourceString("skip next rule");
static const BString SThenSkipNext2 = UString::ResourceString("skip next 2 rules");
static const BString SThenExecuteTranslator =
    UString::ResourceString("exit rules, execute Outgoing Action");
static const BString SThenDontExecuteTranslator =
    UString::ResourceString("exit rules, skip Outgoing Action");
static const BString SFIfThen = UString::ResourceString("if %s then %s");
static const BString SFGotoName = UString::ResourceString("Goto \"%s\"");
static const BString SFLabelName = UString::ResourceString("Label \"%s\"");
static const BString SFConditionSatisfied = UString::ResourceString("condition satisfied: %s");
static const BString SFAssignment = UString::ResourceString("assignment: (%s) = %d");
static const BString SFExpression = UString::ResourceString("expression: (%s) = %d");
static const BString SFRulesCount = UString::ResourceString("%d rules");
static const BString SRulesHeading = UString::ResourceString("Rules:");
static const BString SFRulesHeading = UString::ResourceString("Rules: '%s'");
static const BString SCorruptRule = UString::ResourceString("corrupt rule");
static const BString SFCannotFindJumpDestination =
    UString::ResourceString("Error: Cannot find jump destination: \"%s\"");
static const BString SInfiniteLoop = UString::ResourceString("Infinite Loop detected!");

namespace {

// Gotos that found their label this many times in one run end the run: rules from a project
// file must not hold a MIDI thread forever.
constexpr int MaxLabelHits = 100000;

// The count of the stored form has four hexadecimal digits.
constexpr int MaxStoredEntries = 0xFFFF;

const char* const OpSigns[] = {"=", "+", "-", "*", "/", "|", "&", "^"};
const char* const CompSigns[] = {"<=", "==", "!=", ">=", "<", ">"};

bool RuleLogOn(const TIncomingActionParams& event) {
    return event.params != nullptr && relaxedLoad(event.params->logRules) != 0;
}

// The current value of a number or variable; a variable that names nothing reads 0.
int32_t ValueOf(const TVarOrNumber& v, const TIncomingActionParams& event) {
    if (v.isNumber())
        return v.getNumberOrVarIndex();
    const int(*globals)[360] = event.params != nullptr ? &event.params->globals : nullptr;
    return GetVariable(v.getNumberOrVarIndex(), &event.locals, globals);
}

// DecodeString at a 0-based index of a text whose length is known: the characters used, or
// -1 for what DecodeString rejects (out then unchanged).
int DecodeCounted(const char* text, int length, int index, BString& out) {
    if (index < 0 || length - index < 4)
        return -1;
    const char* p = text + index;
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = HexToInt(p[i]);
        if (d < 0)
            return -1;
        n = n * 16 + d;
    }
    if (length - index - 4 < n)
        return -1;
    out = BString(p + 4, n, -1);
    return n + 4;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

BString OpToString(int op) {
    if (op >= smAssign && op <= smXor)
        return BString(OpSigns[op]);
    return BString();
}

BString OpToDisplayString(int op) {
    switch (op) {
        case smGoto:
            return SThenGoto;
        case smLabel:
            return SThenLabel;
        case smSkipNext:
            return SThenSkipNext;
        case smSkipNext2:
            return SThenSkipNext2;
        case smExecute:
            return SThenExecuteTranslator;
        case smDontExecute:
            return SThenDontExecuteTranslator;
        default:
            if (op >= smAssign && op <= smXor)
                return BString(OpSigns[op]);
            return BString("invalid");
    }
}

BString CompToString(int comp) {
    if (comp >= scLessEqual && comp <= scGreater)
        return BString(CompSigns[comp]);
    return BString();
}

BString CompToDisplayString(int comp) {
    return CompToString(comp);
}

namespace TTransStepMathEntry_Execute {

bool matches(int comp, int32_t left, int32_t right) {
    switch (comp) {
        case scLessEqual:
            return left <= right;
        case scEqual:
            return left == right;
        case scNotEqual:
            return left != right;
        case scGreaterEqual:
            return left >= right;
        case scLess:
            return left < right;
        case scGreater:
            return left > right;
        case scNone:
            return true;
        default:
            return false;
    }
}

int32_t Combine(int op, int32_t first, int32_t second) {
    // Sums, differences and products are computed unsigned: they wrap in two's complement
    // instead of overflowing.
    const uint32_t a = static_cast<uint32_t>(first);
    const uint32_t b = static_cast<uint32_t>(second);
    switch (op) {
        case smAssign:
            return first;
        case smAdd:
            return static_cast<int32_t>(a + b);
        case smSubtract:
            return static_cast<int32_t>(a - b);
        case smMultiply:
            return static_cast<int32_t>(a * b);
        case smDivide:
            if (second == 0)
                return 0;
            // The one quotient that does not fit traps on x86; both operands can come from MIDI
            // input, so it gives the wrapped value.
            if (second == -1)
                return static_cast<int32_t>(0u - a);
            return first / second;
        case smOr:
            return first | second;
        case smAnd:
            return first & second;
        case smXor:
            return first ^ second;
        default:
            return 0;
    }
}

int32_t GetValue(const TTransStepMathEntry& entry, int i, const TIncomingActionParams& event) {
    return i >= 0 && i < 3 ? ValueOf(entry.values[i], event) : 0;
}

int32_t GetComparator(const TTransStepMathEntry& entry, int i,
                      const TIncomingActionParams& event) {
    return i >= 0 && i < 3 ? ValueOf(entry.comparands[i], event) : 0;
}

}  // namespace TTransStepMathEntry_Execute

namespace TTransStepMathEntry_ImportFromString {

// The reading cursor over one stored entry. Keywords and signs match byte for byte; values
// are read with parseVarOrNumber, which tells where each ends, so no separators are needed.
// The text is read through a pointer and its known length: a block holds many entries, and
// measuring the text again for every value would make reading it quadratic.
struct Cursor {
    int start = 0;  // 0-based start of the entry
    int used = 0;   // characters used from start
    const char* text = nullptr;
    int length = 0;
    TTransStepMathEntry& entry;

    Cursor(const char* t, int len, int startPos, TTransStepMathEntry& e)
        : start(startPos), text(t), length(len), entry(e) {}

    int pos() const { return start + used; }
    int left() const { return length - pos(); }

    bool startsWith(const char* keyword) const {
        const int n = static_cast<int>(std::strlen(keyword));
        return n <= left() && std::memcmp(text + pos(), keyword, n) == 0;
    }

    bool equalSubString(const char* keyword) {
        if (!startsWith(keyword))
            return false;
        used += static_cast<int>(std::strlen(keyword));
        return true;
    }

    // The comparator signs, two-character signs first.
    bool ReadCondition() {
        for (int c = scLessEqual; c <= scGreater; ++c) {
            if (equalSubString(CompSigns[c])) {
                entry.comparator = c;
                return true;
            }
        }
        return false;
    }

    // The operator signs of actions 1 to 7; 0 when none stands at the cursor.
    int ReadOperator() {
        for (int op = smAdd; op <= smXor; ++op) {
            if (equalSubString(OpSigns[op]))
                return op;
        }
        return 0;
    }

    bool ReadVar(TVarOrNumber& value) {
        TVarOrNumber read;
        const int n = parseVarOrNumberAt(text, length, pos(), read);
        if (n <= 0)
            return false;
        value = read;
        used += n;
        return true;
    }

    bool ReadString(BString& name) {
        const int n = DecodeCounted(text, length, pos(), name);
        if (n < 0)
            return false;
        used += n;
        return true;
    }

    // A value into value slot i, or into comparand slot i.
    bool ReadVar(int i) { return i >= 0 && i < 3 && ReadVar(entry.values[i]); }
    bool ReadComparand(int i) { return i >= 0 && i < 3 && ReadVar(entry.comparands[i]); }

    // Left comparand, comparator, right comparand; stops at the first step that fails.
    bool ReadComparison() { return ReadComparand(0) && ReadCondition() && ReadComparand(1); }

    // The two-letter action codes that end a legacy condition.
    bool ReadThenLegacy() {
        if (left() < 2)
            return false;
        if (equalSubString("sn"))
            entry.action = smSkipNext;
        else if (equalSubString("ex"))
            entry.action = smExecute;
        else if (equalSubString("no"))
            entry.action = smDontExecute;
        else
            return false;
        return true;
    }
};

}  // namespace TTransStepMathEntry_ImportFromString

using namespace TTransStepMathEntry_Execute;

TTransStepMathEntry::TTransStepMathEntry() {
    defaults();
}

TTransStepMathEntry::~TTransStepMathEntry() = default;

void TTransStepMathEntry::defaults() {
    action = smAssign;
    values[0] = TVarOrNumber(1, 1);
    values[1] = TVarOrNumber();
    values[2] = TVarOrNumber();
    comparator = scNone;
    for (TVarOrNumber& c : comparands)
        c = TVarOrNumber();
}

TTransStepMathEntry* TTransStepMathEntry::Clone() const {
    auto* e = new TTransStepMathEntry();
    e->action = action;
    for (int i = 0; i < 3; ++i) {
        e->values[i] = values[i];
        e->comparands[i] = comparands[i];
    }
    e->name = name;
    e->comparator = comparator;
    return e;
}

BString TTransStepMathEntry::ExportToString() const {
    if (comparator < scLessEqual || comparator > scNone || action < smAssign ||
        action > smDontExecute)
        return BString();
    BString s;
    if (comparator != scNone) {
        s += "if(";
        s += varOrNumberToString(comparands[0]);
        s += CompSigns[comparator];
        s += varOrNumberToString(comparands[1]);
        s += ")";
    }
    switch (action) {
        case smGoto:
            s += GotoMagic;
            s += EncodeString(name);
            break;
        case smLabel:
            s += LabelMagic;
            s += EncodeString(name);
            break;
        case smSkipNext:
            s += SkipNextMagic;
            break;
        case smSkipNext2:
            s += SkipNext2Magic;
            break;
        case smExecute:
            s += ExecuteMagic;
            break;
        case smDontExecute:
            s += DontExecuteMagic;
            break;
        default:
            s += varOrNumberToString(values[0]);
            s += AssignmentMagic;
            s += varOrNumberToString(values[1]);
            if (action != smAssign) {
                s += OpSigns[action];
                s += varOrNumberToString(values[2]);
            }
            break;
    }
    return s;
}

int TTransStepMathEntry::ImportFromString(const BString& text, int position) {
    return importAt(text.c_str(), text.length(), position > 1 ? position - 1 : 0);
}

int TTransStepMathEntry::importAt(const char* text, int length, int start) {
    TTransStepMathEntry_ImportFromString::Cursor c(text, length, start, *this);
    comparator = scNone;

    if (c.equalSubString("if(")) {
        // A missing ")" is accepted; a failed step leaves the condition with what it got and
        // the action is read from where the cursor stands.
        if (c.ReadComparison())
            c.equalSubString(")");
    } else if (c.startsWith(IFMagic)) {
        // "if=" is an assignment to the global variable named "if", not a condition.
        const bool assignsIf = c.left() > 2 && text[c.pos() + 2] == '=';
        if (!assignsIf) {
            c.used += 2;
            if (c.ReadComparison() && c.ReadThenLegacy())
                return c.used;
        }
    }

    if (c.equalSubString(GotoMagic)) {
        if (!c.ReadString(name))
            return 0;
        action = smGoto;
    } else if (c.equalSubString(LabelMagic)) {
        if (!c.ReadString(name))
            return 0;
        action = smLabel;
    } else if (c.equalSubString(SkipNextMagic)) {
        action = smSkipNext;
    } else if (c.equalSubString(SkipNext2Magic)) {
        action = smSkipNext2;
    } else if (c.equalSubString(ExecuteMagic)) {
        action = smExecute;
    } else if (c.equalSubString(DontExecuteMagic)) {
        action = smDontExecute;
    } else {
        if (!c.ReadVar(0) || !c.equalSubString(AssignmentMagic) || !c.ReadVar(1))
            return 0;
        const int op = c.ReadOperator();
        if (op != 0 && !c.ReadVar(2))
            return 0;
        action = op;
    }
    return c.used;
}

int TTransStepMathEntry::Execute(TIncomingActionParams& event) const {
    if (comparator != scNone) {
        if (!matches(comparator, GetComparator(*this, 0, event), GetComparator(*this, 1, event)))
            return 0;
        if (RuleLogOn(event))
            event.params->LogRule(UString::FormatS1(SFConditionSatisfied, GetDisplayText()), line,
                                  event);
    }
    if (action >= smAssign && action <= smXor) {
        const int32_t v = Combine(action, GetValue(*this, 1, event), GetValue(*this, 2, event));
        // A stored entry may name a number as its target: such an entry stores nothing, so
        // that rules from a file can never write outside the 370 variables.
        const int target = values[0].getNumberOrVarIndex();
        if (values[0].isVar() && isValidVariableIndex(target)) {
            int(*globals)[360] = event.params != nullptr ? &event.params->globals : nullptr;
            SetVariable(target, v, &event.locals, globals);
        }
        if (RuleLogOn(event))
            event.params->LogRule(
                UString::FormatS2(action == smAssign ? SFAssignment : SFExpression,
                                  GetDisplayText(), v),
                line, event);
    }
    return 1;
}

BString TTransStepMathEntry::ActionDisplayText() const {
    switch (action) {
        case smGoto:
            return UString::FormatS1(SFGotoName, name);
        case smLabel:
            return UString::FormatS1(SFLabelName, name);
        case smSkipNext:
        case smSkipNext2:
        case smExecute:
        case smDontExecute:
            return OpToDisplayString(action);
        default:
            break;
    }
    if (action < smAssign || action > smXor)
        return BString("invalid");
    BString s = varOrNumberToString(values[0]);
    s += AssignmentMagic;
    s += varOrNumberToString(values[1]);
    if (action != smAssign) {
        s += OpSigns[action];
        s += varOrNumberToString(values[2]);
    }
    return s;
}

BString TTransStepMathEntry::GetDisplayText() const {
    if (comparator == scNone)
        return ActionDisplayText();
    BString condition = varOrNumberToString(comparands[0]);
    condition += CompToString(comparator);
    condition += varOrNumberToString(comparands[1]);
    return UString::FormatS2(SFIfThen, condition, ActionDisplayText());
}

// --- TTransStepMath ---------------------------------------------------------------------

TTransStepMath::TTransStepMath() = default;

TTransStepMath::~TTransStepMath() = default;

TTransStepMathEntry* TTransStepMath::GetEntry(int index) const {
    if (index < 0 || index >= entries_.count)
        return nullptr;
    return entries_.items[index];
}

void TTransStepMath::Add(TTransStepMathEntry* entry) {
    if (entry != nullptr)
        entries_.add(entry);
}

void TTransStepMath::Add(int index, TTransStepMathEntry* entry) {
    if (entry == nullptr)
        return;
    if (index < 0)
        index = 0;
    if (index >= entries_.count) {
        entries_.add(entry);
        return;
    }
    entries_.add(entry);
    for (int i = entries_.count - 1; i > index; --i)
        entries_.items[i] = entries_.items[i - 1];
    entries_.items[index] = entry;
}

void TTransStepMath::Delete(int index) {
    entries_.remove(index);
}

void TTransStepMath::Move(int a, int b) {
    if (a < 0 || b < 0 || a >= entries_.count || b >= entries_.count)
        return;
    TTransStepMathEntry* t = entries_.items[a];
    entries_.items[a] = entries_.items[b];
    entries_.items[b] = t;
}

void TTransStepMath::Clear() {
    entries_.clear();
}

void TTransStepMath::Assign(const TTransStepMath& other) {
    if (&other == this)
        return;
    Clear();
    description_ = other.description_;
    for (int i = 0; i < other.entries_.count; ++i)
        entries_.add(other.entries_.items[i]->Clone());
}

TTransStepMath* TTransStepMath::Clone() const {
    auto* copy = new TTransStepMath();
    copy->Assign(*this);
    return copy;
}

BString TTransStepMath::ExportToString() const {
    const int count = entries_.count < MaxStoredEntries ? entries_.count : MaxStoredEntries;
    // Built in linear time: appending to a BString copies and measures the growing text.
    BStringBuilder s(0);
    s.put(StepMathMagic, static_cast<int>(std::strlen(StepMathMagic)));
    s.put(EncodeString(description_));
    s.put(IntToHex(count, 4));
    for (int i = 0; i < count; ++i)
        s.put(entries_.items[i]->ExportToString());
    return s.finish();
}

int TTransStepMath::ImportFromString(const BString& text) {
    return ImportFromString(text.c_str(), text.length());
}

int TTransStepMath::ImportFromString(const char* text, int len) {
    Clear();
    const int tagLength = static_cast<int>(std::strlen(StepMathMagic));
    bool tagged = len > 7;
    for (int i = 0; tagged && i < tagLength; ++i)
        tagged = LowerAscii(text[i]) == LowerAscii(StepMathMagic[i]);
    if (!tagged)
        throw Exception(SCorruptRule);

    BString description;
    const int described = DecodeCounted(text, len, tagLength, description);
    if (described < 0)
        throw Exception(SWrongFormat);
    int used = tagLength + described;
    description_ = description;

    // Up to four count digits; a block cut short reads the digits present.
    int count = 0;
    for (int digits = 0; digits < 4 && used < len; ++digits, ++used) {
        const int h = HexToInt(text[used]);
        if (h < 0)
            throw Exception(SCorruptRule);
        count = count * 16 + h;
    }
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TTransStepMathEntry> entry(new TTransStepMathEntry());
        const int n = entry->importAt(text, len, used);
        if (n <= 0)
            throw Exception(SCorruptRule);
        entries_.add(entry.release());
        used += n;
    }
    return used;
}

int TTransStepMath::Execute(TIncomingActionParams& event) const {
    int result = 0;
    int labelHits = 0;
    const int count = entries_.count;
    int i = 0;
    while (i < count) {
        const TTransStepMathEntry* e = entries_.items[i];
        if (!e->Execute(event)) {
            ++i;
            continue;
        }
        const bool logUnconditional = !e->IsConditional() && RuleLogOn(event);
        switch (e->action) {
            case smGoto: {
                // Every label of the name counts, and the last one in the list wins.
                int target = -1;
                for (int j = 0; j < count; ++j) {
                    const TTransStepMathEntry* l = entries_.items[j];
                    if (l->action != smLabel || !l->name.equals(e->name))
                        continue;
                    if (++labelHits > MaxLabelHits) {
                        if (RuleLogOn(event))
                            event.params->LogRule(SInfiniteLoop, -1, event);
                        target = -1;
                    } else {
                        target = j;
                    }
                }
                if (target < 0) {
                    if (RuleLogOn(event))
                        event.params->LogRule(
                            UString::FormatS1(SFCannotFindJumpDestination, e->name), -1, event);
                    return result;
                }
                if (logUnconditional)
                    event.params->LogRule(e->ActionDisplayText(), -1, event);
                i = target + 1;
                break;
            }
            case smSkipNext:
            case smSkipNext2:
            case smExecute:
            case smDontExecute:
                if (logUnconditional)
                    event.params->LogRule(e->ActionDisplayText(), -1, event);
                if (e->action == smSkipNext)
                    i += 2;
                else if (e->action == smSkipNext2)
                    i += 3;
                else {
                    if (e->action == smDontExecute)
                        result = 1;
                    return result;
                }
                break;
            default:
                ++i;
                break;
        }
    }
    return result;
}

BString TTransStepMath::GetDisplayText() const {
    if (!description_.isEmpty())
        return description_;
    return UString::FormatS1(SFRulesCount, entries_.count);
}

void TTransStepMath::DisplayToStrings(TStringList& lines, int withHeading,
                                      const BString& indent) const {
    if (!withHeading) {
        for (int i = 0; i < entries_.count; ++i)
            lines.Add(indent + entries_.items[i]->GetDisplayText());
        return;
    }
    const BString description = Trim(description_);
    if (description.isEmpty()) {
        if (entries_.count == 1) {
            lines.Add(SRulesHeading + " " + entries_.items[0]->GetDisplayText());
            return;
        }
        lines.Add(SRulesHeading);
    } else {
        lines.Add(UString::FormatS1(SFRulesHeading, description));
    }
    const BString pad = indent.isEmpty() ? BString("  ") : indent;
    for (int i = 0; i < entries_.count; ++i)
        lines.Add(pad + entries_.items[i]->GetDisplayText());
}

}  // namespace Tr
