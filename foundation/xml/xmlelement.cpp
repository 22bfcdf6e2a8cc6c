#include "foundation/xml/xmlelement.h"

#include "foundation/files/boutputstream.h"
#include "foundation/text/bunicodeutils.h"
#include "foundation/text/clocalescope.h"
#include "foundation/text/exception.h"
#include "foundation/files/fileutils.h"
#include "foundation/system/osutils.h"
#include "foundation/files/safefilewriter.h"
#include "foundation/text/strfuncs.h"
#include "foundation/containers/tstringlist.h"
#include "foundation/text/ustring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Tr {

// Gathers the writer's many small pieces into blocks, so that the stream is called once per
// few kilobytes instead of once per tag, quote and space.
class XmlTextSink {
public:
    explicit XmlTextSink(BOutputStream& out) : out_(out) {}
    XmlTextSink(const XmlTextSink&) = delete;
    XmlTextSink& operator=(const XmlTextSink&) = delete;

    void put(const char* text, int n) {
        if (n <= 0)
            return;
        if (n > kSize - used_) {
            flush();
            if (n >= kSize) {
                out_.writeString(text, n);
                return;
            }
        }
        std::memcpy(buffer_ + used_, text, static_cast<std::size_t>(n));
        used_ += n;
    }
    void flush() {
        if (used_ > 0)
            out_.writeString(buffer_, used_);
        used_ = 0;
    }

private:
    static constexpr int kSize = 4096;
    BOutputStream& out_;
    int used_ = 0;
    char buffer_[kSize];
};

namespace {

const char kTextAttribute[] = "text";
const char kNumAttribute[] = "num";
const char kLineEnd[] = "\r\n";

// How a byte below 128 is written.
enum class Kind : unsigned char { Raw, LineBreak, Named, Numeric };

struct EscapeTable {
    Kind kind[128];
    constexpr EscapeTable() : kind() {
        for (int c = 0; c < 128; ++c)
            kind[c] = Kind::Numeric;
        for (int c = '0'; c <= '9'; ++c)
            kind[c] = Kind::Raw;
        for (int c = 'A'; c <= 'Z'; ++c)
            kind[c] = Kind::Raw;
        for (int c = 'a'; c <= 'z'; ++c)
            kind[c] = Kind::Raw;
        const char raw[] = " .,;:-()_+=?!'#@[]/\\*%~{}";
        for (const char* p = raw; *p != 0; ++p)
            kind[static_cast<unsigned char>(*p)] = Kind::Raw;
        kind[int{'\n'}] = Kind::LineBreak;
        kind[int{'\r'}] = Kind::LineBreak;
        kind[int{'"'}] = Kind::Named;
        kind[int{'&'}] = Kind::Named;
        kind[int{'<'}] = Kind::Named;
        kind[int{'>'}] = Kind::Named;
    }
};

constexpr EscapeTable kEscape;

void put(XmlTextSink& out, const char* text, int n) {
    out.put(text, n);
}

void put(XmlTextSink& out, const char* text) {
    put(out, text, static_cast<int>(std::strlen(text)));
}

void put(XmlTextSink& out, const BString& text) {
    put(out, text.c_str(), text.length());
}

void putSpaces(XmlTextSink& out, int n) {
    static const char spaces[] = "                                                                ";
    const int chunk = static_cast<int>(sizeof spaces) - 1;
    while (n > 0) {
        const int k = n < chunk ? n : chunk;
        put(out, spaces, k);
        n -= k;
    }
}

void putNumericReference(XmlTextSink& out, unsigned int codePoint) {
    char buffer[16];
    int n = 0;
    buffer[n++] = '&';
    buffer[n++] = '#';
    char digits[12];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + codePoint % 10);
        codePoint /= 10;
    } while (codePoint != 0);
    while (k > 0)
        buffer[n++] = digits[--k];
    buffer[n++] = ';';
    put(out, buffer, n);
}

