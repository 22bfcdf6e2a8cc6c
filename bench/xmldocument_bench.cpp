// Reading XML text of about 1 MB: one made of elements with many attributes, one made of
// text with entities and character references. Reported in bytes per second; the reader
// must stay linear in the size of the text.

#include "foundation/xmldocument.h"
#include "foundation/xmlelement.h"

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

}  // namespace
