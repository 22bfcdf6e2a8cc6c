#pragma once

// The system's list of text lines. Each line may carry an object pointer that the list
// neither owns nor deletes. Lines of the form name=value can be looked up by name
// through an index of names that is built on the first lookup after a change. The list
// is the line store of every INI section, the argument list of the command line and the
// source text of rules.
//
// Name=value lines: leading spaces and tabs are skipped; ";" starts a comment; a name
// may be written in double quotes (with the escapes \a \b \n \r \t, any other byte after
// a backslash standing for itself), else it runs to the first "=" without its trailing
// blanks; the value starts after the "=" and its leading blanks, and is either quoted
// like a name or the whole rest of the line. When a name occurs on several lines the
// last one gives the value, while `DeleteKey` removes the first.
//
// `DeleteKey` and `SetValue` only mark the line they take out; the marked lines are closed
// up by the next operation that counts lines by position (reading line i included), so a
// series of edits costs one pass over the list, not one per edit.
//
// Threads: no lock. The lookups (`KeyExists`, `GetValue`) build the name index, and reading
// a line after such edits closes up the marked lines, although both are const, so a list
// shared between threads needs its owner's lock even for reading. An empty list is never
// changed by a lookup.

#include "foundation/containers/bstringhashmap.h"
#include "foundation/text/bstring.h"

#include <cstddef>
#include <vector>

namespace Tr {

struct TStringListElement {
    BString text;
    void* object = nullptr;
};

class TStringList {
public:
    TStringList();
    // Line end "\n", then SetText(text).
    explicit TStringList(const BString& text);
    // Lines with their object pointers, and the line end.
    TStringList(const TStringList& other);
    virtual ~TStringList();

    // Removes all lines, then adds the other's lines; the line end stays.
    TStringList& operator=(const TStringList& other);
    void Assign(const TStringList& other);

    // Line access --------------------------------------------------------------------------

    int Count() const { return static_cast<int>(lines_.size()) - holes_; }
    // The text and the object of line index (0 .. Count() - 1; not tested).
    const BString& GetString(int index) const {
        if (holes_ != 0)
            closeHoles();
        return lines_[static_cast<std::size_t>(index)].text;
    }
    void* GetObject(int index) const {
        if (holes_ != 0)
            closeHoles();
        return lines_[static_cast<std::size_t>(index)].object;
    }
    void SetString(int index, const BString& text);
    void SetObject(int index, void* object);

    // Appends a line with an optional object pointer.
    void Add(const BString& text, void* object = nullptr);
    // Appends all lines of the other list with their object pointers.
    void Add(const TStringList& other);
    // Removes line index (later lines move up); nothing for an index outside the list.
    void Delete(int index);
    // Removes all lines.
    void Clear();

    // Reserves room for n lines when fewer are held; never shrinks.
    void SetCapacity(int n);
    int GetCapacity() const { return static_cast<int>(lines_.capacity()); }

    // Text ---------------------------------------------------------------------------------

    // Replaces all lines by the lines of the text. Lines end at LF, CR or CR LF; a final
    // line break gives no empty last line. The counted form reads at most len bytes
    // (negative: no limit) and stops at a byte 0.
    void SetText(const char* text, int len);
    void SetText(const BString& text);

    // Every line followed by the line end, also after the last line.
    BString GetText() const;
    // The sum over all lines of (line length + extra).
    int GetTextLen(int extra) const;

    const BString& GetLineEnd() const { return lineEnd_; }
    void SetLineEnd(const BString& lineEnd) { lineEnd_ = lineEnd; }

    // Replaces the lines by the file's lines; a UTF-8 byte-order mark at its start is
    // skipped. 1 on success; 0 when the file cannot be read, the list then unchanged.
    int LoadFromFile(const BString& fileName);
    // Writes every line followed by the line end. The old file is replaced only once the
    // new one is complete; 0 when anything failed, the old file then unchanged.
    int SaveToFile(const BString& fileName) const;

    // Search and order ---------------------------------------------------------------------

    // Index of the first line equal to the text (exactly, or ignoring ASCII case); -1.
    int IndexOf(const BString& text) const;
    int IndexOfIgnoreCase(const BString& text) const;
    // 0 when such a line exists, else appends the text (object null) and returns 1.
    int AddIfNotExists(const BString& text, int ignoreCase);
    // Ascending byte order; each object travels with its line; not stable.
    void Sort();

    // Name=value lines ---------------------------------------------------------------------

    // Rebuilds the name index; returns the index of the first line whose name equals
    // *name exactly, -1 when none or name is null.
    int ParseValues(const BString* name);
    int ParseValues();
    // Whether a line has the name.
    int KeyExists(const BString& name) const;
    // The value of the last line with the name; the empty text when there is none. The
    // reference is valid until the next change of the list.
    const BString& GetValue(const BString& name) const;
    // The text of line index up to its first "=" (all of it without one), trimmed of bytes
    // of code 32 or below.
    BString GetKey(int index) const;
    // Removes the first line with the name; 1 when there was one, else 0.
    int DeleteKey(const BString& name);
    // Removes the first line with the name and appends name=value at the end. A name or
    // value that would not read back unchanged (leading blank or quote, a line break,
    // and for names also "=", a leading ";" or "[" and trailing blanks) is written in
    // double quotes with its backslashes, quotes and line breaks escaped.
    void SetValue(const BString& name, const BString& value);

    // Replaces the lines by the arguments of a command line: bytes of code 32 or below
    // separate arguments outside double quotes; the quotes themselves vanish; no escapes.
    void ParseCommandLine(const BString& commandLine);

private:
    friend class TIniFile;  // reads a value with one lookup

    struct ValueEntry {
        BString value;
        int lines = 0;  // how many lines carry the name
        int first = 0;  // the slot in lines_ of the first of them
    };

    void invalidate() { indexBuilt_ = false; }
    void buildIndex() const;
    void noteAppendedLine(const BString& line);
    // The value of the last line with the name, null when none (builds the index first).
    const BString* findValue(const BString& name) const;
    // Takes the marked lines out, keeping the order of the others and the index right.
    void closeHoles() const;
    // The first slot at or after `from` whose line has the name; -1 when none.
    int findNameFrom(std::size_t from, const BString& name) const;

    // The lines in order; slots that DeleteKey took out are marked until closeHoles runs.
    // Mutable because const readers close them up.
    mutable std::vector<TStringListElement> lines_;
    mutable int holes_ = 0;  // marked slots in lines_
    // Name -> value of its last line; valid only while indexBuilt_.
    mutable BStringHashMap<ValueEntry> values_;
    mutable bool indexBuilt_ = false;
    BString lineEnd_;
};

}  // namespace Tr
