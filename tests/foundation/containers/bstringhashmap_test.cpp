#include "foundation/containers/bstringhashmap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace Tr {
namespace {

// Random insertions and erasures against std::map: erasing moves later slots of a run back,
// and every name must still be found (or not) afterwards, through growth too.
TEST(BStringHashMap, RandomInsertsAndErasesMatchAMap) {
    std::mt19937 rng(99);
    BStringHashMap<int> map;
    std::map<std::string, int> model;
    for (int step = 0; step < 40000; ++step) {
        // Few names, many of the same length and prefix, so that runs form and break.
        const std::string name = "name" + std::to_string(rng() % (step < 20000 ? 40 : 400));
        const BString key(name.c_str());
        const std::string label = "step " + std::to_string(step) + " " + name;
        if (rng() % 3 == 0) {
            int* value = map.find(key);
            ASSERT_EQ(value != nullptr, model.count(name) == 1) << label;
            if (value != nullptr) {
                map.erase(value);
                model.erase(name);
            }
        } else {
            map.get(key) = step;
            model[name] = step;
        }
        ASSERT_EQ(map.size(), model.size()) << label;
        if (step % 500 == 0) {
            for (int k = 0; k < 400; ++k) {
                const std::string probe = "name" + std::to_string(k);
                const int* value = static_cast<const BStringHashMap<int>&>(map).find(
                    BString(probe.c_str()));
                const auto it = model.find(probe);
                ASSERT_EQ(value != nullptr, it != model.end()) << label << " " << probe;
                if (value != nullptr) {
                    ASSERT_EQ(*value, it->second) << label << " " << probe;
                }
            }
            std::map<std::string, int> visited;
            map.forEach([&](const BString& n, int& v) { visited[n.c_str()] = v; });
            ASSERT_EQ(visited, model) << label;
        }
    }
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(BString("name1")), nullptr);
    map.get(BString("again")) = 7;
    EXPECT_EQ(*map.find(BString("again")), 7);
}

TEST(BStringHashMap, NamesDifferingInCaseOrLengthAreDistinct) {
    BStringHashMap<int> map;
    const char* const names[] = {"a", "A", "ab", "abc", "abcdefgh", "abcdefghi", "ABCDEFGH",
                                 "\xC3\xA9", "a b", "exactly sixteen!", "exactly sixteen?"};
    int i = 0;
    for (const char* n : names)
        map.get(BString(n)) = ++i;
    i = 0;
    for (const char* n : names)
        EXPECT_EQ(*map.find(BString(n)), ++i) << n;
    EXPECT_EQ(map.find(BString("abcd")), nullptr);
    EXPECT_EQ(map.find(BString()), nullptr);
}

}  // namespace
}  // namespace Tr