// One code point below 128 that is not raw.
void putEscaped(XmlTextSink& out, unsigned int c, bool escapeLineBreaks) {
    switch (kEscape.kind[c]) {
        case Kind::Raw:
            break;
        case Kind::LineBreak:
            if (!escapeLineBreaks) {
                const char byte = static_cast<char>(c);
                put(out, &byte, 1);
                return;
            }
            break;
        case Kind::Named:
            put(out, c == '"' ? "&quot;" : c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;");
            return;
        case Kind::Numeric:
            break;
    }
    putNumericReference(out, c);
}

void deleteAttributeList(XmlElement::XmlAttributeNode* node) {
    while (node != nullptr) {
        XmlElement::XmlAttributeNode* next = node->next;
        delete node;
        node = next;
    }
}

const XmlElement::XmlAttributeNode* findAttribute(const XmlElement::XmlAttributeNode* node,
                                                  const char* name) {
    const char* wanted = name != nullptr ? name : "";
    for (; node != nullptr; node = node->next) {
        if (std::strcmp(node->name.c_str(), wanted) == 0)
            return node;
    }
    return nullptr;
}

bool sameTagName(const BString& tagName, const char* name) {
    return std::strcmp(tagName.c_str(), name != nullptr ? name : "") == 0;
}

// Collects a document in memory. It grows by doubling, so that a document of any size is
// collected in linear time; a memory stream grows by a fixed step, which for a large tree
// makes every write copy all that came before it.
class GrowingTextStream : public BOutputStream {
public:
    int write(const unsigned char* data, int n) override {
        if (n < 0 || (n > 0 && data == nullptr))
            return 0;
        text_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        return 1;
    }
    // The bytes up to a zero byte among them, as a memory stream gives its text.
    BString text() const { return BString(text_.c_str(), static_cast<int>(text_.size())); }

private:
    std::string text_;
};

// Writes through a SafeFileWriter. Unlike a file stream it never finishes the file by
// itself: a stream dropped by an exception discards its temporary file instead of putting
// a half-written document in place of the old one.
class SafeFileStream : public BOutputStream {
public:
    bool open(const BString& fileName) { return writer_.open(fileName); }
    int write(const unsigned char* data, int n) override { return writer_.write(data, n) ? 1 : 0; }
    bool commit() { return writer_.commit(); }

private:
    SafeFileWriter writer_;
};

void escapeText(XmlTextSink& out, const BString& text, bool escapeLineBreaks) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.c_str());
    // Runs of raw characters are written in one piece.
    const unsigned char* run = s;
    while (*s != 0) {
        if (*s < 0x80) {
            if (kEscape.kind[*s] == Kind::Raw) {
                ++s;
                continue;
            }
            put(out, reinterpret_cast<const char*>(run), static_cast<int>(s - run));
            putEscaped(out, *s, escapeLineBreaks);
            ++s;
            run = s;
            continue;
        }
        put(out, reinterpret_cast<const char*>(run), static_cast<int>(s - run));
        // A sequence is cut short at the first byte that cannot continue it, as the
        // library's decoder cuts it at the end of the text. That decoder alone would take
        // any byte as a continuation, so "\xC3<" would become one reference and the "<"
        // would be lost; here it stays a byte of its own.
        const int need = BUnicodeUtils::utf8_len8(*s);
        int have = 1;
        while (have < need && (s[have] & 0xC0) == 0x80)
            ++have;
        unsigned char sequence[5] = {};
        std::memcpy(sequence, s, static_cast<std::size_t>(have));
        unsigned int codePoint = 0;
        const int used = BUnicodeUtils::convert8to32(sequence, BString::kAll, &codePoint);
        if (used <= 0)
            break;
        putNumericReference(out, codePoint);
        s += used;
        run = s;
    }
    put(out, reinterpret_cast<const char*>(run), static_cast<int>(s - run));
}

}  // namespace

void escapeIllegalXmlChars(BOutputStream& out, const BString& text, bool escapeLineBreaks) {
    XmlTextSink sink(out);
    escapeText(sink, text, escapeLineBreaks);
    sink.flush();
}

// --- attribute nodes -------------------------------------------------------------------

XmlElement::XmlAttributeNode::XmlAttributeNode(const BString& name, const BString& value)
    : name(name), value(value) {}

XmlElement::XmlAttributeNode::XmlAttributeNode(const XmlAttributeNode& other)
    : name(other.name), value(other.value) {}

// --- construction ----------------------------------------------------------------------

XmlElement::XmlElement(const char* name, int n) : tagName_(name, n > 0 ? n : 0) {}

XmlElement::XmlElement(const BString& tagName) : tagName_(tagName) {}

XmlElement::XmlElement(int) {}

