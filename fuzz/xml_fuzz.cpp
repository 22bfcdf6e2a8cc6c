// The XML reader on any bytes: no crash, no leak, no read past the text's end; whatever it
// reads, whole or only the outer element, the writer turns into a document that reads back
// with the same outer element.

#include "foundation/xmldocument.h"
#include "foundation/xmlelement.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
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
        const Tr::BString written =
            tree->createDocument(Tr::BString(), oneLine, !onlyOuter, "UTF-8");
        Tr::XmlDocument again(written);
        std::unique_ptr<Tr::XmlElement> reread(again.getDocumentElement(false));
        check(reread != nullptr);
        check(reread->getTagName().equals(tree->getTagName()));
        check(reread->getNumAttributes() == tree->getNumAttributes());
        for (int i = 0; i < tree->getNumAttributes(); ++i)
            check(reread->getAttributeName(i).equals(tree->getAttributeName(i)));
    }
    return 0;
}
