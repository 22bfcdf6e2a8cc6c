// The XML reader on any bytes: no crash, no leak, no read past the text's end. Whatever it
// reads, whole or only the outer element, the writer turns into a document that reads back
// with the same outer element, and attribute values that are well-formed UTF-8 come back
// unchanged. After that first round trip a whole tree is stable: writing and reading it again
// gives an equivalent tree, except that a text which held only white space (written as a
// character reference such as "&#9;", then trimmed away by the read) is not written at all.

#include "foundation/xml/xmldocument.h"
#include "foundation/xml/xmlelement.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isWellFormedUtf8(const Tr::BString& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*p != 0) {
        const unsigned char b = *p;
        int more = 0;
        uint32_t cp = 0;
        uint32_t min = 0;
        if (b < 0x80) {
            ++p;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            more = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        ++p;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)  // the terminator fails this too
                return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
    }
    return true;
}

std::unique_ptr<Tr::XmlElement> writtenAndRead(const Tr::XmlElement& tree, bool oneLine,
                                               bool header) {
    Tr::XmlDocument doc(tree.createDocument(Tr::BString(), oneLine, header, "UTF-8"));
    std::unique_ptr<Tr::XmlElement> read(doc.getDocumentElement(false));
    check(read != nullptr);
    return read;
}

// Removes the text elements without text from the whole tree.
void dropEmptyTexts(Tr::XmlElement* root) {
    std::vector<Tr::XmlElement*> pending{root};
    while (!pending.empty()) {
        Tr::XmlElement* e = pending.back();
        pending.pop_back();
        const int count = e->getNumChildElements();
        const std::unique_ptr<Tr::XmlElement*[]> children(e->getChildElementsAsArray(count));
        for (int i = 0; i < count; ++i) {
            Tr::XmlElement* child = children[i];
            if (child->isTextElement() && child->getText().isEmpty())
                e->removeChildElement(child, true);
            else
                pending.push_back(child);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader sees the text up to the first zero byte, in a buffer of exactly that size.
    const Tr::BString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (bool onlyOuter : {false, true}) {
        Tr::XmlDocument doc(text);
        std::unique_ptr<Tr::XmlElement> tree(doc.getDocumentElement(onlyOuter));
        if (!tree)
            continue;
        const bool oneLine = size > 0 && (data[size - 1] & 1) != 0;
        const std::unique_ptr<Tr::XmlElement> reread = writtenAndRead(*tree, oneLine, !onlyOuter);
        check(reread->getTagName().equals(tree->getTagName()));
        check(reread->getNumAttributes() == tree->getNumAttributes());
        for (int i = 0; i < tree->getNumAttributes(); ++i) {
            check(reread->getAttributeName(i).equals(tree->getAttributeName(i)));
            const Tr::BString& value = tree->getAttributeValue(i);
            if (isWellFormedUtf8(value))
                check(reread->getAttributeValue(i).equals(value));
        }
        if (!onlyOuter) {
            const std::unique_ptr<Tr::XmlElement> again = writtenAndRead(*reread, oneLine, true);
            dropEmptyTexts(reread.get());
            check(again->isEquivalentTo(reread.get(), false));
        }
    }
    return 0;
}