XmlElement::XmlElement(const XmlElement& other) : tagName_(other.tagName_) {
    try {
        copyTreeFrom(other);
    } catch (...) {
        deleteSubtree();
        throw;
    }
}

XmlElement& XmlElement::operator=(const XmlElement& other) {
    if (&other == this)
        return *this;
    // The copy is made before anything of this element goes: the other element may lie
    // inside this one's subtree.
    XmlElement copy(other);
    deleteSubtree();
    tagName_ = copy.tagName_;
    firstChild_ = copy.firstChild_;
    lastChild_ = copy.lastChild_;
    firstAttribute_ = copy.firstAttribute_;
    lastAttribute_ = copy.lastAttribute_;
    copy.firstChild_ = copy.lastChild_ = nullptr;
    copy.firstAttribute_ = copy.lastAttribute_ = nullptr;
    return *this;
}

XmlElement::~XmlElement() {
    deleteSubtree();
}

void XmlElement::deleteSubtree() {
    deleteChildChain(firstChild_);
    firstChild_ = lastChild_ = nullptr;
    deleteAttributeList(firstAttribute_);
    firstAttribute_ = lastAttribute_ = nullptr;
}

void XmlElement::deleteChildChain(XmlElement* list) {
    // Without recursion, so that a tree of any depth goes without exhausting the stack: an
    // element's first child is moved in front of it until it has none left, and only then is
    // the element deleted. Every element moves once, so this takes linear time.
    while (list != nullptr) {
        XmlElement* element = list;
        XmlElement* child = element->firstChild_;
        if (child != nullptr) {
            element->firstChild_ = child->nextSibling_;
            child->nextSibling_ = element;
            list = child;
            continue;
        }
        list = element->nextSibling_;
        element->nextSibling_ = nullptr;
        element->lastChild_ = nullptr;
        delete element;
    }
}

void XmlElement::copyChildrenAndAttributesFrom(const XmlElement& other) {
    // Copying from this element or from one above it would meet the copies being added:
    // such a source is copied whole first.
    if (&other == this || other.findParentElementOf(this) != nullptr) {
        const XmlElement snapshot(other);
        copyTreeFrom(snapshot);
        return;
    }
    copyTreeFrom(other);
}

void XmlElement::copyTreeFrom(const XmlElement& other) {
    // Appended to what this element holds; a deep tree is copied without recursion.
    copyAttributesFrom(other);
    std::vector<std::pair<const XmlElement*, XmlElement*>> pending;
    pending.emplace_back(&other, this);
    while (!pending.empty()) {
        const XmlElement* source = pending.back().first;
        XmlElement* target = pending.back().second;
        pending.pop_back();
        for (const XmlElement* c = source->firstChild_; c != nullptr; c = c->nextSibling_) {
            XmlElement* copy = new XmlElement(c->tagName_);
            target->appendChild(copy);
            copy->copyAttributesFrom(*c);
            if (c->firstChild_ != nullptr)
                pending.emplace_back(c, copy);
        }
    }
}

void XmlElement::copyAttributesFrom(const XmlElement& other) {
    for (const XmlAttributeNode* a = other.firstAttribute_; a != nullptr; a = a->next)
        appendAttribute(new XmlAttributeNode(*a));
}

XmlElement* XmlElement::createTextElement(const BString& text) {
    XmlElement* element = new XmlElement(0);
    element->setText(text);
    return element;
}

// --- child list primitives -------------------------------------------------------------

void XmlElement::appendChild(XmlElement* child) {
    child->nextSibling_ = nullptr;
    if (lastChild_ == nullptr)
        firstChild_ = child;
    else
        lastChild_->nextSibling_ = child;
    lastChild_ = child;
}

void XmlElement::linkAfter(XmlElement* previous, XmlElement* child) {
    if (previous == nullptr) {
        child->nextSibling_ = firstChild_;
        firstChild_ = child;
        if (lastChild_ == nullptr)
            lastChild_ = child;
        return;
    }
    child->nextSibling_ = previous->nextSibling_;
    previous->nextSibling_ = child;
    if (lastChild_ == previous)
        lastChild_ = child;
}

