// Bundles as scripts see them: listing, fetching, creating and removing entries.

#include "script/ScriptTestSupport.h"

#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "support/StreamBytes.h"

#include <algorithm>

using scripttest::ScriptTest;

namespace {

class ScriptBundleFunctionsTest : public ScriptTest {
protected:
    // "save.bundle": three property sets, each holding its own number under "n", and bytes of no known type.
    void WriteSaveBundle() {
        ResourceBundle bundle;
        const char* names[] = {"first.prop", "second.prop", "third.prop"};
        for (int i = 0; i < 3; ++i) {
            PropertySet set;
            set.SetKeyValue<int>(Symbol("n"), i + 1, true);
            ASSERT_TRUE(bundle.AddResource(names[i],
                                           SerializeResourceToMemory(&set, TypeDescriptionOf<PropertySet>(),
                                                                     ResourceAddress(Symbol(names[i])), false),
                                           TypeDescriptionOf<PropertySet>()));
        }
        ASSERT_TRUE(bundle.AddResource("raw.dat", testsupport::MemoryStreamOf({1, 2, 3}, "raw"), nullptr));
        ASSERT_TRUE(bundle.Save(String(mFolder.Join("save.bundle").c_str())));
        MountFolder();
    }
    ResourceBundle* Bundle() { return Handle<ResourceBundle>("save.bundle").GetObject(); }

    // The Lua list of Symbols the expression gives, as the entry names they equal joined by ' ' ("?" for
    // a Symbol of no entry name).
    std::string SymbolList(const std::string& expression) {
        return Eval("(function(t) local names = {'first.prop', 'second.prop', 'third.prop', 'raw.dat'} "
                    "local s = {} for i, v in ipairs(t) do s[i] = '?' "
                    "for _, n in ipairs(names) do if SymbolCompare(v, n) then s[i] = n end end end "
                    "return table.concat(s, ' ') end)(" + expression + ")");
    }
    static std::string Sorted(std::vector<const char*> names) {
        std::vector<Symbol> symbols;
        for (const char* name : names) symbols.emplace_back(name);
        std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) { return a.GetCRC() < b.GetCRC(); });
        std::string text;
        for (const Symbol& s : symbols)
            for (const char* name : names)
                if (Symbol(name) == s) text += (text.empty() ? "" : " ") + std::string(name);
        return text;
    }
};

TEST_F(ScriptBundleFunctionsTest, ListsEntriesByTypeInTheOrderOfTheirValues) {
    WriteSaveBundle();
    const std::string props = Sorted({"first.prop", "second.prop", "third.prop"});
    const std::string all = Sorted({"first.prop", "second.prop", "third.prop", "raw.dat"});
    struct Case {
        const char* call;
        std::string expected;
    } cases[] = {
        {"BundleGetResources('save')", all},
        {"BundleGetResources('save.bundle')", all},
        {"BundleGetResources('save', 'prop')", props},
        {"BundleGetResources('save', 'PROP')", props},
        {"BundleGetResources('save', 'PropertySet')", props},
        {"BundleGetResources('save', 'nosuchtype')", all},
        {"BundleGetResources('nosuchbundle')", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SymbolList(c.call), c.expected) << c.call;
}

TEST_F(ScriptBundleFunctionsTest, FetchesCreatesAndRemovesEntries) {
    WriteSaveBundle();
    EXPECT_EQ(Eval("PropertyGet(BundleGetResource('save', 'second.prop'), 'n')"), "2");
    EXPECT_EQ(Eval("BundleGetResource('save', 'absent.prop')"), "nil");
    EXPECT_EQ(Eval("BundleGetResource('nosuchbundle', 'second.prop')"), "nil");

    EXPECT_TRUE(True("rawequal(BundleCreateResource('save', 'made.prop'), BundleCreateResource('save', 'made.prop'))"));
    EXPECT_EQ(Eval("BundleCreateResource('save', 'made.prop') ~= nil"), "true");
    EXPECT_EQ(Eval("#BundleGetResources('save', 'prop')"), "4") << "created twice: one entry";
    EXPECT_EQ(Eval("BundleCreateResource('save', 'no_extension')"), "nil");
    EXPECT_EQ(Eval("BundleCreateResource('save', 'odd.nosuchext')"), "nil");

    // The last entry takes the place of a removed one.
    ResourceBundle* bundle = Bundle();
    ASSERT_NE(bundle, nullptr);
    ASSERT_EQ(bundle->Entries().back().mResNameSymbol, Symbol("made.prop"));
    EXPECT_EQ(Eval("BundleRemoveResource('save', 'first.prop')"), "true");
    EXPECT_EQ(Eval("BundleRemoveResource('save', 'first.prop')"), "false");
    EXPECT_EQ(Eval("BundleRemoveResource('nosuchbundle', 'second.prop')"), "false");
    ASSERT_EQ(bundle->Entries().size(), 4u);
    EXPECT_EQ(bundle->Entries().front().mResNameSymbol, Symbol("made.prop"));
}

} // namespace
