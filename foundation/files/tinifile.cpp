#include "foundation/files/tinifile.h"

#include "foundation/text/exception.h"
#include "foundation/files/fileutils.h"
#include "foundation/files/safefilewriter.h"
#include "foundation/text/strfuncs.h"

#include <cstring>

namespace Tr {

namespace {

// The list handed out for a missing section. Lookups on an empty list never change it,
// so threads may share it.
TStringList* emptySection() {
    // Never destroyed: readers at exit still find it.
    static TStringList* const empty = new TStringList;
    return empty;
}

bool isHeader(const BString& line) {
    const int len = line.length();
    return len >= 4 && line[0] == '[' && line[len - 1] == ']';
}

// The folder part of a file name: the text before its last "/", "/" when that is the
// first byte, empty without one.
BString folderOf(const BString& fileName) {
    const char* text = fileName.c_str();
    const char* slash = std::strrchr(text, '/');
    if (slash == nullptr)
        return BString();
    if (slash == text)
        return BString("/");
    return BString(text, static_cast<int>(slash - text));
}

}  // namespace

TIniFile::TIniFile() = default;

TIniFile::TIniFile(const BString& fileName) : fileName_(fileName) {}

// The section index points into the other file's map: the copy builds its own.
TIniFile::TIniFile(const TIniFile& other)
    : fileName_(other.fileName_), sections_(other.sections_) {}

TIniFile& TIniFile::operator=(const TIniFile& other) {
    if (this != &other) {
        fileName_ = other.fileName_;
        sections_ = other.sections_;
        sectionIndex_.clear();
        sectionIndexBuilt_ = false;
    }
    return *this;
}

TIniFile::~TIniFile() = default;

int TIniFile::ReadFromFileNoException() {
    TStringList lines;
    if (lines.LoadFromFile(fileName_) == 0) {
        sections_.clear();
        sectionIndex_.clear();
        sectionIndexBuilt_ = false;
        return 0;
    }
    ParseStrings(lines);
    return 1;
}

void TIniFile::ParseStrings(const TStringList& lines) {
    sections_.clear();
    sectionIndex_.clear();
    sectionIndexBuilt_ = false;
    TStringList* current = nullptr;
    BString pendingName;
    bool pending = false;
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
        const BString& line = lines.GetString(i);
        if (isHeader(line)) {
            // The section is made by its first line, so a header with nothing under it
            // makes none.
            pendingName = BString(line.c_str() + 1, line.length() - 2);
            pending = true;
            current = nullptr;
            continue;
        }
        if (pending) {
            current = &makeSection(pendingName);
            pending = false;
        }
        if (current != nullptr)
            current->Add(line);
    }
}

int TIniFile::WriteToFile() const {
    const BString folder = folderOf(fileName_);
    if (!folder.isEmpty())
        ForceDirectories(folder);  // a failure shows when the file cannot be made

    SafeFileWriter writer;
    if (!writer.open(fileName_))
        return 0;
    for (const auto& [name, lines] : sections_) {
        if (!writer.write("[", 1) || !writer.write(name) || !writer.write("]\n", 2))
            return 0;
        const int count = lines.Count();
        for (int i = 0; i < count; ++i) {
            const BString& line = lines.GetString(i);
            if (line.isEmpty())
                continue;
            if (!writer.write(line) || !writer.write("\n", 1))
                return 0;
        }
        if (!writer.write("\n", 1))
            return 0;
    }
    return writer.commit() ? 1 : 0;
}

TStringList* TIniFile::findSection(const BString& section) const {
    if (section.isEmpty()) {
        const auto it = sections_.find(section);
        return it != sections_.end() ? &it->second : nullptr;
    }
    if (!sectionIndexBuilt_) {
        sectionIndex_.clear();
        for (auto& [name, lines] : sections_) {
            if (!name.isEmpty())
                sectionIndex_.get(name) = &lines;
        }
        sectionIndexBuilt_ = true;
    }
    TStringList* const* lines = sectionIndex_.find(section);
    return lines != nullptr ? *lines : nullptr;
}

TStringList& TIniFile::makeSection(const BString& section) {
    if (TStringList* lines = findSection(section))
        return *lines;
    TStringList& lines = sections_[section];
    if (!section.isEmpty())
        sectionIndex_.get(section) = &lines;
    return lines;
}

TStringList* TIniFile::GetSection(const BString& section, bool* found) const {
    TStringList* lines = findSection(section);
    if (found != nullptr)
        *found = lines != nullptr;
    return lines != nullptr ? lines : emptySection();
}

