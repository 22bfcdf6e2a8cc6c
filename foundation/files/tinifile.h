#pragma once

// The container of every INI-style text file of the system: the settings file, the
// project file and "Language.ini". It holds each section as a list of raw lines
// (comments and malformed lines included, in file order), answers typed name=value
// questions about them, and writes the whole file back.
//
// Reading: lines end at LF, CR or CR LF; a byte 0 ends the text; a UTF-8 byte-order mark
// at the start is skipped. A header is a line of at least four bytes that starts with
// "[" and ends with "]"; its name is everything between, nothing trimmed (so "[a]" is a
// raw line). Lines before the first header are dropped; a repeated header continues its
// section; a header with no line under it makes no section.
//
// Writing: sections in ascending byte order of their names, each as its header, its
// non-empty lines and one empty line, every line ending in LF. The file is written to a
// temporary file beside it and renamed over the old one only when every write worked,
// so a failed save leaves the old file as it was.
//
// Section names compare exactly (except in `GetStrings`); keys as in TStringList.
//
// Owned by its user; one thread at a time. Even the const reads build the sections'
// name indexes.

#include "foundation/containers/bstringhashmap.h"
#include "foundation/containers/tstringlist.h"
#include "foundation/text/bstring.h"

#include <map>

namespace Tr {

class TIniFile {
public:
    TIniFile();
    explicit TIniFile(const BString& fileName);
    // The file name and every section's lines.
    TIniFile(const TIniFile& other);
    TIniFile& operator=(const TIniFile& other);
    virtual ~TIniFile();

    const BString& GetFileName() const { return fileName_; }

    // Reading the file and the sections ---------------------------------------------------

    // Replaces all sections by the file's content; 1 on success; 0 when the file cannot
    // be read, all sections then removed. Never throws.
    int ReadFromFileNoException();
    // Replaces all sections by the sections of the given lines.
    void ParseStrings(const TStringList& lines);
    // Creates the file's folder when missing, then writes the file (see above); 1 on
    // success, 0 when anything failed, the old file then unchanged.
    int WriteToFile() const;

    // The section's lines with found set to true; for a missing section found is false
    // and a shared empty list comes back, which callers must only read.
    TStringList* GetSection(const BString& section, bool* found) const;
    int SectionExists(const BString& section) const;
    std::map<BString, TStringList> GetSections() const { return sections_; }

    // The list receives a copy of the section's raw lines; 0 and an empty list when the
    // section does not exist.
    int ReadSectionEntries(const BString& section, TStringList& list) const;
    // As ReadSectionEntries, then every line replaced by its key (TStringList::GetKey):
    // comment lines stay comments and blank lines become empty texts.
    int ReadSectionKeys(const BString& section, TStringList& list) const;
    // Appends "[" + name + "]" and the raw lines of every section whose name is not
    // except (ignoring ASCII case; all sections for an empty except). The list is not
    // emptied first.
    void GetStrings(TStringList& list, const BString& except) const;
    void GetStrings(TStringList& list) const;

    // Typed reading ----------------------------------------------------------------------

    // The key's value, or the default when the section or the key is missing.
    BString ReadString(const BString& section, const BString& key,
                       const BString& defaultValue) const;
    // Empty or missing: the default; else 1 when the first byte is one of "1TtyY", 0 for
    // any other.
    int ReadBool(const BString& section, const BString& key, int defaultValue) const;
    // Empty or missing: the default; else the decimal number at the start of the value
    // (leading blanks, optional sign, digits; 0 without digits; wraps in 32 bits).
    int ReadInteger(const BString& section, const BString& key, int defaultValue) const;
    int ValueExists(const BString& section, const BString& key) const;

    // Changing (nothing reaches the file before WriteToFile) ----------------------------

    // Creates the section when missing, removes the key's first line and appends
    // key=value at the end of the section (quoted where it would not read back unchanged).
    void WriteString(const BString& section, const BString& key, const BString& value);
    // "1" or "0".
    void WriteBool(const BString& section, const BString& key, int value);
    // The decimal text.
    void WriteInteger(const BString& section, const BString& key, int value);
    // Removes the key's first line; 0 when there was none or the section is missing.
    int DeleteKey(const BString& section, const BString& key);
    // Removes the section with all its lines; 1 when it existed.
    int EraseSection(const BString& section);

private:
    // The section's list, or null; builds the name index of the sections first.
    TStringList* findSection(const BString& section) const;
    // The section's list, made (empty) when missing.
    TStringList& makeSection(const BString& section);

    BString fileName_;
    // Mutable because the sections' name indexes are built by const reads.
    mutable std::map<BString, TStringList> sections_;
    // Name -> its list in sections_, for the lookups of every read; valid while
    // sectionIndexBuilt_ and kept up as sections come and go. The empty name is not in it.
    mutable BStringHashMap<TStringList*> sectionIndex_;
    mutable bool sectionIndexBuilt_ = false;
};

// The same container under the name the project uses for its in-memory copy.
class TMemIniFile : public TIniFile {
public:
    TMemIniFile();
    explicit TMemIniFile(const BString& fileName);
    ~TMemIniFile() override;
};

// The text's first 65535 bytes, preceded by their number as four upper-case hexadecimal
// digits: "" gives "0000".
BString EncodeStringForIniFile(const BString& text);

// Reads one such text at the 0-based position pos into out and returns the bytes used
// (length + 4). Throws Tr::Exception "illegal ini format" when fewer than four bytes
// remain, they are not hexadecimal digits, or fewer bytes than they give follow; out is
// then unchanged.
int DecodeStringFromIniFile(const BString& text, int pos, BString& out);

}  // namespace Tr
