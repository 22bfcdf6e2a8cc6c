#include "midi/tmidialiaslist.h"

#include <algorithm>
#include <string>

#include "foundation/files/tinifile.h"
#include "foundation/text/strfuncs.h"
#include "midi/tmidialiasmanager.h"

namespace Tr {

const char* const MidiAliasMagic = "MIDA";

namespace {

constexpr int kHeaderLength = 8;  // "MIDA" and the four count digits
constexpr int kMaxNames = 0xFFFF; // what four hexadecimal digits can count

// The count field: hexadecimal digits of either case; an empty field is 0, any other byte -1.
int readCount(const BString& text, int pos, int end)
{
    int n = 0;
    for (int i = pos; i < std::min(pos + 4, end); ++i) {
        const int digit = HexToInt(text[i]);
        if (digit < 0)
            return -1;
        n = n * 16 + digit;
    }
    return n;
}

} // namespace

TMidiAliasList::TMidiAliasList() = default;
TMidiAliasList::~TMidiAliasList() = default;

void TMidiAliasList::Add(TMidiAlias* alias)
{
    if (alias == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        if (items[i] == alias)
            return;
    add(alias);
}

void TMidiAliasList::Add(const TMidiAliasList* other)
{
    if (other == nullptr || other == this)
        return;
    const int wanted = count + other->count;
    if (wanted > capacity)
        setCapacity(wanted, 1);
    for (int i = 0; i < other->count; ++i)
        Add(other->items[i]);
}

void TMidiAliasList::AssignFrom(const TMidiAliasList* other)
{
    if (other == this)
        return;
    clear();
    Add(other);
}

TMidiAlias* TMidiAliasList::GetAliasByName(const BString& name) const
{
    for (int i = 0; i < count; ++i)
        if (items[i]->name == name)
            return items[i];
    return nullptr;
}

TMidiAlias* TMidiAliasList::GetAliasByNameAndType(const BString& name, TAliasType type) const
{
    for (int i = 0; i < count; ++i)
        if (items[i]->SameAs(name, type))
            return items[i];
    return nullptr;
}

int TMidiAliasList::Exists(const BString& name, TAliasType type) const
{
    return GetAliasByNameAndType(name, type) != nullptr ? 1 : 0;
}

int TMidiAliasList::GetCountOfType(TAliasType type) const
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (items[i]->type.load() == type)
            ++n;
    return n;
}

int TMidiAliasList::ContainsMidiManagerDevIndex(int devIndex) const
{
    for (int i = 0; i < count; ++i)
        if (items[i]->devIndex.load() == devIndex)
            return 1;
    return 0;
}

int TMidiAliasList::ContainsMidiManagerDevType(unsigned int devType) const
{
    for (int i = 0; i < count; ++i)
        if (items[i]->devType.load() == devType)
            return 1;
    return 0;
}

BString TMidiAliasList::getCommaSeparatedString() const
{
    BString result;
    result.eraseWithNewCapacity(30 * count);
    for (int i = 0; i < count; ++i) {
        const TMidiAlias* alias = items[i];
        if (alias->type.load() == atNone)
            continue;
        if (!result.isEmpty())
            result += ", ";
        // Legal names hold no double quote, so quoting needs no escapes.
        if (alias->name.contains(',')) {
            result += '"';
            result += alias->name;
            result += '"';
        } else {
            result += alias->name;
        }
    }
    return result;
}

BString TMidiAliasList::ExportToString(TAliasType type) const
{
    const int n = std::min(GetCountOfType(type), kMaxNames);
    // Built in a std::string: every append to a BString measures the growing text again.
    std::string result(MidiAliasMagic);
    result += BString::toHex(static_cast<unsigned int>(n), 4).c_str();
    // The count field cannot announce more than 65535 names; writing further names would
    // leave bytes that a reader takes for the text after the block.
    int written = 0;
    for (int i = 0; i < count && written < n; ++i) {
        if (items[i]->type.load() != type)
            continue;
        const BString encoded = EncodeStringForIniFile(items[i]->name);
        result.append(encoded.c_str(), static_cast<size_t>(encoded.length()));
        ++written;
    }
    return BString(result.c_str(), static_cast<int>(result.size()));
}

int TMidiAliasList::ImportFromString(const BString& text, int position, TAliasType type)
{
    const int length = text.length();
    clear();
    // A position outside the text has no block; reading there would leave the buffer.
    if (position < 0 || position > length)
        return 0;
    const int left = length - position;
    if (left < 4 || !text.startsWithAtOffset(BString(MidiAliasMagic), position))
        return 0;
    const int n = readCount(text, position + 4, length);
    if (n <= 0 || left <= kHeaderLength) {
        setCapacity(0, 0);
        return kHeaderLength;
    }
    // Every name takes at least its four length digits, so a short text cannot make a
    // large announced count allocate more than the names it can hold.
    setCapacity(std::min(n, (left - kHeaderLength) / 4 + 1), 0);

    TMidiAliasManager* manager = TMidiAliasManager::instance();
    int consumed = kHeaderLength;
    for (int read = 0; read < n && consumed < left; ++read) {
        BString name;
        consumed += DecodeStringFromIniFile(text, position + consumed, name);
        Add(manager->GetAliasByName(name, type, 1));
    }
    return consumed;
}

} // namespace Tr
