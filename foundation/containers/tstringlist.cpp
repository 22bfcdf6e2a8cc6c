#include "foundation/containers/tstringlist.h"

#include "foundation/files/fileutils.h"
#include "foundation/files/safefilewriter.h"
#include "foundation/text/bstringbuilder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace Tr {

namespace {

// The object pointer of a slot that DeleteKey took out and closeHoles has not closed yet.
// No caller can hold its address, so no real line carries it.
char holeMark;
void* const kHole = &holeMark;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads a double-quoted text starting at the quote at p[0]. Returns the index behind the
// closing quote, or -1 for a text without closing quote or ending right after a
// backslash. The escapes are the INI reader's own; they differ from BString::unescape.
int readQuoted(const char* p, int len, BString& out) {
    // Built in a local buffer that grows by doubling: a BString grows to exactly the size
    // needed, so appending byte by byte would copy a long value at every escape.
    std::string text;
    int i = 1;
    while (i < len && p[i] != '"') {
        if (p[i] != '\\') {
            text += p[i];
            ++i;
            continue;
        }
        if (i + 1 >= len)
            return -1;
        char c = p[i + 1];
        switch (c) {
            case 'a':
                c = 7;
                break;
            case 'b':
                c = 8;
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            default:
                break;
        }
        text += c;
        i += 2;
    }
    if (i >= len)
        return -1;
    out = BString(text.data(), static_cast<int>(text.size()));
    return i + 1;
}

// Splits one line into name and value. False for blank lines, comments and lines that
// give no name. The whole line is read, however long.
bool parseNameValue(const BString& line, BString& name, BString& value) {
    const char* p = line.c_str();
    const int len = line.length();
    int i = 0;
    while (i < len && isBlank(p[i]))
        ++i;
    if (i >= len || p[i] == ';')
        return false;

    int afterName = 0;  // index of the "=" that ends the name part
    if (p[i] == '"') {
        const int end = readQuoted(p + i, len - i, name);
        if (end < 0)
            return false;
        const char* eq = static_cast<const char*>(
            std::memchr(p + i + end, '=', static_cast<size_t>(len - i - end)));
        if (eq == nullptr)
            return false;
        afterName = static_cast<int>(eq - p);
    } else {
        const char* eq =
            static_cast<const char*>(std::memchr(p + i, '=', static_cast<size_t>(len - i)));
        if (eq == nullptr)
            return false;
        afterName = static_cast<int>(eq - p);
        int nameEnd = afterName;
        while (nameEnd > i && isBlank(p[nameEnd - 1]))
            --nameEnd;
        name = BString(p + i, nameEnd - i);
    }
    if (name.isEmpty())
        return false;

    int v = afterName + 1;
    while (v < len && isBlank(p[v]))
        ++v;
    if (v < len && p[v] == '"')
        return readQuoted(p + v, len - v, value) >= 0;
    value = BString(p + v, len - v);
    return true;
}

bool needsQuotes(const BString& text, bool isName) {
    const int len = text.length();
    if (len == 0)
        return false;
    const char first = text[0];
    if (isBlank(first) || first == '"')
        return true;
    if (isName && (first == ';' || first == '[' || isBlank(text[len - 1])))
        return true;
    const char* p = text.c_str();
    for (int i = 0; i < len; ++i) {
        if (p[i] == '\n' || p[i] == '\r' || (isName && p[i] == '='))
            return true;
    }
    return false;
}

// The form of a name or value that the reader gives back unchanged.
BString quoteIfNeeded(const BString& text, bool isName) {
    if (!needsQuotes(text, isName))
        return text;
    const char* p = text.c_str();
    const int len = text.length();
    // A local buffer, so that the cost stays linear in the length of the text.
    std::string out;
    out.reserve(2 * static_cast<size_t>(len) + 2);
    out += '"';
    for (int i = 0; i < len; ++i) {
        switch (p[i]) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += p[i];
                break;
        }
    }
    out += '"';
    return BString(out.data(), static_cast<int>(out.size()));
}

const BString& emptyText() {
    // Never destroyed: lookups from static destructors still get a valid text.
    static const BString* const empty = new BString;
    return *empty;
}

}  // namespace

TStringList::TStringList() : lineEnd_("\n") {}

TStringList::TStringList(const BString& text) : lineEnd_("\n") {
    SetText(text);
}

TStringList::TStringList(const TStringList& other)
    : lines_(other.lines_),
      holes_(other.holes_),
      values_(other.values_),
      indexBuilt_(other.indexBuilt_),
      lineEnd_(other.lineEnd_) {}

TStringList::~TStringList() = default;

TStringList& TStringList::operator=(const TStringList& other) {
    Assign(other);
    return *this;
}

void TStringList::Assign(const TStringList& other) {
    if (this == &other)
        return;
    Clear();
    Add(other);
}