bool XmlElement::unlinkChild(XmlElement* child) {
    XmlElement* previous = nullptr;
    for (XmlElement* c = firstChild_; c != nullptr; previous = c, c = c->nextSibling_) {
        if (c != child)
            continue;
        if (previous == nullptr)
            firstChild_ = c->nextSibling_;
        else
            previous->nextSibling_ = c->nextSibling_;
        if (lastChild_ == c)
            lastChild_ = previous;
        c->nextSibling_ = nullptr;
        return true;
    }
    return false;
}

void XmlElement::appendAttribute(XmlAttributeNode* node) {
    node->next = nullptr;
    if (lastAttribute_ == nullptr)
        firstAttribute_ = node;
    else
        lastAttribute_->next = node;
    lastAttribute_ = node;
}

// --- children --------------------------------------------------------------------------

int XmlElement::getNumChildElements() const {
    int n = 0;
    for (const XmlElement* c = firstChild_; c != nullptr; c = c->nextSibling_)
        ++n;
    return n;
}

bool XmlElement::hasChildElements() const {
    return firstChild_ != nullptr;
}

XmlElement* XmlElement::getChildElement(int index) const {
    XmlElement* c = firstChild_;
    for (int i = 0; i < index && c != nullptr; ++i)
        c = c->nextSibling_;
    return c;
}

void XmlElement::addChildElement(XmlElement* child) {
    // An element cannot hold itself: that would make the tree a loop.
    if (child == nullptr || child == this || child == lastChild_)
        return;
    // A child added again moves to the end; appending it where it stands would cut the
    // list behind it. One linked in another list is not taken: that list would be cut.
    if (child->nextSibling_ != nullptr && !unlinkChild(child))
        return;
    appendChild(child);
}

void XmlElement::insertChildElement(XmlElement* child, int index) {
    if (child == nullptr || child == this)
        return;
    // One linked in another list is not taken, as in addChildElement.
    if (!unlinkChild(child) && child->nextSibling_ != nullptr)
        return;
    if (index == 0 || firstChild_ == nullptr) {
        linkAfter(nullptr, child);
        return;
    }
    XmlElement* previous = index < 0 ? nullptr : getChildElement(index - 1);
    if (previous == nullptr)
        appendChild(child);
    else
        linkAfter(previous, child);
}

void XmlElement::removeChildElement(XmlElement* child, bool deleteIt) {
    if (child == nullptr || child == this)
        return;
    if (unlinkChild(child)) {
        if (deleteIt)
            delete child;
        return;
    }
    // Not a direct child: it is deleted only when nothing in this tree links it, or its
    // parent here would keep a pointer to a deleted element.
    if (deleteIt && findParentElementOf(child) == nullptr)
        delete child;
}

bool XmlElement::replaceChildElement(XmlElement* current, XmlElement* replacement) {
    if (replacement == nullptr || replacement == this || !containsChildElement(current))
        return false;
    if (current == replacement)
        return true;
    // A replacement already linked in this tree (a sibling, or inside the element it
    // replaces) is taken out of its place first: left there it would be listed twice or
    // deleted with the element it replaces.
    if (XmlElement* parent = findParentElementOf(replacement))
        parent->unlinkChild(replacement);
    XmlElement* previous = nullptr;
    for (XmlElement* c = firstChild_; c != current; c = c->nextSibling_)
        previous = c;
    unlinkChild(current);
    linkAfter(previous, replacement);
    delete current;
    return true;
}

bool XmlElement::containsChildElement(const XmlElement* child) const {
    if (child == nullptr)
        return false;
    for (const XmlElement* c = firstChild_; c != nullptr; c = c->nextSibling_) {
        if (c == child)
            return true;
    }
    return false;
}

void XmlElement::deleteAllChildElements() {
    XmlElement* list = firstChild_;
    firstChild_ = lastChild_ = nullptr;
    deleteChildChain(list);
}

template <class Predicate>
void XmlElement::deleteChildrenWhere(Predicate matches) {
    XmlElement* c = firstChild_;
    firstChild_ = lastChild_ = nullptr;
    while (c != nullptr) {
        XmlElement* next = c->nextSibling_;
        if (matches(*c)) {
            c->nextSibling_ = nullptr;
            delete c;
        } else {
            appendChild(c);
        }
        c = next;
    }
}

void XmlElement::deleteAllChildElementsWithTagName(const char* tagName) {
    deleteChildrenWhere([tagName](const XmlElement& e) { return e.hasTagName(tagName); });
}

