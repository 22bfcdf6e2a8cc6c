// Reading XML text of about 1 MB: one made of elements with many attributes, one made of
// text with entities and character references. Reported in bytes per second; the reader
// must stay linear in the size of the text. The single-item shapes (one long text, one long
// attribute value, one element with very many attributes or children) run at 1, 4 and 16 MB:
// the time per byte must stay flat as the size grows.

#include "foundation/xml/xmldocument.h"
#include "foundation/xml/xmlelement.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr size_t kTargetSize = 1 << 20;

const std::string& attributeHeavy() {
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<project version=\"2\">\r\n";
        for (int i = 0; t.size() < kTargetSize; ++i) {
            t += " <translator name=\"Translator " + std::to_string(i) +
                 "\" active=\"Y\" channel=\"" + std::to_string(i % 16) +
                 "\" incoming=\"0x90 0x3C 0x7F\" outgoing='B0 07 &amp; 7F' delay=\"" +
                 std::to_string(i * 7) + "\" comment=\"&quot;quoted&quot; text\"/>\r\n";
        }
        t += "</project>\r\n";
        return t;
    }();
    return text;
}

const std::string& textHeavy() {
    static const std::string text = [] {
        std::string t = "<document>\r\n";
        for (int i = 0; t.size() < kTargetSize; ++i) {
            t += " <p>Paragraph " + std::to_string(i) +
                 ": caf&#233; cr&#232;me &amp; &lt;tags&gt; cost 5 &#8364; or &#x20AC; 5, "
                 "&quot;quoted&quot; and plain text that runs on for a while without any "
                 "markup at all, as prose does.</p>\r\n";
        }
        t += "</document>\r\n";
        return t;
    }();
    return text;
}

void parse(benchmark::State& state, const std::string& source) {
    const Tr::BString text(source.c_str());
    for (auto _ : state) {
        Tr::XmlDocument doc(text);
        std::unique_ptr<Tr::XmlElement> tree(doc.getDocumentElement(false));
        if (!tree) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(source.size()));
}

void BM_ParseAttributeHeavyDocument(benchmark::State& state) {
    parse(state, attributeHeavy());
}
BENCHMARK(BM_ParseAttributeHeavyDocument)->Unit(benchmark::kMillisecond);

void BM_ParseTextHeavyDocumentWithEntities(benchmark::State& state) {
    parse(state, textHeavy());
}
BENCHMARK(BM_ParseTextHeavyDocumentWithEntities)->Unit(benchmark::kMillisecond);

// One element whose single item grows with the size: the shapes where a reader that
// rescans or copies what it has collected so far turns quadratic.
std::string singleItem(int shape, size_t size) {
    std::string t;
    t.reserve(size + 64);
    switch (shape) {
    case 0:  // one text with entities
        t = "<a>";
        while (t.size() < size)
            t += "text &amp; more &#233; ";
        t += "</a>";
        break;
    case 1:  // one attribute value
        t = "<a v=\"";
        while (t.size() < size)
            t += "value &quot; &#8364; ";
        t += "\"/>";
        break;
    case 2:  // very many attributes
        t = "<a";
        for (int i = 0; t.size() < size; ++i)
            t += " n" + std::to_string(i) + "='1'";
        t += "/>";
        break;
    default:  // very many children
        t = "<a>";
        while (t.size() < size)
            t += "<b x='1'/>t";
        t += "</a>";
        break;
    }
    return t;
}

void BM_ParseSingleItem(benchmark::State& state) {
    const std::string source =
        singleItem(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)) << 20);
    parse(state, source);
}
BENCHMARK(BM_ParseSingleItem)
    ->ArgNames({"shape", "MB"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4, 16}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
