#pragma once

// The XML reader: turns XML text, given directly or read from a file, into a tree of
// XmlElement. It accepts a lenient subset of XML and never validates: the XML declaration,
// one DOCTYPE declaration, comments and processing instructions are passed over; the five
// predefined entities (in any case) and numeric character references are expanded, every
// other entity is kept as its name. Problems are reported through a short error text and a
// null result, never by an exception of its own.
//
// Text is UTF-8 throughout: a numeric character reference is stored as the UTF-8 form of its
// code point, and one that names no character (0, a surrogate, above U+10FFFF, or a decimal
// reference with a byte that is no digit) gives U+FFFD with "illegal escape sequence".
// Elements may nest at most kMaxDepth deep; deeper input gives a null result with
// "elements nested too deeply", so that neither the reader nor the recursive operations of
// XmlElement on the tree can run out of stack.
//
// A document may be parsed any number of times; each parse starts afresh and the caller
// owns every tree returned. One thread at a time; a parse keeps its state in the document.

#include <string>

#include "foundation/text/bstring.h"

namespace Tr {

class XmlElement;

// The file's bytes as text, up to the first zero byte (SetString's rules apply, so a file
// of one byte gives the empty text). A UTF-8 byte-order mark at the start is skipped. A file
// that cannot be read gives the empty text without an error. Throws Tr::Exception with
// "Unicode currently not supported." for a file that starts with a UTF-16 byte-order mark
// (FE FF or FF FE).
BString readStringFromFile(const BString& fileName);

class XmlDocument {
public:
    // The deepest nesting of elements a parse accepts.
    static constexpr int kMaxDepth = 2000;

    // A document over the given text.
    explicit XmlDocument(const BString& text);
    // A document over the file's content, read at the first parse; the int only selects this
    // constructor.
    XmlDocument(const BString& fileName, int);
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The tree read from the text, owned by the caller, or null; with `onlyReadOuterElement`
    // only the outermost element with its attributes, without children. For a whole-tree
    // parse the file's content becomes the document's text, so a later parse reads it
    // without opening the file again. Null with an empty last error when the text holds no
    // element. Throws the Tr::Exception of readStringFromFile.
    XmlElement* getDocumentElement(bool onlyReadOuterElement);
    // The last error text of the last parse; empty when there was no problem. A non-empty
    // text beside a tree is a problem the parse carried on past.
    const BString& getLastParseError() const { return lastError_; }
    // Records the text and whether the parse in progress discards its result (`carryOn`
    // false) or carries on. The parse's own problems that it carries on past never undo an
    // error that discards the result, nor replace its text.
    void setLastError(const BString& error, bool carryOn);

    // The byte at the read position, which then moves on one; at the end of the text (or
    // outside a parse) 0, and end of input is set.
    char readNextChar();
    // The number of name characters from the read position on (0 outside a parse).
    int findNextTokenLength() const;
    // readStringFromFile of the file name.
    BString getFileContents(const BString& fileName) const;
    // The name unchanged.
    BString getParameterEntity(const BString& name);
    // Records "DTD entities not supported" (carry-on) and gives the name.
    BString expandExternalEntity(const BString& name);
    // "amp", "quot", "apos", "lt" and "gt" (exact case) give their character; "#x..." or
    // "#X..." and "#" with a digit give the UTF-8 form of the code point (U+FFFD, with
    // "illegal escape sequence" carried on, for one that names no character); "#" followed by
    // anything else records "illegal escape sequence", discards the parse result and gives
    // "&"; any other name records "DTD entities not supported" (carry-on) and gives the name.
    BString expandEntity(const BString& entity);

private:
    // The parse steps; they move the read position through the text being parsed.
    void skipHeader();
    void skipNextWhiteSpace();
    XmlElement* readNextElement(bool alsoParseSubElements);
    void readChildElements(XmlElement* parent);
    void readQuotedString(BString& result);
    void readEntity(BString& result);

    // Kept out of the recursion of readNextElement and readChildElements, so that each
    // level of nesting costs little stack.
    __attribute__((noinline)) bool readAttribute(XmlElement* element);
    __attribute__((noinline)) void recordIllegalCharacter(const BString& tagName, char c);
    __attribute__((noinline)) bool readCData(XmlElement* parent);
    __attribute__((noinline)) bool readCharacterData(XmlElement* parent);
    void readQuotedInto(std::string& out);
    void readEntityInto(std::string& out);
    void readMarkupInPlace(XmlElement* parent, const std::string& markup);
    void fillNameCharTable();
    bool isNameChar(char c) const {
        auto const u = static_cast<unsigned char>(c);
        return u < 128 && nameChars_[u];
    }
    int nameRunLength(const char* p) const;
    void recordCarryOn(const BString& problem);
    void recordEndOfContent();

    BString text_;                // the given text, or the file's content after a full parse
    const char* pos_ = nullptr;   // read position; null outside a parse
    bool endOfInput_ = false;     // every loop of a parse ends on it
    bool errorOccurred_ = false;  // the result of the parse is discarded
    bool nameChars_[128] = {};
    int depth_ = 0;  // elements open around the read position
    BString lastError_;
    BString fileName_;
};

}  // namespace Tr
