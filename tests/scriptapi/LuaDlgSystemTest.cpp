// The dialog-tree system's switch and settings as scripts reach them.

#include "script/ScriptTestSupport.h"

#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/DlgSystem.h"

namespace luadlgsystemtest {

using scripttest::ScriptTest;

// Checks the settings scripts can change for the dialog system as a whole: its on switch, the
// exchange remap, the default for new Script nodes and the stored run state. None of these belongs
// to a single tree, so a value set by one test would reach the next. SetUp and TearDown therefore
// both reset the switch and the remap.
class LuaDlgSystemTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ForgetDlgSystemVersion();
        DlgNodeExchange::ClearChoreAgentRemap();
    }
    void TearDown() override {
        ForgetDlgSystemVersion();
        // The last test sets this to true for a while; if it stopped early at a failed ASSERT,
        // later tests would otherwise build blocking nodes.
        SetDlgScriptNodeBlockingDefault(false);
        DlgNodeExchange::ClearChoreAgentRemap();
        ScriptTest::TearDown();
    }

    // Copies the remap into plain string pairs in the map's own order, so expected pairs must be
    // listed in that order, as "" before "Owl".
    static std::vector<std::pair<std::string, std::string>> Remap() {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& [key, value] : DlgNodeExchange::GetChoreAgentRemap())
            pairs.emplace_back(key.c_str(), value.c_str());
        return pairs;
    }
};

TEST_F(LuaDlgSystemTest, TheSystemTurnsOnForTheRestOfTheRun) {
    // The test's data has no "dialog_system_info.prop": the legacy dialogs run.
    EXPECT_TRUE(Run("assert(DlgIs20SystemEnabled() == false)"));
    EXPECT_TRUE(Run("DlgEnable20System() assert(DlgIs20SystemEnabled() == true)"));
    EXPECT_TRUE(Logged("Dlg System"));
    // No manager runs yet: the alias flag has nowhere to go, and nothing fails.
    EXPECT_TRUE(Run("DlgSetBehaviorAllowEndlessLangAliasChain() DlgSetTrace(1, {}, nil)"));
    EXPECT_TRUE(IsDlg20SystemEnabled());
}

TEST_F(LuaDlgSystemTest, TheRemapIsReplacedByThePairsGivenOrClearedByAnyOtherCount) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // A repeated key keeps its last value: A to B, then A to C, leaves A to C. A nil reads as an
    // empty text on either side of a pair. Three arguments or none leave the remap empty.
    const struct {
        const char* mCall;
        Pairs mRemap;
    } cases[] = {
        {"DlgSetExchangeChoreAgentRemap('Lamplighter', 'Lantern Bearer')", Pairs{{"Lamplighter", "Lantern Bearer"}}},
        {"DlgSetExchangeChoreAgentRemap('A', 'B', 'A', 'C')", Pairs{{"A", "C"}}},
        {"DlgSetExchangeChoreAgentRemap('A', 'B', 'C')", Pairs{}},
        {"DlgSetExchangeChoreAgentRemap()", Pairs{}},
        {"DlgSetExchangeChoreAgentRemap(nil, 'Crow', 'Owl', nil)", Pairs{{"", "Crow"}, {"Owl", ""}}},
        {"DlgSetExchangeChoreAgentRemap('X', 'Y') DlgClearExchangeChoreAgentRemap()", Pairs{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCall);
        // Each call replaces what was there.
        DlgNodeExchange::GetChoreAgentRemap()[String("Old")] = String("Gone");
        // The pair "Old" to "Gone" was put in just before, and would show up below if the call
        // merged instead of replacing.
        ASSERT_TRUE(Run(c.mCall));
        EXPECT_EQ(Remap(), c.mRemap);
    }
}

TEST_F(LuaDlgSystemTest, NewScriptNodesTakeTheBlockingDefaultAndStoredStateIsCleared) {
    // Built before the default changes and checked after it: a node takes the default when it is
    // made and does not follow it later.
    DlgNodeScript before;
    ASSERT_TRUE(Run("DlgSetScriptNodeBlockingDefault(true)"));
    DlgNodeScript after;
    EXPECT_FALSE(before.mbBlocking);
    EXPECT_TRUE(after.mbBlocking);
    ASSERT_TRUE(Run("DlgSetScriptNodeBlockingDefault(false)"));
    EXPECT_FALSE(GetDlgScriptNodeBlockingDefault());

    PropertySet* state = NewNamedSet(kDlgStatePropsName);
    state->SetKeyValue<int32_t>(Symbol("id_execution_count_map"), 2, true);
    ASSERT_TRUE(Run("DlgClearRuntimeState()"));
    int32_t count = 0;
    // Read through the pointer obtained before the call, so the value must be gone from that same
    // set.
    EXPECT_FALSE(state->GetKeyValue<int32_t>(Symbol("id_execution_count_map"), count, PropertySet::eWithParents));
}

} // namespace luadlgsystemtest
