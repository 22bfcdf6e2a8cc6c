// Writing an XML tree of a few megabytes as text (the bytes per second of the writer, with
// plain and with non-ASCII text), copying it, comparing it with its copy, and building and
// deleting wide and deep trees, which must all stay linear.

#include "foundation/files/bmemoutputstream.h"
#include "foundation/xml/xmlelement.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using Tr::BString;
using Tr::XmlElement;

// About 200 bytes of text per item: a few attributes, a string tag, a number tag and text
// that needs a few escapes.
std::unique_ptr<XmlElement> generatedTree(int groups, int items, const char* text) {
    auto root = std::make_unique<XmlElement>(BString("project"));
    root->setAttribute("version", "2");
    for (int g = 0; g < groups; ++g) {
        XmlElement* group = new XmlElement(BString("preset"));
        group->setAttribute("name", BString::fromInt(g));
        group->setBoolAttribute("active", g % 2);
        for (int i = 0; i < items; ++i) {
            XmlElement* item = new XmlElement(BString("translator"));
            item->setAttribute("name", BString("Translator ") + BString::fromInt(i));
            item->setAttribute("options", "StMa \"quoted\" & <more>");
            item->setAttribute("gain", i * 0.25);
            item->addStringTag(BString("comment"), BString(text));
            item->addNumberTag(BString("channel"), i % 16, 1);
            group->addChildElement(item);
        }
        root->addChildElement(group);
    }
    return root;
}

const char kAsciiText[] = "Sends the note on channel 1, then waits 20 ms (see 'timing').";
const char kUnicodeText[] = "Envoie la note \xC3\xA0 l'\xC3\xA9tape suivante \xE2\x82\xAC 20.";

void writeTree(benchmark::State& state, const char* text) {
    const auto tree = generatedTree(20, static_cast<int>(state.range(0)), text);
    // Room for the whole text at once: the stream's own growth is not measured here.
    const int bytes = tree->createDocument(BString(), false, false, "").length();
    for (auto _ : state) {
        Tr::BMemOutputStream out(bytes);
        tree->writeElementAsText(out, 0);
        benchmark::DoNotOptimize(out.getData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_WriteTreeAsciiText(benchmark::State& state) {
    writeTree(state, kAsciiText);
}
BENCHMARK(BM_WriteTreeAsciiText)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_WriteTreeNonAsciiText(benchmark::State& state) {
    writeTree(state, kUnicodeText);
}
BENCHMARK(BM_WriteTreeNonAsciiText)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CreateDocument(benchmark::State& state) {
    const auto tree = generatedTree(20, 1000, kAsciiText);
    long long bytes = 0;
    for (auto _ : state) {
        const BString document = tree->createDocument(BString(), false, true, "UTF-8");
        bytes = document.length();
        benchmark::DoNotOptimize(document.c_str());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CreateDocument)->Unit(benchmark::kMillisecond);

void BM_CopyTree(benchmark::State& state) {
    const auto tree = generatedTree(20, static_cast<int>(state.range(0)), kAsciiText);
    for (auto _ : state) {
        XmlElement copy(*tree);
        benchmark::DoNotOptimize(copy.getChildElement(0));
    }
    state.SetItemsProcessed(state.iterations() * 20 * state.range(0));
}
BENCHMARK(BM_CopyTree)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CompareWithCopy(benchmark::State& state) {
    const auto tree = generatedTree(20, 1000, kAsciiText);
    const XmlElement copy(*tree);
    const bool ignoreOrder = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(tree->isEquivalentTo(&copy, ignoreOrder));
    state.SetItemsProcessed(state.iterations() * 20 * 1000);
}
BENCHMARK(BM_CompareWithCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One element with many children, appended one by one as the reader does: linear, not
// quadratic, in the number of children.
void BM_AppendManyChildren(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const BString tag("item");
    for (auto _ : state) {
        XmlElement parent(BString("list"));
        for (int i = 0; i < n; ++i)
            parent.addChildElement(new XmlElement(tag));
        benchmark::DoNotOptimize(parent.getChildElement(0));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendManyChildren)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

// Building and deleting one chain of nested elements.
void BM_BuildAndDeleteDeepTree(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const BString tag("a");
    for (auto _ : state) {
        XmlElement root(tag);
        XmlElement* leaf = &root;
        for (int i = 0; i < depth; ++i) {
            XmlElement* child = new XmlElement(tag);
            leaf->addChildElement(child);
            leaf = child;
        }
        benchmark::DoNotOptimize(leaf);
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_BuildAndDeleteDeepTree)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace
