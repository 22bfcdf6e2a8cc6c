#pragma once

// One element of an XML tree: a tag name, an ordered attribute list and an ordered child
// list. A text element has an empty tag name and keeps its text in the attribute "text".
// Names are compared exactly (case-sensitive); two attributes of one name may both be
// present, and every lookup by name finds the first.
//
// An element owns its children and attributes; deleting it deletes its subtree. Elements
// handed to `addChildElement`, `insertChildElement` and `replaceChildElement` pass to the
// parent. A tree is used by one thread at a time; the class holds no locks.
//
// Deleting, copying, comparing, searching and writing never recurse, so a tree of any depth
// is handled without exhausting the stack.

#include "foundation/text/bstring.h"

namespace Tr {

class BOutputStream;
class TStringList;
class XmlTextSink;

// Writes the text to the stream as pure ASCII: letters, digits and " .,;:-()_+=?!'#@[]/\*%~{}"
// as they are; `"`, `&`, `<`, `>` as named entities; line feed and carriage return as they
// are, or as "&#10;" and "&#13;" when `escapeLineBreaks` is set; every other code point as
// "&#N;" with its decimal value. The text is read as UTF-8; a byte that cannot continue a
// sequence ends it early and is written by itself, so broken UTF-8 loses no character.
void escapeIllegalXmlChars(BOutputStream& out, const BString& text, bool escapeLineBreaks);

class XmlElement {
public:
    struct XmlAttributeNode {
        XmlAttributeNode(const BString& name, const BString& value);
        // Copies name and value; the copy is not linked to anything.
        XmlAttributeNode(const XmlAttributeNode& other);
        XmlAttributeNode& operator=(const XmlAttributeNode&) = delete;

        BString name;
        BString value;
        XmlAttributeNode* next = nullptr;
    };

    // An element with that tag name (`n` bytes of `name`), no children, no attributes.
    XmlElement(const char* name, int n);
    explicit XmlElement(const BString& tagName);
    // A text element without text; the argument only selects this constructor.
    explicit XmlElement(int);
    // Deep copies of tag name, children and attributes, in order. Assigning an element to
    // itself does nothing.
    XmlElement(const XmlElement& other);
    XmlElement& operator=(const XmlElement& other);
    ~XmlElement();

    // Appends deep copies of the other's children and attributes; meant for an element that
    // has neither. The other may be this element or one above it.
    void copyChildrenAndAttributesFrom(const XmlElement& other);

    // A new text element holding the text; owned by the caller.
    static XmlElement* createTextElement(const BString& text);

    // --- children ---
    int getNumChildElements() const;
    bool hasChildElements() const;
    // The child at a 0-based position; null when not below the count (a negative index
    // gives the first child).
    XmlElement* getChildElement(int index) const;
    // Appends; null and this element itself are ignored, a direct child moves to the end,
    // and one seen to be linked in another element's list is left there. The element
    // passes to this one.
    void addChildElement(XmlElement* child);
    // Index 0 makes it the first child; otherwise after the child at index - 1, or at the
    // end for a negative index or one not below the count. A direct child is unlinked
    // first; null, this element itself and one seen to be linked in another element's
    // list are ignored.
    void insertChildElement(XmlElement* child, int index);
    // Unlinks a direct child and hands it back; with `deleteIt` the element is deleted as
    // well, also when it belongs to no tree. An element linked elsewhere in this tree is
    // left where it is, never deleted. Null and this element itself are ignored.
    void removeChildElement(XmlElement* child, bool deleteIt);
    // False when `replacement` is null or `current` is not a direct child; true without a
    // change when both are the same; false too when `replacement` is this element. Otherwise
    // `replacement` takes the place of `current`, which is deleted; a replacement linked
    // elsewhere in this tree is unlinked from there first.
    bool replaceChildElement(XmlElement* current, XmlElement* replacement);
    bool containsChildElement(const XmlElement* child) const;
    void deleteAllChildElements();
    void deleteAllChildElementsWithTagName(const char* tagName);
    void deleteAllTextElements();
    // The first direct child with that tag name, or null.
    XmlElement* getChildByName(const char* tagName) const;
    // The first later sibling with that tag name, or null.
    XmlElement* getNextElementWithTagName(const char* tagName) const;
    // The element of this subtree (this one included) whose direct child `child` is,
    // searched depth-first in child order; null when not found, for null and for this one.
    XmlElement* findParentElementOf(const XmlElement* child) const;
    // A new array (freed by the caller with delete[]) of every direct child in order, with
    // room for max(`size`, count, 1) pointers; the slots after the children are null.
    XmlElement** getChildElementsAsArray(int size) const;
    // Relinks the children in the order of the array, which holds every child exactly once;
    // any other array (or a count below 1) changes nothing.
    void reorderChildElements(XmlElement** elements, int count);
    bool hasTagName(const char* tagName) const;
    bool isTextElement() const;
    const BString& getTagName() const { return tagName_; }
    XmlElement* getNextElement() const { return nextSibling_; }

