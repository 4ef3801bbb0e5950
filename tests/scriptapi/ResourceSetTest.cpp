// Resource sets: mappings applied all at once or not at all, priorities between sets, the preference keys that
// mirror them, unloading before they go, and the script functions over them.

#include "script/ScriptTestSupport.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <filesystem>

using scripttest::ScriptTest;

namespace {

class ResourceSetTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        mpPreferences = NewNamedSet("prefs.prop");
        *GameEngine::GetPreferences() = Handle<PropertySet>(Symbol("prefs.prop"));
        ASSERT_EQ(GameEngine::GetPreferences()->GetObject(), mpPreferences);
        mpData = ResourceLogicalLocation::New<ResourceLogicalLocation>(Symbol("<Data>"));
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("Data"), 0, mpData));
        for (const char* folder : {"A", "B"}) {
            std::filesystem::create_directories(mFolder.Join(folder));
            WriteProp(std::string(folder) + "/shared.prop", folder);
            WriteProp(std::string(folder) + "/only" + folder + ".prop", folder);
            ASSERT_TRUE(ResourceConcreteLocation_Directory::FindOrCreate(Symbol(std::string("<") + folder + ">/"),
                                                                        String(mFolder.Join(folder).c_str()), false));
        }
    }
    void TearDown() override {
        GameEngine::GetPreferences()->Clear();
        ScriptTest::TearDown();
    }
    void WriteProp(const std::string& path, const char* value) {
        PropertySet set;
        set.SetKeyValue(Symbol("Value"), value, true);
        ASSERT_TRUE(set.SaveToFile(String(mFolder.Join(path).c_str())));
    }
    static ResourcePatchSet* NewSet(const char* name, int32_t priority, uint32_t flags = 0) {
        ResourcePatchSet* set = new ResourcePatchSet();
        set->SetName(Symbol(name));
        set->SetPriority(priority);
        set->SetFlags(flags);
        return set;
    }
    std::string LocatedIn(const char* name) {
        const Ptr<ResourceConcreteLocation> found = mpData->Locate(Symbol(name));
        return found ? found->GetName().AsString().c_str() : "";
    }
    static std::string NameOf(const char* location) { return Symbol(location).AsString().c_str(); }
    Map<Symbol, int> ActiveSets() {
        Map<Symbol, int> active;
        mpPreferences->GetKeyValue<Map<Symbol, int>>(Symbol(ResourcePatchSet::kActiveSetsKey), active,
                                                    PropertySet::eOwnKeysOnly);
        return active;
    }
    Set<Symbol> StickySets() {
        Set<Symbol> sticky;
        mpPreferences->GetKeyValue<Set<Symbol>>(Symbol(ResourcePatchSet::kStickySetsKey), sticky, PropertySet::eOwnKeysOnly);
        return sticky;
    }

    PropertySet* mpPreferences = nullptr;
    ResourceLogicalLocation* mpData = nullptr;
};