int TIniFile::SectionExists(const BString& section) const {
    return findSection(section) != nullptr ? 1 : 0;
}

int TIniFile::ReadSectionEntries(const BString& section, TStringList& list) const {
    list.Clear();
    const TStringList* lines = findSection(section);
    if (lines == nullptr)
        return 0;
    list.Add(*lines);
    return 1;
}

int TIniFile::ReadSectionKeys(const BString& section, TStringList& list) const {
    if (ReadSectionEntries(section, list) == 0)
        return 0;
    const int count = list.Count();
    for (int i = 0; i < count; ++i)
        list.SetString(i, list.GetKey(i));
    return 1;
}

void TIniFile::GetStrings(TStringList& list, const BString& except) const {
    for (const auto& [name, lines] : sections_) {
        if (!except.isEmpty() && name.equalsIgnoreCase(except))
            continue;
        list.Add(BString("[") + name + "]");
        list.Add(lines);
    }
}

void TIniFile::GetStrings(TStringList& list) const {
    GetStrings(list, BString());
}

BString TIniFile::ReadString(const BString& section, const BString& key,
                             const BString& defaultValue) const {
    const TStringList* lines = findSection(section);
    const BString* value = lines != nullptr ? lines->findValue(key) : nullptr;
    return value != nullptr ? *value : defaultValue;
}

int TIniFile::ReadBool(const BString& section, const BString& key, int defaultValue) const {
    const BString value = ReadString(section, key, BString());
    if (value.isEmpty())
        return defaultValue;
    return std::strchr("1TtyY", value[0]) != nullptr ? 1 : 0;
}

int TIniFile::ReadInteger(const BString& section, const BString& key, int defaultValue) const {
    const BString value = ReadString(section, key, BString());
    if (value.isEmpty())
        return defaultValue;
    // atoi's reading, without its undefined behaviour on overflow.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value.c_str());
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    unsigned int number = 0;
    while (*p >= '0' && *p <= '9')
        number = number * 10u + static_cast<unsigned int>(*p++ - '0');
    return static_cast<int>(negative ? 0u - number : number);
}

int TIniFile::ValueExists(const BString& section, const BString& key) const {
    const TStringList* lines = findSection(section);
    return lines != nullptr && lines->KeyExists(key) != 0 ? 1 : 0;
}

void TIniFile::WriteString(const BString& section, const BString& key, const BString& value) {
    makeSection(section).SetValue(key, value);
}

void TIniFile::WriteBool(const BString& section, const BString& key, int value) {
    WriteString(section, key, BString(value != 0 ? "1" : "0"));
}

void TIniFile::WriteInteger(const BString& section, const BString& key, int value) {
    WriteString(section, key, BString::fromInt(value));
}

int TIniFile::DeleteKey(const BString& section, const BString& key) {
    TStringList* lines = findSection(section);
    return lines != nullptr ? lines->DeleteKey(key) : 0;
}

int TIniFile::EraseSection(const BString& section) {
    if (findSection(section) == nullptr)
        return 0;
    if (!section.isEmpty())
        sectionIndex_.erase(sectionIndex_.find(section));
    sections_.erase(section);
    return 1;
}

TMemIniFile::TMemIniFile() = default;

TMemIniFile::TMemIniFile(const BString& fileName) : TIniFile(fileName) {}

TMemIniFile::~TMemIniFile() = default;

BString EncodeStringForIniFile(const BString& text) {
    static const char digits[] = "0123456789ABCDEF";
    const int length = text.length() < 65535 ? text.length() : 65535;
    char prefix[5] = {digits[(length >> 12) & 15], digits[(length >> 8) & 15],
                      digits[(length >> 4) & 15], digits[length & 15], 0};
    BString result(prefix, 4, length + 4);
    result.append(text.c_str(), length);
    return result;
}

int DecodeStringFromIniFile(const BString& text, int pos, BString& out) {
    const int len = text.length();
    if (pos < 0 || pos > len - 4)
        throw Exception("illegal ini format");
    int length = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexToInt(text[pos + i]);
        if (digit < 0)
            throw Exception("illegal ini format");
        length = length * 16 + digit;
    }
    if (length > len - pos - 4)
        throw Exception("illegal ini format");
    out = BString(text.c_str() + pos + 4, length);
    return length + 4;
}

}  // namespace Tr
