// The light group functions on a lamp whose groups come from its class: an edit copies the set into the
// agent's own set, an edit that changes nothing writes nothing, and the light hears each write.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/meta/CallbackEntries.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using scripttest::AgentSceneScriptTest;

namespace {

const Symbol kGroups("Light Groups");

class LuaLightGroupsTest : public AgentSceneScriptTest {
protected:
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        Scene* hill = MakeScene("hill.scene");
        AddRecord(hill, "lamp", "agent_lamp.prop");
        AddRecord(hill, "post", "agent_post.prop");
        Set<Symbol> groups;
        groups.insert(Symbol("default"));
        groups.insert(Symbol("Lantern"));
        ClassSet("agent_lamp.prop").GetObject()->SetKeyValue<Set<Symbol>>(kGroups, groups, true);
        hill->Open();
    }
    static PropertySet* Own(const char* agent) { return Find(agent)->GetAgentProps(); }
    // The groups written through the agent's own set (which keeps its writes in the runtime set), in lower
    // case (a symbol's name is spelt as it was first seen) and sorted; "-" when none were written.
    static std::string OwnGroups(const char* agent) {
        const Set<Symbol>* groups = Find(agent)->GetRuntimeProps()->GetKeyValuePtr<Set<Symbol>>(kGroups, false);
        if (!groups) return "-";
        std::vector<std::string> names;
        for (const Symbol& group : *groups) {
            std::string name = group.ToNameText();
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
        return text;
    }
};

TEST_F(LuaLightGroupsTest, EditsCopyTheInheritedGroupsAndOnlyChangesWrite) {
    const struct Case {
        const char* script;
        const char* lampGroups;
    } cases[] = {
        {"LightAddGroup('lamp', 'Lantern')", "-"},   // inherited already: nothing written
        {"LightRemoveGroup('lamp', 'Porch')", "-"},  // not there: nothing written
        {"LightAddGroup('lamp', 'Porch')", "default lantern porch"},
        {"LightRemoveGroup('lamp', 'default')", "lantern porch"},
        {"LightRemoveGroup('lamp', 'default')", "lantern porch"},
        {"LightRemoveGroup('lamp', 'Lantern'); LightRemoveGroup('lamp', 'Porch')", ""},
        {"LightAddGroup('nobody', 'Porch'); LightAddGroup(nil, 'Porch')", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.script)) << c.script;
        EXPECT_EQ(OwnGroups("lamp"), c.lampGroups) << c.script;
    }
    // The class keeps its groups; an agent without any starts from the empty set.
    EXPECT_EQ(ClassSet("agent_lamp.prop").GetObject()->GetKeyValuePtr<Set<Symbol>>(kGroups, false)->size(), 2u);
    ASSERT_TRUE(Run("LightRemoveGroup('post', 'default')"));
    EXPECT_EQ(OwnGroups("post"), "-");
    ASSERT_TRUE(Run("LightAddGroup('post', 'Moonlit')"));
    EXPECT_EQ(OwnGroups("post"), "moonlit");
}

TEST_F(LuaLightGroupsTest, TheGroupIsPrintedAndEveryWriteReachesTheKeyCallbacks) {
    // A counting callback stands for the light module's own.
    struct Counter {
        int calls = 0;
        void OnGroups(const Set<Symbol>&) { ++calls; }
    } counter;
    Own("lamp")->AddKeyCallback(kGroups, NewMethod(&counter, &Counter::OnGroups));
    mLines.clear();
    ASSERT_TRUE(Run("LightAddGroup('lamp', 'Porch'); LightAddGroup('lamp', 'Porch'); LightRemoveGroup('lamp', 'Attic')"));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(Texts("ScriptOutput"), (std::vector<std::string>{"Porch", "Porch", "Attic"}));
}

} // namespace
