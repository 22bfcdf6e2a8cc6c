#include "foundation/xml/xmldocument.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/text/exception.h"
#include "foundation/files/fileutils.h"
#include "foundation/system/osutils.h"
#include "foundation/text/strfuncs.h"
#include "foundation/xml/xmlelement.h"

namespace Tr {

namespace {

constexpr uint32_t kReplacementChar = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Zero, the UTF-16 surrogates and values past the Unicode range name no character.
bool isCharacter(uint32_t cp) {
    return cp != 0 && cp <= kMaxCodePoint && !(cp >= 0xD800 && cp <= 0xDFFF);
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One more digit of a character reference. The value stops growing once it is past the
// Unicode range, so the unsigned accumulation can never wrap around into a valid value.
uint32_t addDigit(uint32_t value, uint32_t base, int digit) {
    return value > kMaxCodePoint ? value : value * base + static_cast<uint32_t>(digit);
}

// ASCII-folded comparison of the bytes at p with a lower-case literal; stops at the first
// difference, so it never passes the text's terminator.
bool startsWithFolded(const char* p, const char* lower, int n) {
    for (int i = 0; i < n; ++i) {
        if (LoCase(p[i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

// Stops at the first difference, so it never passes the text's terminator.
template <size_t N>
bool startsWith(const char* p, const char (&literal)[N]) {
    for (size_t i = 0; i + 1 < N; ++i) {
        if (p[i] != literal[i]) {
            return false;
        }
    }
    return true;
}

struct NamedEntity {
    const char* name;  // lower case, with its ';'
    int length;
    char value;
};
constexpr NamedEntity kNamedEntities[] = {
    {"amp;", 4, '&'}, {"quot;", 5, '"'}, {"apos;", 5, '\''}, {"lt;", 3, '<'}, {"gt;", 3, '>'},
};

struct MappedFileDeleter {
    void operator()(void* block) const { freeMemoryMappedFile(block); }
};

}  // namespace

BString readStringFromFile(const BString& fileName) {
    int size = 0;
    std::unique_ptr<void, MappedFileDeleter> block(getMemoryMappedFile(fileName, size, nullptr));
    if (!block) {
        return BString();
    }
    auto const* bytes = static_cast<const unsigned char*>(block.get());
    if (size >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) ||
                      (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
        throw Exception("Unicode currently not supported.");
    }
    int skip = 0;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        skip = 3;  // a UTF-8 byte-order mark is no part of the text
    }
    BString text;
    // The block has no terminator: SetString reads at most the count.
    SetString(text, reinterpret_cast<const char*>(bytes) + skip, size - skip);
    return text;
}

XmlDocument::XmlDocument(const BString& text) : text_(text) {}

XmlDocument::XmlDocument(const BString& fileName, int) : fileName_(fileName) {}

void XmlDocument::setLastError(const BString& error, bool carryOn) {
    lastError_ = error;
    errorOccurred_ = !carryOn;
}

XmlElement* XmlDocument::getDocumentElement(bool onlyReadOuterElement) {
    BString text = text_;
    if (text.isEmpty() && !fileName_.isEmpty()) {
        text = readStringFromFile(fileName_);
        if (!onlyReadOuterElement) {
            text_ = text;
        }
    }
    pos_ = text.c_str();
    lastError_ = BString();
    endOfInput_ = false;
    errorOccurred_ = false;
    depth_ = 0;
    fillNameCharTable();

    XmlElement* result = nullptr;
    if (text.isEmpty()) {
        setLastError(BString("not enough input"), false);
    } else {
        skipHeader();
        if (pos_ == nullptr) {
            setLastError(BString("incorrect xml header"), false);
        } else {
            result = readNextElement(!onlyReadOuterElement);
            if (errorOccurred_) {
                delete result;
                result = nullptr;
            }
        }
    }
    // The position points into the local copy of the text, which ends here.
    pos_ = nullptr;
    return result;
}

void XmlDocument::fillNameCharTable() {
    for (int c = 0; c < 128; ++c) {
        char const ch = static_cast<char>(c);
        nameChars_[c] = IsLetterOrNumberChar(ch) || ch == '_' || ch == '-' || ch == ':' ||
                        ch == '.';
    }
}

int XmlDocument::nameRunLength(const char* p) const {
    int n = 0;
    while (isNameChar(p[n])) {
        ++n;
    }
    return n;
}

char XmlDocument::readNextChar() {
    if (pos_ == nullptr || *pos_ == 0) {
        endOfInput_ = true;
        return 0;
    }
    return *pos_++;
}

int XmlDocument::findNextTokenLength() const {
    return pos_ == nullptr ? 0 : nameRunLength(pos_);
}

BString XmlDocument::getFileContents(const BString& fileName) const {
    return readStringFromFile(fileName);
}

BString XmlDocument::getParameterEntity(const BString& name) {
    return name;
}

BString XmlDocument::expandExternalEntity(const BString& name) {
    setLastError(BString("DTD entities not supported"), true);
    return name;
}

BString XmlDocument::expandEntity(const BString& entity) {
    for (const NamedEntity& named : kNamedEntities) {
        if (entity.equals(BString(named.name, named.length - 1))) {
            return BString::fromChar(named.value);
        }
    }
    if (entity[0] == '#') {
        bool const hex = entity[1] == 'x' || entity[1] == 'X';
        if (!hex && !IsNumberChar(entity[1])) {
            setLastError(BString("illegal escape sequence"), false);
            return BString("&");
        }
        // The digits up to the first other byte; one that names no character gives U+FFFD.
        uint32_t value = 0;
        for (const char* p = entity.c_str() + (hex ? 2 : 1);; ++p) {
            int const digit = hex ? HexToInt(*p) : StrToInt(*p);
            if (digit < 0) {
                break;
            }
            value = addDigit(value, hex ? 16 : 10, digit);
        }
        if (!isCharacter(value)) {
            setLastError(BString("illegal escape sequence"), true);
            value = kReplacementChar;
        }
        std::string out;
        appendUtf8(out, value);
        return BString(out.c_str());
    }
    return expandExternalEntity(entity);
}

void XmlDocument::skipHeader() {
    if (const char* declaration = std::strstr(pos_, "<?xml")) {
        const char* end = std::strstr(declaration + 5, "?>");
        if (end == nullptr) {
            pos_ = nullptr;
            return;
        }
        pos_ = end + 2;
    }
    skipNextWhiteSpace();
    // The declaration is looked for in the whole rest of the text and its content is not
    // used; only its nesting of angle brackets decides where it ends.
    if (const char* doctype = std::strstr(pos_, "<!DOCTYPE")) {
        const char* p = doctype + 9;
        int depth = 1;
        while (depth > 0) {
            char const c = *p;
            if (c == 0) {
                endOfInput_ = true;
                break;
            }
            ++p;
            if (c == '<') {
                ++depth;
            } else if (c == '>') {
                --depth;
            }
        }
        pos_ = p;
    }
}

void XmlDocument::skipNextWhiteSpace() {
    if (pos_ == nullptr) {
        endOfInput_ = true;
    }
    while (!endOfInput_) {
        while (IsWhiteSpace(*pos_)) {
            ++pos_;
        }
        if (*pos_ == 0) {
            endOfInput_ = true;
        } else if (pos_[0] == '<' && pos_[1] == '?') {
            // Searched from the "<", so "<?>" is a whole instruction.
            const char* end = std::strstr(pos_, "?>");
            if (end == nullptr) {
                endOfInput_ = true;
            } else {
                pos_ = end + 2;
            }
        } else if (startsWith(pos_, "<!--")) {
            // Searched from the "<", so "<!-->" is a whole comment.
            const char* end = std::strstr(pos_, "-->");
            if (end == nullptr) {
                endOfInput_ = true;
            } else {
                pos_ = end + 3;
            }
        } else {
            return;
        }
    }
}

XmlElement* XmlDocument::readNextElement(bool alsoParseSubElements) {
    skipNextWhiteSpace();
    if (endOfInput_) {
        return nullptr;
    }
    const char* open = std::strchr(pos_, '<');
    if (open == nullptr) {
        pos_ = nullptr;
        return nullptr;
    }
    pos_ = open + 1;
    int length = nameRunLength(pos_);
    if (length == 0) {
        skipNextWhiteSpace();
        if (pos_ != nullptr) {
            length = nameRunLength(pos_);
        }
    }
    if (length == 0) {
        setLastError(BString("tag name missing"), false);
        return nullptr;
    }
    // Every level costs stack here and in the recursive operations on the tree; past the
    // limit the parse stops instead of running out of stack.
    if (depth_ >= kMaxDepth) {
        setLastError(BString("elements nested too deeply"), false);
        endOfInput_ = true;
        return nullptr;
    }

    auto* element = new XmlElement(pos_, length);
    pos_ += length;
    for (;;) {
        skipNextWhiteSpace();
        if (endOfInput_) {
            return element;
        }
        char const c = *pos_;
        if (c == '/' && pos_[1] == '>') {
            pos_ += 2;
            return element;
        }
        if (c == '>') {
            ++pos_;
            skipNextWhiteSpace();
            if (alsoParseSubElements) {
                ++depth_;
                readChildElements(element);
                --depth_;
            }
            return element;
        }
        if (!isNameChar(c)) {
            recordIllegalCharacter(element->getTagName(), c);
            return element;
        }
        if (!readAttribute(element)) {
            return element;
        }
    }
}

void XmlDocument::recordIllegalCharacter(const BString& tagName, char c) {
    setLastError("illegal character found in " + tagName + ": '" + c + "'", false);
}

bool XmlDocument::readAttribute(XmlElement* element) {
    int const nameLength = nameRunLength(pos_);
    BString name(pos_, nameLength);
    pos_ += nameLength;
    skipNextWhiteSpace();
    if (endOfInput_ || *pos_++ != '=') {
        return false;
    }
    skipNextWhiteSpace();
    if (endOfInput_ || (*pos_ != '"' && *pos_ != '\'')) {
        return false;
    }
    std::string value;
    readQuotedInto(value);
    element->addAttributeNode(new XmlElement::XmlAttributeNode(
        name, BString(value.c_str(), static_cast<int>(value.size()))));
    return true;
}

void XmlDocument::recordCarryOn(const BString& problem) {
    // A problem the parse carries on past never undoes an earlier error that discards the
    // result, nor replaces its text: the tree would be handed back as if it were whole.
    if (!errorOccurred_) {
        setLastError(problem, true);
    }
}

void XmlDocument::recordEndOfContent() {
    if (!errorOccurred_) {
        setLastError(BString("unmatched tags"), false);
    }
    endOfInput_ = true;
}

void XmlDocument::readChildElements(XmlElement* parent) {
    for (;;) {
        skipNextWhiteSpace();
        if (endOfInput_) {
            recordEndOfContent();
            return;
        }
        if (pos_[0] == '<' && pos_[1] == '/') {
            // The closing tag's name is not compared with the parent's.
            const char* close = std::strchr(pos_ + 2, '>');
            if (close == nullptr) {
                // Nothing closes the tag: stop at the end of the text, never past it.
                recordEndOfContent();
                return;
            }
            pos_ = close + 1;
            return;
        }
        if (startsWith(pos_, "<![CDATA[")) {
            if (!readCData(parent)) {
                return;
            }
            continue;
        }
        if (*pos_ == '<') {
            XmlElement* child = readNextElement(true);
            if (child == nullptr) {
                return;
            }
            parent->addChildElement(child);
            continue;
        }
        if (!readCharacterData(parent)) {
            return;
        }
    }
}

bool XmlDocument::readCData(XmlElement* parent) {
    const char* start = pos_ + 9;
    const char* end = std::strstr(start, "]]>");
    if (end == nullptr) {
        parent->addChildElement(XmlElement::createTextElement(BString(start)));
        setLastError(BString("unterminated CDATA section"), false);
        endOfInput_ = true;
        pos_ = start + std::strlen(start);
        return false;
    }
    parent->addChildElement(
        XmlElement::createTextElement(BString(start, static_cast<int>(end - start))));
    pos_ = end + 3;
    return true;
}

bool XmlDocument::readCharacterData(XmlElement* parent) {
    // Character data up to the next "<", trimmed there; the text element takes its place
    // among the children before any element that an entity brings in.
    auto* textElement = new XmlElement(0);
    parent->addChildElement(textElement);
    std::string data;
    for (;;) {
        const char* run = pos_;
        while (*pos_ != 0 && *pos_ != '<' && *pos_ != '&') {
            ++pos_;
        }
        data.append(run, static_cast<size_t>(pos_ - run));
        if (*pos_ == '<') {
            break;
        }
        if (*pos_ == 0) {
            recordEndOfContent();
            return false;
        }
        std::string entity;
        readEntityInto(entity);
        // Only an entity whose text is markup is read as elements; any other (an unknown
        // name such as "&nbsp;" included) stays in the text, as it does in attribute values.
        if (entity.size() >= 2 && entity[0] == '<') {
            readMarkupInPlace(parent, entity);
        } else {
            data += entity;
        }
        if (endOfInput_) {
            recordEndOfContent();
            return false;
        }
    }
    BString const text = Trim(BString(data.c_str(), static_cast<int>(data.size())));
    if (!text.isEmpty()) {
        textElement->setText(text);
    }
    return true;
}

void XmlDocument::readMarkupInPlace(XmlElement* parent, const std::string& markup) {
    const char* const savedPos = pos_;
    bool const savedEnd = endOfInput_;
    pos_ = markup.c_str();
    endOfInput_ = false;
    while (XmlElement* element = readNextElement(true)) {
        parent->addChildElement(element);
    }
    pos_ = savedPos;
    endOfInput_ = savedEnd;
}

void XmlDocument::readQuotedString(BString& result) {
    std::string value;
    readQuotedInto(value);
    result.append(value.c_str(), static_cast<int>(value.size()));
}

void XmlDocument::readQuotedInto(std::string& out) {
    // The value ends at the next byte equal to its opening quote, so the other quote may
    // stand inside.
    char const quote = *pos_++;
    for (;;) {
        const char* run = pos_;
        while (*pos_ != 0 && *pos_ != quote && *pos_ != '&') {
            ++pos_;
        }
        out.append(run, static_cast<size_t>(pos_ - run));
        if (*pos_ == quote) {
            ++pos_;
            return;
        }
        if (*pos_ != 0) {
            readEntityInto(out);
        }
        // An "&" with no ";" anywhere after it ends the input as well: the value never
        // reaches its closing quote, and the element is not handed back as if it were whole.
        if (*pos_ == 0 || endOfInput_) {
            setLastError(BString("unmatched quotes"), false);
            endOfInput_ = true;
            return;
        }
    }
}

void XmlDocument::readEntity(BString& result) {
    std::string text;
    readEntityInto(text);
    result.append(text.c_str(), static_cast<int>(text.size()));
}

void XmlDocument::readEntityInto(std::string& out) {
    ++pos_;  // the "&"
    for (const NamedEntity& named : kNamedEntities) {
        if (startsWithFolded(pos_, named.name, named.length)) {
            out += named.value;
            pos_ += named.length;
            return;
        }
    }

    if (*pos_ == '#') {
        const char* digits = pos_ + 1;
        uint32_t value = 0;
        bool wellFormed = true;
        bool spoiled = false;
        if (IsNumberChar(*digits)) {
            // At most 12 characters before the ";"; a 13th other than ";" is passed over in
            // its place. A byte in the reference that is no digit spoils the value.
            int i = 0;
            while (i < 12 && digits[i] != ';' && digits[i] != 0) {
                int const digit = StrToInt(digits[i]);
                if (digit < 0) {
                    spoiled = true;
                } else {
                    value = addDigit(value, 10, digit);
                }
                ++i;
            }
            if (digits[i] == ';') {
                pos_ = digits + i + 1;
            } else {
                wellFormed = false;
                // The terminator is never passed over.
                pos_ = digits[i] == 0 ? digits + i : digits + i + 1;
            }
        } else if (*digits == 'x' || *digits == 'X') {
            // At most 8 hex digits; the first other byte, or a ninth digit, stands in for the
            // ";" and is passed over.
            digits += 1;
            int i = 0;
            for (;; ++i) {
                char const c = digits[i];
                if (c == ';') {
                    pos_ = digits + i + 1;
                    break;
                }
                int const digit = HexToInt(c);
                if (digit < 0 || i == 8) {
                    wellFormed = false;
                    pos_ = c == 0 ? digits + i : digits + i + 1;
                    break;
                }
                value = addDigit(value, 16, digit);
            }
        } else {
            recordCarryOn(BString("illegal escape sequence"));
            out += '&';
            ++pos_;
            return;
        }
        if (!wellFormed) {
            recordCarryOn(BString("illegal escape sequence"));
        }
        // Text is UTF-8 throughout, so the code point is stored in that form; a reference
        // to no character becomes U+FFFD.
        if (spoiled || !isCharacter(value)) {
            recordCarryOn(BString("illegal escape sequence"));
            value = kReplacementChar;
        }
        appendUtf8(out, value);
        return;
    }

    const char* semicolon = std::strchr(pos_, ';');
    if (semicolon == nullptr) {
        endOfInput_ = true;
        out += '&';
        return;
    }
    out.append(pos_, static_cast<size_t>(semicolon - pos_));
    recordCarryOn(BString("DTD entities not supported"));
    pos_ = semicolon + 1;
}

}  // namespace Tr