void TStringList::SetString(int index, const BString& text) {
    if (holes_ != 0)
        closeHoles();
    lines_[static_cast<size_t>(index)].text = text;
    invalidate();
}

void TStringList::SetObject(int index, void* object) {
    if (holes_ != 0)
        closeHoles();
    lines_[static_cast<size_t>(index)].object = object;
}

void TStringList::Add(const BString& text, void* object) {
    // Marked slots are closed up once they are half the list, so that a long series of
    // edits without a read does not let the list grow without end.
    TStringListElement line{text, object};  // the text may be one of this list's lines
    if (holes_ != 0 && static_cast<size_t>(holes_) * 2 > lines_.size())
        closeHoles();
    lines_.push_back(std::move(line));
    noteAppendedLine(lines_.back().text);
}

void TStringList::Add(const TStringList& other) {
    if (other.holes_ != 0)
        other.closeHoles();
    const size_t count = other.lines_.size();
    if (count == 0)
        return;
    if (holes_ != 0)
        closeHoles();
    lines_.reserve(lines_.size() + count);
    // Indexed, so that adding a list to itself copies its old lines once.
    for (size_t i = 0; i < count; ++i)
        Add(other.lines_[i].text, other.lines_[i].object);
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    if (holes_ != 0)
        closeHoles();
    lines_.erase(lines_.begin() + index);
    invalidate();
}

void TStringList::Clear() {
    lines_.clear();
    holes_ = 0;
    values_.clear();
    invalidate();
}

void TStringList::closeHoles() const {
    // Where each kept slot goes, for the index's first-line slots.
    std::vector<int> to;
    if (indexBuilt_)
        to.resize(lines_.size());
    size_t kept = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].object == kHole)
            continue;
        if (indexBuilt_)
            to[i] = static_cast<int>(kept);
        if (kept != i)
            lines_[kept] = std::move(lines_[i]);
        ++kept;
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(kept), lines_.end());
    holes_ = 0;
    if (indexBuilt_) {
        values_.forEach([&](const BString&, ValueEntry& entry) {
            entry.first = to[static_cast<size_t>(entry.first)];
        });
    }
}

void TStringList::SetCapacity(int n) {
    if (n > 0 && static_cast<size_t>(n) > lines_.capacity())
        lines_.reserve(static_cast<size_t>(n));
}

void TStringList::SetText(const char* text, int len) {
    Clear();
    if (text == nullptr || len == 0 || text[0] == 0)
        return;
    int i = 0;
    int start = 0;
    auto inText = [&](int at) { return (len < 0 || at < len) && text[at] != 0; };
    while (inText(i)) {
        const char c = text[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        lines_.push_back(TStringListElement{BString(text + start, i - start), nullptr});
        ++i;
        if (c == '\r' && inText(i) && text[i] == '\n')
            ++i;
        start = i;
    }
    if (i > start)
        lines_.push_back(TStringListElement{BString(text + start, i - start), nullptr});
}

void TStringList::SetText(const BString& text) {
    SetText(text.c_str(), text.length());
}

BString TStringList::GetText() const {
    if (holes_ != 0)
        closeHoles();
    const int total = GetTextLen(lineEnd_.length());
    if (total == 0)
        return BString();
    BStringBuilder out(total);
    for (const TStringListElement& line : lines_) {
        out.put(line.text);
        out.put(lineEnd_);
    }
    return out.finish();
}

int TStringList::GetTextLen(int extra) const {
    if (holes_ != 0)
        closeHoles();
    int total = 0;
    for (const TStringListElement& line : lines_)
        total += line.text.length() + extra;
    return total;
}

int TStringList::LoadFromFile(const BString& fileName) {
    int size = 0;
    void* block = getMemoryMappedFile(fileName, size, nullptr);
    if (block == nullptr)
        return 0;
    const char* text = static_cast<const char*>(block);
    // Editors that add a UTF-8 byte-order mark would otherwise cost the first line.
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        size -= 3;
    }
    if (size > 0)
        SetText(text, size);
    else
        Clear();
    freeMemoryMappedFile(block);
    return 1;
}

int TStringList::SaveToFile(const BString& fileName) const {
    if (holes_ != 0)
        closeHoles();
    SafeFileWriter writer;
    if (!writer.open(fileName))
        return 0;
    for (const TStringListElement& line : lines_) {
        if (!writer.write(line.text) || !writer.write(lineEnd_))
            return 0;
    }
    return writer.commit() ? 1 : 0;
}

int TStringList::IndexOf(const BString& text) const {
    if (holes_ != 0)
        closeHoles();
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].text.equals(text))
            return static_cast<int>(i);
    }
    return -1;
}

int TStringList::IndexOfIgnoreCase(const BString& text) const {
    if (holes_ != 0)
        closeHoles();
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].text.equalsIgnoreCase(text))
            return static_cast<int>(i);
    }
    return -1;
}

