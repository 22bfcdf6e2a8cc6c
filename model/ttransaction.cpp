#include "model/ttransaction.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>

#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"

namespace Tr {

const BString SWrongFormat = UString::ResourceString("Wrong string format");

namespace {

// Tags in byte order.
struct TagLess {
    bool operator()(const BString& a, const BString& b) const
    {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    }
};

typedef std::map<BString, _tagTTransActionDescriptor, TagLess> Registry;

// Created by the first registration and never destroyed: registrations run in static
// initialisers of other units, in any order, and actions may be created until the very end.
Registry*& registry()
{
    static Registry* map = nullptr;
    return map;
}

constexpr int EncodedMax = 65535;

// The triggers holding part of a message: those that found a free slot, and how many did
// not. A reader may see a trigger that is just starting or ending either way; events that
// race on one trigger are ordered by its own lock, not here.
std::atomic<int> g_midiAssemblies{0};
std::atomic<const TTransAction*> g_midiAssemblers[MidiAssemblerSlots] = {};
std::atomic<int> g_midiAssemblersUnkept{0};

BString tagOf(const BString& text)
{
    return BString(text.c_str(), 4, -1);
}

// Whether a record of the given size holds the whole field at offset with its size.
constexpr bool holds(int size, size_t offset, size_t fieldSize)
{
    return static_cast<size_t>(size) >= offset + fieldSize;
}

} // namespace

void TTransAction::assignImpl(const TTransAction& other)
{
    importFromStringImpl(other.exportToStringImpl());
    delayUnit = other.delayUnit;
    delay = other.delay;
}

int TTransAction::matches(TIncomingActionParams&) { return 0; }

int TTransAction::execute(_TOutgoingActionParams&) { return 0; }

void TTransAction::assign(const TTransAction& other)
{
    assignImpl(other);
    delayUnit = other.delayUnit;
    delay = other.delay;
}

TTransAction* TTransAction::clone() const
{
    TTransAction* copy = cloneImpl();
    if (copy) {
        copy->delayUnit = delayUnit;
        copy->delay = delay;
    }
    return copy;
}

BString TTransAction::getDisplayText() const
{
    BString text = getDisplayTextImpl();
    if (isIncoming_ || (delayUnit != 1 && delayUnit != 2))
        return text;
    text += ", delay:";
    text += varOrNumberToString(delay);
    text += delayUnit == 1 ? " seconds" : " millisec";
    return text;
}

void TTransAction::setOwner(TTransMsg* owner)
{
    if (owner == owner_)
        return;
    if (owner_)
        removedFromTranslator();
    owner_ = owner;
    if (owner_)
        addedToTranslator();
}

TTransList* TTransAction::getOwnerPreset() const { return owner_ ? owner_->GetOwner() : nullptr; }

TPresetHandler* TTransAction::getOwnerProject() const
{
    TTransList* preset = getOwnerPreset();
    return preset ? preset->getOwner() : nullptr;
}

void RegisterTransAction(const _tagTTransActionDescriptor& descriptor)
{
    typedef _tagTTransActionDescriptor D;
    // On this 64-bit layout the fields have other offsets than in the 32-bit record the size
    // once counted bytes of; the size still tells which fields the caller filled.
    const int size = descriptor.size > TTransActionDescriptorSize ? TTransActionDescriptorSize
                                                                  : descriptor.size;
    if (!holds(size, offsetof(D, factory), sizeof(descriptor.factory)) || !descriptor.tag)
        return;
    D record;
    record.size = size;
    record.tag = descriptor.tag;
    record.factory = descriptor.factory;
    if (holds(size, offsetof(D, type), sizeof(descriptor.type)))
        record.type = descriptor.type;
    if (holds(size, offsetof(D, properties), sizeof(descriptor.properties)))
        record.properties = descriptor.properties;
    Registry*& map = registry();
    if (!map)
        map = new Registry;
    (*map)[BString(descriptor.tag)] = record;
}

TTransAction* CreateTransAction(const BString& text, int isIncoming)
{
    const Registry* map = registry();
    if (!map)
        return nullptr;
    const auto found = map->find(tagOf(text));
    if (found == map->end() || !found->second.factory)
        return nullptr;
    TTransAction* action = found->second.factory(isIncoming);
    if (action)
        action->init();
    return action;
}

void getInstalledTransActionTypes(TTransType* triggers, int& triggerCount, TTransType* actions,
                                  int& actionCount)
{
    triggerCount = 0;
    actionCount = 0;
    const Registry* map = registry();
    if (!map)
        return;
    // The arrays have room for one entry per type; a type outside 0..13 registered many times
    // must not write past them.
    auto append = [](TTransType* array, int& count, TTransType type) {
        if (array && count < TransTypeCount && !typeExistsInArray(type, array, count))
            array[count++] = type;
    };
    for (const auto& entry : *map) {
        const _tagTTransActionDescriptor& d = entry.second;
        if (d.properties & 1)
            append(triggers, triggerCount, d.type);
        if (d.properties & 2)
            append(actions, actionCount, d.type);
    }
}

TTransType getTransActionTypeFromMagic(const BString& text)
{
    const BString tag = tagOf(text);
    if (const Registry* map = registry()) {
        const auto found = map->find(tag);
        if (found != map->end())
            return found->second.type;
    }
    static const struct {
        const char* tag;
        TTransType type;
    } Known[] = {
        {"EnDi", ttSpecial}, {"None", ttNone},    {"Pres", ttPresetChange}, {"MID1", ttMidi},
        {"Tim0", ttTimer},   {"KAM1", ttKeystroke}, {"KAM2", ttKeystroke}, {"KSQ1", ttKeystroke},
        {"Key ", ttKeystroke}, {"TAB:", ttTablet}, {"Img1", ttImage},      {"ExF1", ttExecute},
        {"Mse1", ttMouse},   {"SMsg", ttWMMessage}, {"Scrn", ttScreen},
    };
    for (const auto& row : Known) {
        if (std::strcmp(tag.c_str(), row.tag) == 0)
            return row.type;
    }
    return ttUnknown;
}

BString EncodeString(const BString& s)
{
    static const char Hex[] = "0123456789ABCDEF";
    const int length = s.length();
    const int n = length > EncodedMax ? EncodedMax : length;
    BString result;
    result.setCapacity(4 + n);
    for (int shift = 12; shift >= 0; shift -= 4)
        result += Hex[(n >> shift) & 15];
    result.append(s.c_str(), n);
    return result;
}

int DecodeString(const BString& s, int pos, BString& out)
{
    const int length = s.length();
    // A position before the start or past the end is malformed input like any other: it
    // must not make the reader look outside the text.
    if (pos < 1 || pos > length || length - (pos - 1) < 4)
        throw Exception(SWrongFormat);
    const char* p = s.c_str() + (pos - 1);
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = HexToInt(p[i]);
        if (d < 0)
            throw Exception(SWrongFormat);
        n = n * 16 + d;
    }
    if (length - (pos - 1) - 4 < n)
        throw Exception(SWrongFormat);
    out = BString(p + 4, n, -1);
    return n + 4;
}