void XmlElement::deleteAllTextElements() {
    deleteChildrenWhere([](const XmlElement& e) { return e.isTextElement(); });
}

XmlElement* XmlElement::getChildByName(const char* tagName) const {
    for (XmlElement* c = firstChild_; c != nullptr; c = c->nextSibling_) {
        if (c->hasTagName(tagName))
            return c;
    }
    return nullptr;
}

XmlElement* XmlElement::getNextElementWithTagName(const char* tagName) const {
    for (XmlElement* c = nextSibling_; c != nullptr; c = c->nextSibling_) {
        if (c->hasTagName(tagName))
            return c;
    }
    return nullptr;
}

XmlElement* XmlElement::findParentElementOf(const XmlElement* child) const {
    if (child == nullptr || child == this)
        return nullptr;
    // Depth-first in child order, without recursion: the pending list holds the elements
    // still to visit, the next one last.
    std::vector<const XmlElement*> pending{this};
    std::vector<const XmlElement*> children;
    while (!pending.empty()) {
        const XmlElement* element = pending.back();
        pending.pop_back();
        children.clear();
        for (const XmlElement* c = element->firstChild_; c != nullptr; c = c->nextSibling_) {
            if (c == child)
                return const_cast<XmlElement*>(element);
            if (c->firstChild_ != nullptr)
                children.push_back(c);
        }
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

XmlElement** XmlElement::getChildElementsAsArray(int size) const {
    // Never fewer slots than children, whatever the caller asked for.
    const int count = getNumChildElements();
    const int slots = std::max({size, count, 1});
    XmlElement** array = new XmlElement*[static_cast<std::size_t>(slots)];
    int i = 0;
    for (XmlElement* c = firstChild_; c != nullptr; c = c->nextSibling_)
        array[i++] = c;
    for (; i < slots; ++i)
        array[i] = nullptr;
    return array;
}

void XmlElement::reorderChildElements(XmlElement** elements, int count) {
    // The array must name every child once; any other array would lose children or link
    // one twice, so it changes nothing.
    if (elements == nullptr || count < 1 || count != getNumChildElements())
        return;
    std::vector<XmlElement*> given(elements, elements + count);
    std::vector<XmlElement*> present;
    present.reserve(static_cast<std::size_t>(count));
    for (XmlElement* c = firstChild_; c != nullptr; c = c->nextSibling_)
        present.push_back(c);
    std::sort(given.begin(), given.end(), std::less<XmlElement*>());
    std::sort(present.begin(), present.end(), std::less<XmlElement*>());
    if (given != present)
        return;
    firstChild_ = lastChild_ = nullptr;
    for (int i = 0; i < count; ++i)
        appendChild(elements[i]);
}

bool XmlElement::hasTagName(const char* tagName) const {
    return sameTagName(tagName_, tagName);
}

bool XmlElement::isTextElement() const {
    return tagName_.isEmpty();
}

// --- attributes ------------------------------------------------------------------------

int XmlElement::getNumAttributes() const {
    int n = 0;
    for (const XmlAttributeNode* a = firstAttribute_; a != nullptr; a = a->next)
        ++n;
    return n;
}

const BString& XmlElement::getAttributeName(int index) const {
    const XmlAttributeNode* a = index < 0 ? nullptr : firstAttribute_;
    for (int i = 0; i < index && a != nullptr; ++i)
        a = a->next;
    return a != nullptr ? a->name : UString::Empty();
}

const BString& XmlElement::getAttributeValue(int index) const {
    const XmlAttributeNode* a = index < 0 ? nullptr : firstAttribute_;
    for (int i = 0; i < index && a != nullptr; ++i)
        a = a->next;
    return a != nullptr ? a->value : UString::Empty();
}

bool XmlElement::hasAttribute(const char* name) const {
    return findAttribute(firstAttribute_, name) != nullptr;
}

BString XmlElement::getStringAttribute(const char* name, const char* defaultValue) const {
    if (const XmlAttributeNode* a = findAttribute(firstAttribute_, name))
        return a->value;
    return defaultValue != nullptr ? BString(defaultValue) : BString();
}

BString XmlElement::getStringAttribute(const char* name, const BString& defaultValue) const {
    if (const XmlAttributeNode* a = findAttribute(firstAttribute_, name))
        return a->value;
    return defaultValue;
}

int XmlElement::getIntAttribute(const char* name, int defaultValue) const {
    const XmlAttributeNode* a = findAttribute(firstAttribute_, name);
    if (a == nullptr)
        return defaultValue;
    int value = 0;
    return parseNumber(a->value, value) != 0 ? value : 0;
}

double XmlElement::getDoubleAttribute(const char* name, double defaultValue) const {
    const XmlAttributeNode* a = findAttribute(firstAttribute_, name);
    return a != nullptr ? parseDouble(a->value) : defaultValue;
}

bool XmlElement::getBoolAttribute(const char* name, int defaultValue) const {
    const XmlAttributeNode* a = findAttribute(firstAttribute_, name);
    if (a == nullptr)
        return defaultValue != 0;
    const char* p = a->value.c_str();
    while (*p != 0 && BString::isWhiteSpace(*p))
        ++p;
    return *p != 0 && std::strchr("1TtyY", *p) != nullptr;
}

bool XmlElement::compareAttribute(const char* name, const char* value, bool) const {
    const XmlAttributeNode* a = findAttribute(firstAttribute_, name);
    return a != nullptr && std::strcmp(a->value.c_str(), value != nullptr ? value : "") == 0;
}

void XmlElement::setAttribute(const char* name, const BString& value) {
    if (XmlAttributeNode* a = const_cast<XmlAttributeNode*>(findAttribute(firstAttribute_, name))) {
        a->value = value;
        return;
    }
    appendAttribute(new XmlAttributeNode(BString(name), value));
}

void XmlElement::setAttribute(const char* name, const char* value) {
    setAttribute(name, BString(value));
}

void XmlElement::setAttribute(const char* name, int value) {
    setAttribute(name, BString::fromInt(value));
}

void XmlElement::setAttribute(const char* name, double value) {
    char buffer[39];
    {
        // The decimal point is always '.', whatever locale the process is in.
        CLocaleScope cLocale;
        std::snprintf(buffer, sizeof buffer, "%.9g", value);
    }
    setAttribute(name, BString(buffer));
}

void XmlElement::setBoolAttribute(const char* name, int value) {
    setAttribute(name, BString(value != 0 ? "Y" : "N"));
}

void XmlElement::addAttributeNode(XmlAttributeNode* node) {
    if (node != nullptr)
        appendAttribute(node);
}

void XmlElement::removeAttribute(const char* name) {
    const XmlAttributeNode* found = findAttribute(firstAttribute_, name);
    if (found == nullptr)
        return;
    XmlAttributeNode* previous = nullptr;
    for (XmlAttributeNode* a = firstAttribute_; a != found; a = a->next)
        previous = a;
    if (previous == nullptr)
        firstAttribute_ = found->next;
    else
        previous->next = found->next;
    if (lastAttribute_ == found)
        lastAttribute_ = previous;
    delete found;
}

void XmlElement::removeAllAttributes() {
    deleteAttributeList(firstAttribute_);
    firstAttribute_ = lastAttribute_ = nullptr;
}

// --- text ------------------------------------------------------------------------------

const BString& XmlElement::getText() const {
    const XmlAttributeNode* a = findAttribute(firstAttribute_, kTextAttribute);
    return a != nullptr ? a->value : UString::Empty();
}

void XmlElement::setText(const BString& text) {
    if (isTextElement())
        setAttribute(kTextAttribute, text);
}

void XmlElement::addTextElement(const BString& text) {
    appendChild(createTextElement(text));
}

BString XmlElement::getAllSubText() const {
    BString result;
    for (const XmlElement* c = firstChild_; c != nullptr; c = c->nextSibling_) {
        if (c->isTextElement())
            result += c->getText();
    }
    return result;
}

// --- tags ------------------------------------------------------------------------------

void XmlElement::addStringTag(const BString& tag, const BString& text) {
    if (text.isEmpty())
        return;
    XmlElement* child = new XmlElement(tag);
    child->addTextElement(text);
    appendChild(child);
}

bool XmlElement::readStringTag(const BString& tag, BString& text) const {
    const XmlElement* child = getChildByName(tag.c_str());
    if (child == nullptr)
        return false;
    text = child->getAllSubText();
    return true;
}

BString XmlElement::readStringTagDef(const BString& tag, const BString& defaultValue) const {
    BString text = defaultValue;
    readStringTag(tag, text);
    return text;
}

BString XmlElement::getChildElementAllSubText(const char* tag,
                                              const BString& defaultValue) const {
    const XmlElement* child = getChildByName(tag);
    return child != nullptr ? child->getAllSubText() : defaultValue;
}

void XmlElement::addNumberTag(const BString& tag, int value, int hex) {
    XmlElement* child = new XmlElement(tag);
    child->setAttribute(kNumAttribute,
                        hex != 0 ? BString("0x") + IntToHex(value) : BString::fromInt(value));
    appendChild(child);
}

bool XmlElement::readNumberTag(const BString& tag, int& value) const {
    const XmlElement* child = getChildByName(tag.c_str());
    if (child == nullptr)
        return false;
    const BString text = Trim(child->getStringAttribute(kNumAttribute, BString()));
    int number = 0;
    const int used = parseNumber(text, 1, number);
    if (used < 1 || used != text.length())
        return false;
    value = number;
    return true;
}

int XmlElement::readNumberTagDef(const BString& tag, int defaultValue) const {
    int value = defaultValue;
    readNumberTag(tag, value);
    return value;
}

void XmlElement::addStringList(const BString& listTag, const BString& itemTag,
                               TStringList& list) {
    XmlElement* child = new XmlElement(listTag);
    appendChild(child);
    for (int i = 0; i < list.Count(); ++i)
        child->addStringTag(itemTag, list.GetString(i));
}

int XmlElement::readStringList(const BString& listTag, const BString& itemTag,
                               TStringList& list) const {
    list.Clear();
    const XmlElement* child = getChildByName(listTag.c_str());
    if (child == nullptr)
        return -1;
    int added = 0;
    for (const XmlElement* item = child->firstChild_; item != nullptr; item = item->nextSibling_) {
        if (item->hasTagName(itemTag.c_str())) {
            list.Add(item->getAllSubText());
            ++added;
        }
    }
    return added;
}

// --- comparison ------------------------------------------------------------------------

bool XmlElement::sameHead(const XmlElement& other, bool ignoreOrderOfAttributes) const {
    if (tagName_ != other.tagName_)
        return false;
    if (ignoreOrderOfAttributes) {
        for (const XmlAttributeNode* a = firstAttribute_; a != nullptr; a = a->next) {
            if (!other.compareAttribute(a->name.c_str(), a->value.c_str(), false))
                return false;
        }
        return getNumAttributes() == other.getNumAttributes();
    }
    const XmlAttributeNode* a = firstAttribute_;
    const XmlAttributeNode* b = other.firstAttribute_;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (a->name != b->name || a->value != b->value)
            return false;
    }
    return a == nullptr && b == nullptr;
}

bool XmlElement::isEquivalentTo(const XmlElement* other, bool ignoreOrderOfAttributes) const {
    if (other == this)
        return true;
    if (other == nullptr || !sameHead(*other, ignoreOrderOfAttributes))
        return false;
    // Pairs of child lists still to compare, without recursion.
    std::vector<std::pair<const XmlElement*, const XmlElement*>> pending;
    pending.emplace_back(firstChild_, other->firstChild_);
    while (!pending.empty()) {
        const XmlElement* a = pending.back().first;
        const XmlElement* b = pending.back().second;
        pending.pop_back();
        if (a == nullptr || b == nullptr) {
            if (a != b)
                return false;
            continue;
        }
        pending.emplace_back(a->nextSibling_, b->nextSibling_);
        if (a == b)
            continue;
        if (!a->sameHead(*b, ignoreOrderOfAttributes))
            return false;
        pending.emplace_back(a->firstChild_, b->firstChild_);
    }
    return true;
}

// --- output ----------------------------------------------------------------------------

void XmlElement::writeHead(XmlTextSink& out, int level) const {
    put(out, "<", 1);
    put(out, tagName_);
    int running = 0;
    for (const XmlAttributeNode* a = firstAttribute_; a != nullptr; a = a->next) {
        if (level >= 0 && running > 60) {
            put(out, kLineEnd, 2);
            putSpaces(out, level + tagName_.length() + 1);
            running = 0;
        }
        put(out, " ", 1);
        put(out, a->name);
        put(out, "=\"", 2);
        escapeText(out, a->value, true);
        put(out, "\"", 1);
        running += a->name.length() + a->value.length() + 4;
    }
}

void XmlElement::writeClosingTag(XmlTextSink& out, int level) const {
    put(out, "</", 2);
    put(out, tagName_);
    put(out, ">", 1);
    if (level >= 0)
        put(out, kLineEnd, 2);
}

bool XmlElement::writeStart(XmlTextSink& out, int level) const {
    if (level > 0)
        putSpaces(out, level);
    if (isTextElement()) {
        if (level >= 0)
            putSpaces(out, level + 1);
        escapeText(out, getText(), false);
        return false;
    }
    writeHead(out, level);
    if (firstChild_ == nullptr) {
        put(out, "/>", 2);
        if (level >= 0)
            put(out, kLineEnd, 2);
        return false;
    }
    if (firstChild_->nextSibling_ == nullptr && firstChild_->isTextElement()) {
        put(out, ">", 1);
        escapeText(out, firstChild_->getText(), false);
        writeClosingTag(out, level);
        return false;
    }
    put(out, ">", 1);
    if (level >= 0)
        put(out, kLineEnd, 2);
    return true;
}

void XmlElement::writeElementAsText(BOutputStream& out, int level) const {
    XmlTextSink sink(out);
    writeTree(sink, level);
    sink.flush();
}

void XmlElement::writeTree(XmlTextSink& out, int level) const {
    // Without recursion: one frame per open element, holding the next child to write.
    struct Frame {
        const XmlElement* element;
        int level;
        const XmlElement* next;
        bool previousWasText;
    };
    if (!writeStart(out, level))
        return;
    std::vector<Frame> open;
    open.push_back(Frame{this, level, firstChild_, false});
    while (!open.empty()) {
        Frame& frame = open.back();
        const XmlElement* child = frame.next;
        const int lv = frame.level;
        if (child == nullptr) {
            if (lv >= 0) {
                if (frame.previousWasText)
                    put(out, kLineEnd, 2);
                putSpaces(out, lv);
            }
            const XmlElement* element = frame.element;
            open.pop_back();
            element->writeClosingTag(out, lv);
            continue;
        }
        frame.next = child->nextSibling_;
        if (child->isTextElement()) {
            if (lv >= 0 && !frame.previousWasText)
                putSpaces(out, lv + 1);
            escapeText(out, child->getText(), false);
            frame.previousWasText = true;
            continue;
        }
        if (lv >= 0 && frame.previousWasText)
            put(out, kLineEnd, 2);
        frame.previousWasText = false;
        const int childLevel = lv >= 0 ? lv + 1 : lv;
        if (child->writeStart(out, childLevel))
            open.push_back(Frame{child, childLevel, child->firstChild_, false});
    }
}

BString XmlElement::createDocument(const BString& dtd, bool allOnOneLine, bool includeHeader,
                                   const char* encoding) const {
    GrowingTextStream stream;
    XmlTextSink out(stream);
    if (includeHeader) {
        put(out, "<?xml version=\"1.0\" encoding=\"");
        put(out, encoding != nullptr ? encoding : "");
        put(out, "\"?> ");
        if (!allOnOneLine) {
            put(out, kLineEnd, 2);
            put(out, kLineEnd, 2);
        }
    }
    if (!dtd.isEmpty()) {
        put(out, dtd);
        if (allOnOneLine)
            put(out, " ", 1);
        else
            put(out, kLineEnd, 2);
    }
    writeTree(out, allOnOneLine ? -1 : 0);
    out.flush();
    return stream.text();
}

bool XmlElement::writeToFile(const BString& fileName, const BString& dtd,
                             const char* encoding) const {
    if (FileExists(fileName) && FileIsReadOnly(fileName))
        return false;
    try {
        // The temporary file lies beside the target (in the current folder for a bare
        // name), so that the final rename stays on one file system. Every write is
        // checked; any failure leaves the old file and removes the temporary one.
        SafeFileStream stream;
        if (!stream.open(fileName))
            return false;
        XmlTextSink out(stream);
        put(out, "<?xml version=\"1.0\" encoding=\"");
        put(out, encoding != nullptr ? encoding : "");
        put(out, "\"?>");
        put(out, kLineEnd, 2);
        put(out, kLineEnd, 2);
        if (!dtd.isEmpty()) {
            put(out, dtd);
            put(out, kLineEnd, 2);
        }
        writeTree(out, 0);
        out.flush();
        return stream.commit();
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace Tr