TEST_F(ResourceSetTest, AMissingLocationDefersTheWholeSetOnceUntilItExists) {
    ResourcePatchSet* set = NewSet("Late", 0);
    set->AddMapping(Symbol("<A>/"), Symbol("<Data>"));
    set->AddMapping(Symbol("<Later>/"), Symbol("<Data>"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(set->Enable(false, false));
        std::vector<Ptr<ResourcePatchSet>> deferred;
        ResourcePatchSet::GetDeferred(deferred);
        ASSERT_EQ(deferred.size(), 1u) << "deferred once, however often it is asked";
        EXPECT_EQ(deferred[0].Get(), set);
    }
    EXPECT_FALSE(set->IsEnabled());
    EXPECT_EQ(mpData->GetChildCount(), 0u) << "no mapping applied while one location is missing";
    EXPECT_EQ(LocatedIn("onlyA.prop"), "");

    ASSERT_TRUE(ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Later>/"), String(mFolder.Join("B").c_str()), false));
    EXPECT_TRUE(set->Enable(false, false));
    std::vector<Ptr<ResourcePatchSet>> deferred;
    ResourcePatchSet::GetDeferred(deferred);
    EXPECT_TRUE(deferred.empty());
    EXPECT_EQ(mpData->GetChildCount(), 2u);
    EXPECT_EQ(LocatedIn("onlyA.prop"), NameOf("<A>/"));
    EXPECT_EQ(LocatedIn("onlyB.prop"), NameOf("<Later>/"));
}

TEST_F(ResourceSetTest, TheHigherPriorityAnswersAndEqualPrioritiesGoInEnablingOrder) {
    struct Case {
        int32_t first, second; // priorities of the sets mapping <A>/ and <B>/, enabled in that order
        const char* holder;
    } cases[] = {{10, 20, "<B>/"}, {20, 10, "<A>/"}, {10, 10, "<A>/"}, {-5, -5, "<A>/"}};
    int round = 0;
    for (const Case& c : cases) {
        const std::string a = "SetA" + std::to_string(round), b = "SetB" + std::to_string(round++);
        ResourcePatchSet* first = NewSet(a.c_str(), c.first);
        ResourcePatchSet* second = NewSet(b.c_str(), c.second);
        first->AddMapping(Symbol("<A>/"), Symbol("<Data>"));
        second->AddMapping(Symbol("<B>/"), Symbol("<Data>"));
        ASSERT_TRUE(first->Enable(false, false));
        ASSERT_TRUE(second->Enable(false, false));
        EXPECT_EQ(LocatedIn("shared.prop"), NameOf(c.holder)) << c.first << " then " << c.second;
        EXPECT_EQ(LocatedIn("onlyA.prop"), NameOf("<A>/"));
        EXPECT_EQ(LocatedIn("onlyB.prop"), NameOf("<B>/"));
        ASSERT_TRUE(first->Disable(false));
        ASSERT_TRUE(second->Disable(false));
        EXPECT_EQ(mpData->GetChildCount(), 0u);
    }
}

TEST_F(ResourceSetTest, EnablingWritesTheActiveAndStickyKeys) {
    ResourcePatchSet* sticky = NewSet("Sticky", 7, ResourcePatchSet::eSticky);
    ResourcePatchSet* plain = NewSet("Plain", 3);
    sticky->AddMapping(Symbol("<A>/"), Symbol("<Data>"));
    plain->AddMapping(Symbol("<B>/"), Symbol("<Data>"));
    ASSERT_TRUE(sticky->Enable(false, false));
    ASSERT_TRUE(plain->Enable(false, false));
    EXPECT_EQ(ActiveSets(), (Map<Symbol, int>{{Symbol("Sticky"), 7}, {Symbol("Plain"), 3}}));
    EXPECT_EQ(StickySets(), (Set<Symbol>{Symbol("Sticky")}));

    // Enabling an enabled set changes nothing, not even its recorded priority.
    plain->SetPriority(50);
    EXPECT_TRUE(plain->Enable(false, false));
    EXPECT_EQ(ActiveSets()[Symbol("Plain")], 3);

    ASSERT_TRUE(sticky->Disable(false));
    EXPECT_EQ(ActiveSets(), (Map<Symbol, int>{{Symbol("Plain"), 3}}));
    EXPECT_TRUE(StickySets().empty());
}

TEST_F(ResourceSetTest, ALockedResourceKeepsTheSetUnlessForced) {
    ResourcePatchSet* set = NewSet("Held", 0);
    set->AddMapping(Symbol("<A>/"), Symbol("<Data>"));
    ASSERT_TRUE(set->Enable(false, false));
    Handle<PropertySet> loaded(Symbol("onlyA.prop"));
    ASSERT_NE(loaded.GetObject(), nullptr);
    {
        HandleLock<PropertySet> lock(loaded);
        DCArray<Symbol> failed;
        EXPECT_FALSE(set->Disable(false, &failed));
        ASSERT_EQ(failed.GetSize(), 1);
        EXPECT_EQ(failed[0], Symbol("onlyA.prop"));
        EXPECT_TRUE(set->IsEnabled());
        EXPECT_EQ(LocatedIn("onlyA.prop"), NameOf("<A>/")) << "the mapping stays";
        EXPECT_TRUE(set->Disable(true));
        EXPECT_FALSE(set->IsEnabled());
        EXPECT_EQ(LocatedIn("onlyA.prop"), "");
    }
    // Unlocked and enabled again: enabling with unloading first drops what the set's sources hold.
    ASSERT_TRUE(set->Enable(false, false));
    ASSERT_NE(loaded.GetObject(), nullptr);
    EXPECT_TRUE(set->Disable(false));
    EXPECT_FALSE(loaded.IsLoaded());
}

TEST_F(ResourceSetTest, SetsAreCollectedByTheDecimalTextOfTheirNames) {
    NewSet("One", 0);
    NewSet("Two", 0);
    std::set<Symbol> all;
    ResourcePatchSet::CollectNameSymbols(all, String("*"));
    EXPECT_EQ(all, (std::set<Symbol>{Symbol("One"), Symbol("Two")}));
    std::set<Symbol> one;
    ResourcePatchSet::CollectNameSymbols(one, Symbol("One").AsString());
    EXPECT_EQ(one, (std::set<Symbol>{Symbol("One")}));
    std::set<Symbol> byText;
    ResourcePatchSet::CollectNameSymbols(byText, String("One"));
    EXPECT_TRUE(byText.empty()) << "a name's text is not kept";
    EXPECT_EQ(FindResourcePatchSet(Symbol("Two"))->GetName(), Symbol("Two"));
    EXPECT_FALSE(FindResourcePatchSet(Symbol("Three")));
    EXPECT_TRUE(gpResourceSetExists(Symbol("One")));
    EXPECT_TRUE(True("GetSubProjectExists('Projects/Two/')"));
}

TEST_F(ResourceSetTest, ScriptsCreateMapEnableAndAskSets) {
    ASSERT_TRUE(Run(R"lua(
ResourceSetCreate("Plain")
ResourceSetCreate("Plain", 40, false)
ResourceSetCreate("Flags", 20, false, true, true)
ResourceSetCreate("")
ResourceSetMapLocation("Plain", "<Data>", "<A>/")
ResourceSetMapLocation("Flags", "<Data>", "<B>/")
ResourceSetMapLocation("Nobody", "<Data>", "<B>/")
)lua"));
    struct Case {
        std::string expression;
        std::string result;
    } cases[] = {
        {"ResourceSetExists('Plain')", "true"},
        {"ResourceSetExists('Nobody')", "false"},
        {"ResourceSetIsDynamic('Plain')", "true"},
        {"ResourceSetIsBootable('Plain')", "false"},
        {"ResourceSetIsSticky('Plain')", "false"},
        {"ResourceSetIsDynamic('Flags')", "false"},
        {"ResourceSetIsBootable('Flags')", "true"},
        {"ResourceSetIsSticky('Flags')", "true"},
        {"ResourceSetEnabled('Plain')", "false"},
        {"ResourceSetEnabled('Nobody')", "false"},
        {"ResourceSetResourceExists('Plain', 'onlyA.prop')", "true"},
        {"ResourceSetResourceExists('Plain', 'onlyB.prop')", "false"},
        {"ResourceSetResourceExists('Nobody', 'onlyA.prop')", "true"},
        {"tostring(ResourceSetResourceGetURL('Nobody', 'onlyA.prop'))", "nil"},
        {"tostring(ResourceSetResourceGetURL('Plain', 'onlyB.prop'))", "nil"},
        {"ResourceSetResourceGetLocationID('Flags', 'shared.prop')", Symbol("<B>/").AsString().c_str()},
        {"tostring(ResourceSetDisable('Nobody'))", "nil"},
        {"#ResourceSetGetAll()", "2"},
        {"#ResourceSetGetAll('*', true)", "1"},
        {"ResourceSetGetAll('*', true)[1]", Symbol("Plain").AsString().c_str()},
        {"#ResourceSetGetAll('*', false, true, true)", "1"},
        {"#ResourceSetGetAll('" + std::string(Symbol("Flags").AsString().c_str()) + "')", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    EXPECT_NE(Eval("ResourceSetResourceGetURL('Plain', 'onlyA.prop')"), "");

    // The first creation's priority stands; the priority passed to an enable is stored first.
    ASSERT_TRUE(Run("ResourceSetEnable('Plain') ResourceSetEnable('Flags', 5)"));
    EXPECT_EQ(FindResourcePatchSet(Symbol("Plain"))->GetPriority(), 0);
    EXPECT_EQ(FindResourcePatchSet(Symbol("Flags"))->GetPriority(), 5);
    EXPECT_EQ(LocatedIn("shared.prop"), NameOf("<B>/"));
    // A new priority of an enabled set waits for the next enable; passing one to an enabled set changes nothing.
    ASSERT_TRUE(Run("ResourceSetChangePriority('Flags', -1) ResourceSetEnable('Plain', 99)"));
    EXPECT_EQ(FindResourcePatchSet(Symbol("Plain"))->GetPriority(), 0);
    EXPECT_EQ(LocatedIn("shared.prop"), NameOf("<B>/"));
    EXPECT_TRUE(True("ResourceSetDisable('Flags') == true"));
    ASSERT_TRUE(Run("ResourceSetEnable('Flags')"));
    EXPECT_EQ(LocatedIn("shared.prop"), NameOf("<A>/"));
    EXPECT_TRUE(True("ResourceSetEnabled('Flags')"));
    EXPECT_EQ(StickySets(), (Set<Symbol>{Symbol("Flags")}));
}

TEST_F(ResourceSetTest, AMappingIsDescribedAsItsTwoNames) {
    MetaClassDescription* description = TypeDescriptionOf<ResourcePatchSet::SetData>();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(std::string(description->GetTypeName().c_str()), "ResourcePatchSet::SetData");
    const MetaMemberEntry* member = description->mpFirstMember;
    for (const char* name : {"mSrcLocation", "mDstLocation"}) {
        ASSERT_NE(member, nullptr) << name;
        EXPECT_STREQ(member->mName, name);
        EXPECT_EQ(member->mpType, TypeDescriptionOf<Symbol>());
        member = member->mpNextMember;
    }
    EXPECT_EQ(member, nullptr);
}

} // namespace
