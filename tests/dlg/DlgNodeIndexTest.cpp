// The id-to-node index of a dialog tree, against a std::map kept beside it: every id finds what was last
// entered under it, and no other id finds anything.

#include "GameEngine/dlg/DlgNodeIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

// Stand-ins for nodes: the index only keeps and gives back the pointers.
DlgNode* NodeAt(std::vector<char>& nodes, size_t i) { return reinterpret_cast<DlgNode*>(&nodes[i]); }

TEST(DlgNodeIndexTest, FindsWhatWasLastEnteredUnderEachIdAndNothingElse) {
    struct Case {
        const char* name;
        uint64_t (*id)(uint64_t i);
    } cases[] = {
        {"spread ids", +[](uint64_t i) -> uint64_t { return (i + 1) * 0x9E3779B97F4A7C15ull; }},
        {"small consecutive ids", +[](uint64_t i) -> uint64_t { return i + 1; }},
        {"ids apart only in the high word", +[](uint64_t i) -> uint64_t { return (i + 1) << 40; }},
        {"ids apart only in the low word, by the table size", +[](uint64_t i) -> uint64_t { return (i + 1) * 4096; }},
        {"the none id and the blank id among them",
         +[](uint64_t i) -> uint64_t { return i == 0 ? DlgObjID::kNoIDCrc : i == 1 ? uint64_t(0) : i * 977; }},
    };
    std::vector<char> nodes(4000);
    for (const Case& c : cases) {
        DlgNodeIndex index;
        std::map<uint64_t, DlgNode*> expected;
        EXPECT_TRUE(index.empty()) << c.name;
        EXPECT_EQ(index.Find(DlgObjID(Symbol(c.id(0)))), nullptr) << c.name;
        for (uint64_t i = 0; i < 3000; ++i) {
            // Room made part way keeps what was entered before it.
            if (i == 1000) {
                ASSERT_TRUE(index.Reserve(3000)) << c.name;
                EXPECT_EQ(index.size(), expected.size()) << c.name;
            }
            // Every third id is entered again later with another node: the later one answers.
            const uint64_t key = c.id(i % 3 == 2 ? i / 3 : i);
            ASSERT_TRUE(index.Set(DlgObjID(Symbol(key)), NodeAt(nodes, i))) << c.name;
            expected[key] = NodeAt(nodes, i);
        }
        EXPECT_EQ(index.size(), expected.size()) << c.name;
        for (const auto& [key, node] : expected) ASSERT_EQ(index.Find(DlgObjID(Symbol(key))), node) << c.name;
        for (uint64_t i = 3000; i < 3500; ++i) {
            if (!expected.count(c.id(i))) {
                EXPECT_EQ(index.Find(DlgObjID(Symbol(c.id(i)))), nullptr) << c.name;
            }
        }
        EXPECT_FALSE(index.Set(DlgObjID(Symbol(c.id(4000))), nullptr)) << c.name << ": a null node is refused";
        EXPECT_EQ(index.Find(DlgObjID(Symbol(c.id(4000)))), nullptr) << c.name;
        index.clear();
        EXPECT_TRUE(index.empty()) << c.name;
        EXPECT_EQ(index.Find(DlgObjID(Symbol(c.id(3)))), nullptr) << c.name;
    }
}

} // namespace
