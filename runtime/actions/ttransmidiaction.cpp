#include "runtime/actions/ttransmidiaction.h"

#include <cstdlib>
#include <cstring>

#include "foundation/containers/tstringlist.h"
#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "midi/midimanager.h"
#include "midi/tmidialiasmanager.h"
#include "model/relaxedint.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/variables.h"

namespace Tr {

const BString SFMidi2 = UString::ResourceString("MIDI %s");
const BString SFMidiLongLog = UString::ResourceString("MIDI %d bytes");
const BString SNoMidiOutDev = UString::ResourceString("[port closed]");
const BString SInvalidMidiMessage = UString::ResourceString("invalid MIDI message");
const BString SFNotAVariable = UString::ResourceString("\"%s\" is not a valid variable.");

namespace {

const char* const TagNoPorts = "MID1";
const char* const TagPorts = "MID2";
const char* const DescriptionMagic = "MIDD";

// Not a translated text: it reads the same in every language.
const char* const STooManyVariables = "Too many variables !";

const bool registered = [] {
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.factory = TTransMidiAction::CreateProc;
    d.type = ttMidi;
    d.properties = 3;
    d.tag = TagNoPorts;
    RegisterTransAction(d);
    d.tag = TagPorts;
    RegisterTransAction(d);
    return true;
}();

int TransMidiSendToAliasList(TMidiAliasList& aliases, unsigned char* bytes, int length)
{
    return MidiManager::instance()->SendMessageToAliasList(aliases, bytes, length);
}

int TransMidiSendAllDevs(unsigned char* bytes, int length)
{
    return MidiManager::instance()->SendMessageAllDevs(bytes, length);
}

// The sender every MIDI action uses; replaced only by tests, before any action executes.
TTransMidiAction::Sender& currentSender()
{
    static TTransMidiAction::Sender sender = TTransMidiAction::DefaultSender();
    return sender;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The magic of four characters at the 0-based position, compared exactly.
bool hasMagic(const BString& text, int pos, const char* magic)
{
    return pos >= 0 && pos + 4 <= text.length() && std::memcmp(text.c_str() + pos, magic, 4) == 0;
}

// Four hexadecimal digits (either case) at the 0-based position; -1 when they are not there.
int readHex4(const BString& text, int pos)
{
    if (pos < 0 || pos + 4 > text.length())
        return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(text[pos + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

BString hex4(int value)
{
    static const char digits[] = "0123456789ABCDEF";
    char text[5];
    for (int i = 3; i >= 0; --i) {
        text[i] = digits[value & 15];
        value >>= 4;
    }
    text[4] = 0;
    return BString(text);
}

BString hex2(int value)
{
    static const char digits[] = "0123456789ABCDEF";
    const char text[3] = {digits[(value >> 4) & 15], digits[value & 15], 0};
    return BString(text);
}

// The count field holds four digits, so no more names than that are written.
constexpr int MaxStoredPorts = 0xFFFF;

} // namespace

TTransMidiAction::TTransMidiAction(int isIncoming) : TTransAction(isIncoming) {}

TTransMidiAction::~TTransMidiAction()
{
    {
        std::lock_guard<std::mutex> guard(partialLock_);
        SetPartialLength(0);
    }
    FreeVarIndex();
}

TTransAction* TTransMidiAction::CreateProc(int isIncoming)
{
    return new TTransMidiAction(isIncoming);
}

TTransMidiAction::Sender TTransMidiAction::SetSender(const Sender& sender)
{
    const Sender previous = currentSender();
    currentSender() = sender;
    return previous;
}

TTransMidiAction::Sender TTransMidiAction::DefaultSender()
{
    return Sender{TransMidiSendToAliasList, TransMidiSendAllDevs};
}

// --- Pattern -----------------------------------------------------------------------------------

void TTransMidiAction::FreeVarIndex()
{
    std::free(varOfPosition_);
    varOfPosition_ = nullptr;
}

void TTransMidiAction::ClearPattern()
{
    FreeVarIndex();
    patternLength_ = 0;
    varCount_ = 0;
    std::lock_guard<std::mutex> guard(partialLock_);
    SetPartialLength(0);
}

void TTransMidiAction::SetPartialLength(int length)
{
    const int previous = partialLength_.load(std::memory_order_relaxed);
    if (previous == 0 && length > 0)
        BeginMidiAssembly(this);
    else if (previous > 0 && length == 0)
        EndMidiAssembly(this);
    partialLength_.store(length, std::memory_order_relaxed);
}

bool TTransMidiAction::fitsAt(int position, const unsigned char* data, int length) const
{
    if (position + length > patternLength_)
        return false;
    for (int i = 0; i < length; ++i) {
        const int at = position + i;
        if (varOfPosition_[at] < 0 && pattern_[at] != data[i])
            return false;
    }
    return true;
}

void TTransMidiAction::SetMidiString(const BString& text)
{
    patternText_ = text;
    Setup();
}

void TTransMidiAction::Setup()
{
    patternText_ = patternText_.trim().removeWhiteSpace();
    ClearPattern();
    const int textLength = patternText_.length();
    if (textLength % 2 != 0)
        throw Exception(SInvalidMidiMessage);
    int pairs = textLength / 2;
    if (pairs > MaxPatternLength)
        pairs = MaxPatternLength;
    int* table = static_cast<int*>(std::malloc(static_cast<size_t>(pairs > 0 ? pairs : 1) * sizeof(int)));
    if (!table)
        throw std::bad_alloc();
    for (int i = 0; i < pairs; ++i)
        table[i] = -1;
    unsigned char bytes[MaxPatternLength] = {};
    const char* text = patternText_.c_str();
    for (int i = 0; i < pairs; ++i) {
        const int variable = getVariableIndexStr(patternText_, 2 * i + 1);
        if (variable >= 0) {
            table[i] = variable;
            continue;
        }
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            std::free(table);
            throw Exception(UString::FormatS1(SFNotAVariable, patternText_.substr(2 * i, 2)));
        }
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    // A pattern that fails leaves the action empty rather than half built.
    varOfPosition_ = table;
    std::memcpy(pattern_, bytes, static_cast<size_t>(pairs));
    patternLength_ = pairs;
    try {
        CreateOutMapping();
    } catch (...) {
        ClearPattern();
        throw;
    }
}

void TTransMidiAction::CreateOutMapping()
{
    varCount_ = 0;
    if (!varOfPosition_)
        return;
    int count = 0;
    for (int i = 0; i < patternLength_; ++i) {
        if (varOfPosition_[i] < 0)
            continue;
        if (count == MaxVariables)
            throw Exception(STooManyVariables);
        varPositions_[count][0] = varOfPosition_[i];
        varPositions_[count][1] = i;
        ++count;
    }
    varCount_ = count;
}

BString TTransMidiAction::GetMidiString() const
{
    const int n = patternText_.length();
    BString out;
    for (int i = 0; i < n; ++i) {
        out += patternText_[i];
        if (i % 2 == 1 && i + 1 < n)
            out += ' ';
    }
    return out;
}

int TTransMidiAction::GetPatternByte(int position) const
{
    return position >= 0 && position < patternLength_ ? pattern_[position] : 0;
}

int TTransMidiAction::GetPositionVariable(int position) const
{
    return position >= 0 && position < patternLength_ && varOfPosition_ ? varOfPosition_[position] : -1;
}

int TTransMidiAction::declarePatternByte(int position, unsigned (&set)[8]) const
{
    if (position >= patternLength_)
        return 1;  // no message that long fits: none
    if (varOfPosition_ == nullptr || varOfPosition_[position] >= 0)
        return 0;
    const unsigned byte = pattern_[position];
    set[byte / 32] |= 1u << (byte % 32);
    return 1;
}

// Without an assembly in progress a message fits only from the pattern's first position:
// one whose first byte (or second, when it has one) differs from a fixed byte there fails
// to fit and, with nothing collected, changes nothing.
int TTransMidiAction::getMidiFirstByteSet(unsigned (&set)[8]) const
{
    if (!isIncoming())
        return 0;
    return declarePatternByte(0, set);
}

int TTransMidiAction::getMidiSecondByteSet(unsigned (&set)[8]) const
{
    if (!isIncoming())
        return 0;
    return declarePatternByte(1, set);
}

int TTransMidiAction::GetPartialLength() const
{
    std::lock_guard<std::mutex> guard(partialLock_);
    return partialLength_.load(std::memory_order_relaxed);
}

// --- Ports -------------------------------------------------------------------------------------

void TTransMidiAction::GetAliasList(TMidiAliasList& list, int append) const
{
    if (!append)
        list.clear();
    list.Add(&ports_);
}

void TTransMidiAction::SetAliasList(TMidiAliasList& list)
{
    ports_.AssignFrom(&list);
}

void TTransMidiAction::ClearAliasList()
{
    ports_.clear();
}

int TTransMidiAction::AddAlias(TMidiAlias* alias)
{
    if (!alias || alias->type.load() != GetAliasType())
        return 0;
    for (int i = 0; i < ports_.count; ++i)
        if (ports_.items[i] == alias)
            return 0;
    ports_.Add(alias);
    return 1;
}

int TTransMidiAction::RemoveAlias(TMidiAlias* alias)
{
    if (!alias || alias->type.load() != GetAliasType())
        return 0;
    for (int i = 0; i < ports_.count; ++i) {
        if (ports_.items[i] == alias) {
            ports_.remove(i);
            return 1;
        }
    }
    return 0;
}

void TTransMidiAction::SetAliasStringList(TStringList& names)
{
    ClearAliasList();
    TMidiAliasManager* manager = TMidiAliasManager::instance();
    for (int i = 0; i < names.Count(); ++i)
        AddAlias(manager->GetAliasByName(names.GetString(i), GetAliasType(), 1));
}

void TTransMidiAction::GetAliasStringList(TStringList& names, int append) const
{
    if (!append)
        names.Clear();
    for (int i = 0; i < ports_.count; ++i)
        names.Add(ports_.items[i]->name);
}

// --- Copying and texts -------------------------------------------------------------------------

void TTransMidiAction::assignImpl(const TTransAction& other)
{
    const auto* midi = dynamic_cast<const TTransMidiAction*>(&other);
    if (!midi || midi == this)
        return;
    patternText_ = midi->patternText_;
    description_ = midi->description_;
    ports_.AssignFrom(&midi->ports_);
    Setup();
}

TTransAction* TTransMidiAction::cloneImpl() const
{
    auto* copy = new TTransMidiAction(isIncoming());
    copy->assignImpl(*this);
    return copy;
}

BString TTransMidiAction::exportToStringImpl() const
{
    return GetTransMidiExportStringImpl(patternText_, description_, &ports_, nullptr);
}

int TTransMidiAction::importFromStringImpl(const BString& text)
{
    const bool withPorts = hasMagic(text, 0, TagPorts);
    if (!withPorts && !hasMagic(text, 0, TagNoPorts))
        throw Exception(SInvalidMidiMessage);
    int pos = 4;
    BString description;
    if (hasMagic(text, pos, DescriptionMagic))
        pos += 4 + DecodeString(text, pos + 4 + 1, description);
    TStringList names;
    bool hasPortBlock = false;
    if (withPorts && hasMagic(text, pos, MidiAliasMagic)) {
        hasPortBlock = true;
        const int count = readHex4(text, pos + 4);
        if (count < 0)
            throw Exception(SWrongFormat);
        pos += 8;
        for (int i = 0; i < count; ++i) {
            BString name;
            pos += DecodeString(text, pos + 1, name);
            names.Add(name);
        }
    }
    description_ = description;
    if (hasPortBlock)
        SetAliasStringList(names);
    else
        ClearAliasList();
    patternText_ = text.substr(pos);
    Setup();
    return text.length();
}

BString TTransMidiAction::getDisplayTextImpl() const
{
    BString text;
    if (!description_.isEmpty())
        text = description_;
    else if (!patternText_.isEmpty())
        text = UString::FormatS1(SFMidi2, GetMidiString());
    if (text.isEmpty() || ports_.count == 0)
        return text;
    const bool several = ports_.count > 1;
    if (isIncoming())
        text += several ? ", on ports " : ", on port ";
    else
        text += several ? ", to ports " : ", to port ";
    text += ports_.getCommaSeparatedString();
    return text;
}

// --- Matching and sending ----------------------------------------------------------------------

int TTransMidiAction::matches(TIncomingActionParams& event)
{
    const int n = event.length;
    if (n <= 0 || !event.data)
        return 0;
    const TMidiAliasList* ports = &ports_;
    if (ports->count == 0) {
        if (event.preset && event.preset->GetDefaultInPorts().count > 0) {
            ports = &event.preset->GetDefaultInPorts();
        } else {
            TPresetHandler* project = event.params ? relaxedLoadPtr(event.params->project) : nullptr;
            if (project)
                ports = &project->GetDefaultInPorts();
        }
    }
    if (ports->count > 0 && !ports->ContainsMidiManagerDevIndex(event.id))
        return 0;

    const int length = patternLength_;
    // With nothing collected, a message that does not fit from the start changes nothing:
    // most triggers say no this way, without the lock. An assembly another thread starts
    // meanwhile counts as started after this message.
    if (partialLength_.load(std::memory_order_relaxed) == 0 && !fitsAt(0, event.data, n))
        return 0;
    unsigned char assembled[MaxPatternLength];
    const unsigned char* message = event.data;
    {
        // Several input threads may feed one trigger: the assembly is one at a time.
        std::lock_guard<std::mutex> guard(partialLock_);
        const int p = partialLength_.load(std::memory_order_relaxed);
        const bool fits = fitsAt(p, event.data, n);
        if (!fits) {
            // Only a short channel message ends an assembly: real-time and other system
            // messages may arrive between the pieces of a long one.
            if (p > 0 && n <= 3 && event.data[0] < 0xF0)
                SetPartialLength(0);
            return 0;
        }
        if (p > 0 || n < length) {
            std::memcpy(partial_ + p, event.data, static_cast<size_t>(n));
            if (p + n < length) {
                SetPartialLength(p + n);
                return 0;
            }
            std::memcpy(assembled, partial_, static_cast<size_t>(length));
            SetPartialLength(0);
            message = assembled;
        }
    }

    TGlobalTranslateParams* params = event.params;
    int (*globals)[360] = params ? &params->globals : nullptr;
    for (int i = 0; i < varCount_; ++i)
        SetVariable(varPositions_[i][0], message[varPositions_[i][1]], &event.locals, globals);

    if (params && relaxedLoad(params->logIn)) {
        BString text;
        getLogMidiMessageText(text, message, length);
        if (varCount_ > 0) {
            text += ", ";
            for (int i = 0; i < varCount_; ++i) {
                text += " ";
                text += getVariableFromIndex(varPositions_[i][0]);
                text += "=0x";
                text += hex2(message[varPositions_[i][1]]);
            }
        }
        params->LogIn(text, event);
    }
    return 1;
}

int TTransMidiAction::execute(_TOutgoingActionParams& out)
{
    const int length = patternLength_;
    if (length == 0)
        return 0;
    // The message is built here, not in the pattern: the same action may execute on the
    // matching thread and the dispatcher thread at once.
    unsigned char message[MaxPatternLength];
    std::memcpy(message, pattern_, static_cast<size_t>(length));
    TGlobalTranslateParams* params = out.params;
    const int (*globals)[360] = params ? &params->globals : nullptr;
    const int (*locals)[10] = out.locals;
    for (int i = 0; i < varCount_; ++i)
        message[varPositions_[i][1]] =
            static_cast<unsigned char>(GetVariable(varPositions_[i][0], locals, globals) & 0xFF);

    const int result = SendMessage(out, message, length);

    if (params && relaxedLoad(params->logOut)) {
        BString text;
        getLogMidiMessageText(text, message, length);
        if (result == 0) {
            text += " ";
            text += SNoMidiOutDev;
        }
        params->LogOut(text, ttMidi, out);
    }
    return result;
}

int TTransMidiAction::SendMessage(_TOutgoingActionParams& out, unsigned char* bytes, int length)
{
    const Sender sender = currentSender();
    if (ports_.count > 0)
        return sender.toAliasList(ports_, bytes, length);
    if (out.preset && out.preset->GetDefaultOutPorts().count > 0)
        return sender.toAliasList(out.preset->GetDefaultOutPorts(), bytes, length);
    TPresetHandler* project = out.params ? relaxedLoadPtr(out.params->project) : nullptr;
    if (project && project->GetDefaultOutPorts().count > 0)
        return sender.toAliasList(project->GetDefaultOutPorts(), bytes, length);
    return sender.toAllDevices(bytes, length);
}

// --- Free functions ----------------------------------------------------------------------------

void getLogMidiMessageText(BString& out, const unsigned char* bytes, int length)
{
    if (length < 0 || !bytes)
        length = 0;
    out = length <= 3 ? BString("MIDI ") : UString::FormatS1(SFMidiLongLog, length) + " ";
    if (length > 20) {
        out += formatMidiMessage(bytes, 19);
        out += "...";
        out += formatMidiMessage(bytes + length - 1, 1);
    } else {
        out += formatMidiMessage(bytes, length);
    }
}

BString GetTransMidiExportStringImpl(const BString& pattern, const BString& description,
                                     const TMidiAliasList* ports, const TStringList* names)
{
    const bool useNames = names && names->Count() > 0;
    int count = useNames ? names->Count() : (ports ? ports->count : 0);
    if (count > MaxStoredPorts)
        count = MaxStoredPorts;
    BString out(count > 0 ? TagPorts : TagNoPorts);
    if (!description.isEmpty()) {
        out += DescriptionMagic;
        out += EncodeString(description);
    } else if (count == 0 && hasMagic(pattern, 0, DescriptionMagic)) {
        // A pattern may itself start with "MIDD" (the global variable mi, then DD); an empty
        // description written out keeps the reader from taking the pattern for one.
        out += DescriptionMagic;
        out += EncodeString(BString());
    }
    if (count > 0) {
        out += MidiAliasMagic;
        out += hex4(count);
        for (int i = 0; i < count; ++i)
            out += EncodeString(useNames ? names->GetString(i) : ports->items[i]->name);
    }
    out += pattern;
    return out;
}

BString GetTransMidiExportString(const BString& pattern, const BString& description)
{
    return GetTransMidiExportStringImpl(pattern, description, nullptr, nullptr);
}

BString GetTransMidiExportString2(const BString& pattern, const BString& description,
                                  const TMidiAliasList& ports)
{
    return GetTransMidiExportStringImpl(pattern, description, &ports, nullptr);
}

BString GetTransMidiExportString(const BString& pattern, const BString& description,
                                 const TStringList& names)
{
    return GetTransMidiExportStringImpl(pattern, description, nullptr, &names);
}

} // namespace Tr