int TStringList::AddIfNotExists(const BString& text, int ignoreCase) {
    if ((ignoreCase != 0 ? IndexOfIgnoreCase(text) : IndexOf(text)) >= 0)
        return 0;
    Add(text);
    return 1;
}

void TStringList::Sort() {
    if (holes_ != 0)
        closeHoles();
    std::sort(
        lines_.begin(), lines_.end(),
        [](const TStringListElement& a, const TStringListElement& b) { return a.text < b.text; });
    invalidate();
}

void TStringList::buildIndex() const {
    values_.clear();
    BString name;
    BString value;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].object == kHole || !parseNameValue(lines_[i].text, name, value))
            continue;
        ValueEntry& entry = values_.get(name);
        entry.value = std::move(value);
        if (entry.lines++ == 0)
            entry.first = static_cast<int>(i);
    }
    indexBuilt_ = true;
}

// Keeps a built index valid across an append, so that filling a section line by line
// (or key by key through SetValue) does not rebuild the index every time.
void TStringList::noteAppendedLine(const BString& line) {
    if (!indexBuilt_)
        return;
    BString name;
    BString value;
    if (!parseNameValue(line, name, value))
        return;
    ValueEntry& entry = values_.get(name);
    entry.value = std::move(value);
    if (entry.lines++ == 0)
        entry.first = static_cast<int>(lines_.size() - 1);
}

int TStringList::findNameFrom(size_t from, const BString& name) const {
    BString lineName;
    BString value;
    for (size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].object != kHole && parseNameValue(lines_[i].text, lineName, value) &&
            lineName.equals(name))
            return static_cast<int>(i);
    }
    return -1;
}

const BString* TStringList::findValue(const BString& name) const {
    if (Count() == 0)
        return nullptr;
    if (!indexBuilt_)
        buildIndex();
    const ValueEntry* entry = values_.find(name);
    return entry != nullptr ? &entry->value : nullptr;
}

int TStringList::ParseValues(const BString* name) {
    if (holes_ != 0)
        closeHoles();
    buildIndex();
    if (name == nullptr)
        return -1;
    const ValueEntry* entry = values_.find(*name);
    return entry != nullptr ? entry->first : -1;
}

int TStringList::ParseValues() {
    return ParseValues(nullptr);
}

int TStringList::KeyExists(const BString& name) const {
    return findValue(name) != nullptr ? 1 : 0;
}

const BString& TStringList::GetValue(const BString& name) const {
    const BString* value = findValue(name);
    return value != nullptr ? *value : emptyText();
}

BString TStringList::GetKey(int index) const {
    const BString& line = GetString(index);
    const char* p = line.c_str();
    const char* eq = std::strchr(p, '=');
    if (eq == nullptr)
        return line.trim();
    return BString(p, static_cast<int>(eq - p)).trim();
}

int TStringList::DeleteKey(const BString& name) {
    if (Count() == 0)
        return 0;
    if (!indexBuilt_)
        buildIndex();
    ValueEntry* const entry = values_.find(name);
    if (entry == nullptr)
        return 0;
    // The line is only marked here, so that removing it costs no shift of the lines after
    // it; the next positional operation closes the gap.
    const size_t slot = static_cast<size_t>(entry->first);
    lines_[slot].text = BString();
    lines_[slot].object = kHole;
    ++holes_;
    // The first of the name's lines is gone: the value still comes from its last one,
    // unless this was the only one.
    if (--entry->lines == 0)
        values_.erase(entry);
    else
        entry->first = findNameFrom(slot + 1, name);
    return 1;
}

void TStringList::SetValue(const BString& name, const BString& value) {
    DeleteKey(name);
    const BString quotedName = quoteIfNeeded(name, true);
    const BString quotedValue = quoteIfNeeded(value, false);
    const int nameLength = quotedName.length();
    BString line(quotedName, BString::kAll, nameLength + 1 + quotedValue.length());
    line += '=';
    line += quotedValue;
    Add(line);
}

void TStringList::ParseCommandLine(const BString& commandLine) {
    Clear();
    SetCapacity(20);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine.c_str());
    bool quoting = false;
    // Gathered in a local buffer that grows by doubling: a text grows to exactly the size
    // needed, so appending byte by byte would copy a long argument at every byte.
    std::string argument;
    for (; *p != 0; ++p) {
        if (*p == '"') {
            quoting = !quoting;
        } else if (*p > 32 || quoting) {
            argument += static_cast<char>(*p);
        } else if (!argument.empty()) {
            Add(BString(argument.data(), static_cast<int>(argument.size())));
            argument.clear();
        }
    }
    if (!argument.empty())
        Add(BString(argument.data(), static_cast<int>(argument.size())));
}

}  // namespace Tr