void BeginMidiAssembly(const TTransAction* trigger)
{
    g_midiAssemblies.fetch_add(1, std::memory_order_relaxed);
    for (auto& slot : g_midiAssemblers) {
        const TTransAction* empty = nullptr;
        if (slot.load(std::memory_order_relaxed) == nullptr &&
            slot.compare_exchange_strong(empty, trigger, std::memory_order_relaxed))
            return;
    }
    g_midiAssemblersUnkept.fetch_add(1, std::memory_order_relaxed);
}

void EndMidiAssembly(const TTransAction* trigger)
{
    g_midiAssemblies.fetch_sub(1, std::memory_order_relaxed);
    for (auto& slot : g_midiAssemblers) {
        const TTransAction* held = trigger;
        if (slot.load(std::memory_order_relaxed) == trigger &&
            slot.compare_exchange_strong(held, nullptr, std::memory_order_relaxed))
            return;
    }
    g_midiAssemblersUnkept.fetch_sub(1, std::memory_order_relaxed);
}

int GetMidiAssemblyCount()
{
    return g_midiAssemblies.load(std::memory_order_relaxed);
}

int GetMidiAssemblers(const TTransAction** out, int max)
{
    if (g_midiAssemblersUnkept.load(std::memory_order_relaxed) > 0)
        return -1;
    int count = 0;
    for (const auto& slot : g_midiAssemblers) {
        const TTransAction* trigger = slot.load(std::memory_order_relaxed);
        if (trigger == nullptr)
            continue;
        if (count == max)
            return -1;
        out[count++] = trigger;
    }
    return count;
}

} // namespace Tr