    // --- attributes ---
    int getNumAttributes() const;
    // The name or value at a 0-based position, or the shared empty text outside the list.
    const BString& getAttributeName(int index) const;
    const BString& getAttributeValue(int index) const;
    bool hasAttribute(const char* name) const;
    // The value, else the default (a null default gives the empty text).
    BString getStringAttribute(const char* name, const char* defaultValue) const;
    BString getStringAttribute(const char* name, const BString& defaultValue) const;
    // The whole value read as a number (sign, decimal, "$" or "0x" hex); a value that is not
    // entirely a number gives 0. The default only when the attribute is missing.
    int getIntAttribute(const char* name, int defaultValue) const;
    double getDoubleAttribute(const char* name, double defaultValue) const;
    // True when the first non-white byte is one of "1TtyY".
    bool getBoolAttribute(const char* name, int defaultValue) const;
    // Whether the first attribute of that name exists and its value equals `value` exactly;
    // the flag changes nothing.
    bool compareAttribute(const char* name, const char* value, bool ignoreCase) const;
    // Sets the first attribute of that name, else appends a new one.
    void setAttribute(const char* name, const BString& value);
    void setAttribute(const char* name, const char* value);
    void setAttribute(const char* name, int value);
    void setAttribute(const char* name, double value);  // "%.9g"
    void setBoolAttribute(const char* name, int value);  // "Y" or "N"
    // Appends the node at the end of the list, even when an attribute of its name exists
    // (the reader keeps duplicates). The node passes to the element; null is ignored.
    void addAttributeNode(XmlAttributeNode* node);
    void removeAttribute(const char* name);
    void removeAllAttributes();

    // --- text ---
    // The value of the attribute "text" (empty when none).
    const BString& getText() const;
    // Sets the text of a text element; ignored on any other element.
    void setText(const BString& text);
    void addTextElement(const BString& text);
    // The texts of the direct text children joined in order; deeper text is not included.
    BString getAllSubText() const;

    // --- tags: values kept as child elements ---
    // Appends <tag>text</tag> when the text is not empty.
    void addStringTag(const BString& tag, const BString& text);
    // The first child named `tag` gives its sub-text and true; else false, `text` unchanged.
    bool readStringTag(const BString& tag, BString& text) const;
    BString readStringTagDef(const BString& tag, const BString& defaultValue) const;
    BString getChildElementAllSubText(const char* tag, const BString& defaultValue) const;
    // Appends <tag num="..."/>, decimal or "0x" and upper-case hex digits.
    void addNumberTag(const BString& tag, int value, int hex);
    // The first child named `tag` whose trimmed "num" is wholly a number; else false and
    // `value` unchanged.
    bool readNumberTag(const BString& tag, int& value) const;
    int readNumberTagDef(const BString& tag, int defaultValue) const;
    // <listTag><itemTag>line</itemTag>...</listTag>; empty lines add nothing.
    void addStringList(const BString& listTag, const BString& itemTag, TStringList& list);
    // Clears the list and reads the items of the first child named `listTag` into it: the
    // number of lines added, or -1 when there is no such child.
    int readStringList(const BString& listTag, const BString& itemTag, TStringList& list) const;

    // Same tag name, same attributes (in order, or as sets of the same size when
    // `ignoreOrderOfAttributes`), and equivalent children in order.
    bool isEquivalentTo(const XmlElement* other, bool ignoreOrderOfAttributes) const;

    // --- output (line ends are CR LF) ---
    // A level of 0 or more gives indented lines, one space per level; a negative level
    // gives everything on one line.
    void writeElementAsText(BOutputStream& out, int level) const;
    // The optional header, the dtd text when not empty, and the element.
    BString createDocument(const BString& dtd, bool allOnOneLine, bool includeHeader,
                           const char* encoding) const;
    // Replaces the file through a temporary file in the same folder. False when the target
    // is read-only or anything fails; the old file is then left as it was.
    bool writeToFile(const BString& fileName, const BString& dtd, const char* encoding) const;

private:
    void deleteSubtree();
    static void deleteChildChain(XmlElement* list);
    void copyTreeFrom(const XmlElement& other);
    void copyAttributesFrom(const XmlElement& other);
    // The child list and attribute list primitives; they keep the last-node pointers right.
    void appendChild(XmlElement* child);
    // After `previous`, or first for null.
    void linkAfter(XmlElement* previous, XmlElement* child);
    // False when it is no direct child.
    bool unlinkChild(XmlElement* child);
    void appendAttribute(XmlAttributeNode* node);
    template <class Predicate>
    void deleteChildrenWhere(Predicate matches);
    // Tag name and attributes alike.
    bool sameHead(const XmlElement& other, bool ignoreOrderOfAttributes) const;
    void writeTree(XmlTextSink& out, int level) const;
    void writeHead(XmlTextSink& out, int level) const;
    void writeClosingTag(XmlTextSink& out, int level) const;
    // Writes the element up to its children; true when they are still to be written.
    bool writeStart(XmlTextSink& out, int level) const;

    BString tagName_;
    XmlElement* firstChild_ = nullptr;
    XmlElement* nextSibling_ = nullptr;
    XmlAttributeNode* firstAttribute_ = nullptr;
    // The ends of both lists, so that appending (as the reader does for every child and
    // attribute) takes constant time.
    XmlElement* lastChild_ = nullptr;
    XmlAttributeNode* lastAttribute_ = nullptr;
};

}  // namespace Tr
