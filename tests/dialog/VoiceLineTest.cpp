// The speaker of an older line acts its animation on the line's clock: through the actor map, the dialog
// manager's chore remap, and only when the agent, its animation manager and the animation are all there.

#include "scene/SelectableTestSupport.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/VoiceLine.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/resource/EnginePreferences.h"

namespace voicelinetest {

using scenetest::SelectableSceneTest;

// Builds a small scene and checks which agent ends up playing an older line's animation on a
// controller the test supplies. The line's prefix is looked up in the actor map named by the
// preferences, the resulting agent may be swapped by the dialog manager's remap, and that agent's
// animation manager then takes the controller. Three agents cover the outcomes: one plays
// directly, one is reached through the remap and one has no animation manager. The preferences
// handle and the remap are global, so the teardown restores the first and empties the second.
class VoiceLineTest : public SelectableSceneTest {
protected:
    void SetUp() override {
        SelectableSceneTest::SetUp();
        auto* mapper = EngineNew<ActorAgentMapper>();
        // Guard has no entry, so it can act just through the remap, and "Stranger" in the test has
        // none either. The entries are spelled in mixed case while one case asks with "WATCHMAN",
        // so the lookup has to ignore case.
        mapper->mActorAgentMap.SetKeyValue(Symbol("Watchman"), String("Watchman"), true);
        mapper->mActorAgentMap.SetKeyValue(Symbol("Crow"), String("Crow"), true);
        HandleObjectInfoTable::CreateForObject(mapper, TypeDescriptionOf<ActorAgentMapper>(), true, Symbol("talk.aam"));
        auto* preferences = EngineNew<PropertySet>();
        preferences->SetKeyValue(Symbol("Actor to Agent Map"), String("talk.aam"), true);
        HandleObjectInfoTable::CreateForObject(preferences, TypeDescriptionOf<PropertySet>(), true, Symbol("prefs.prop"));
        // Saved before it is overwritten, so that the teardown can put the engine's own
        // preferences back.
        mPreviousPreferences = EnginePreferences();
        EnginePreferences() = Handle<PropertySet>(Symbol("prefs.prop"));

        auto* animation = EngineNew<Animation>();
        animation->mLength = 2.0f;
        HandleObjectInfoTable::CreateForObject(animation, TypeDescriptionOf<Animation>(), true, Symbol("nod.anm"));
        Add("Watchman", Vector3(0, 0, 0));
        Add("Guard", Vector3(1, 0, 0));
        Add("Crow", Vector3(2, 0, 0));
        Open();
        // Passing true creates the animation manager. Crow is left out on purpose, as the agent
        // that exists in the scene and in the map but cannot play anything.
        for (const char* name : {"Watchman", "Guard"})
            AnimationManager::GetForAgent(AgentNamed(name)->GetNode(), Symbol(), true)->mpAgent = AgentNamed(name);
    }
    void TearDown() override {
        DialogManager::mChoreAgentRemap.clear();
        // The test's own reference goes before the controllers are killed and given one last
        // update, and the preferences are restored after that.
        mController = nullptr;
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        EnginePreferences() = mPreviousPreferences;
        SelectableSceneTest::TearDown();
    }
    // Tells whether the agent's animation manager holds this very controller. The lookup passes
    // false so that asking does not create a manager; an agent without one controls nothing.
    static bool Controls(Agent* agent, const Ptr<PlaybackController>& controller) {
        AnimationManager* manager = AnimationManager::GetForAgent(agent->GetNode(), Symbol(), false);
        if (!manager) return false;
        for (const Ptr<PlaybackController>& held : manager->mpControllers)
            if (held == controller) return true;
        return false;
    }

    Handle<PropertySet> mPreviousPreferences;
    Ptr<PlaybackController> mController;
};

// Each row changes one condition. An actor that is missing, an agent without an animation manager
// and a line marked as having no animation must all answer false and leave the controller
// unattached.
TEST_F(VoiceLineTest, TheSpeakerOrItsRemappedAgentActsTheLineOnlyWhenEverythingIsThere) {
    const struct {
        const char* what;
        const char* prefix;
        const char* remapTo; // empty: no remap
        bool noAnim;
        bool answer;
        const char* actor; // the agent that acts, or null
    } cases[] = {
        {"the speaker", "WATCHMAN", "", false, true, "Watchman"},
        {"a remapped speaker", "Watchman", "Guard", false, true, "Guard"},
        {"an agent without an animation manager", "Crow", "", false, false, nullptr},
        {"an actor nobody plays", "Stranger", "", false, false, nullptr},
        {"a line without animation", "Watchman", "", true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DialogManager::mChoreAgentRemap.clear();
        // The remap is keyed by the agent that the actor map gave, so "Watchman" becomes "Guard"
        // after the prefix has been resolved.
        if (*c.remapTo) DialogManager::mChoreAgentRemap["Watchman"] = c.remapTo;
        LanguageResource line;
        line.mPrefix = c.prefix;
        line.mhAnimation = Handle<Animation>("nod.anm");
        line.mbNoAnim = c.noAnim;
        // A new controller for each row, so one that an agent still holds from an earlier row
        // cannot be taken for this row's.
        mController = new PlaybackController;
        EXPECT_EQ(ApplyLineAnimationToSpeaker(&line, mController), c.answer);
        // Both agents are checked in each row: with the remap Guard must hold the controller and
        // Watchman must not.
        for (const char* name : {"Watchman", "Guard"})
            EXPECT_EQ(Controls(AgentNamed(name), mController), c.actor && std::string(c.actor) == name) << name;
    }
    // A missing line is answered with false rather than used.
    EXPECT_FALSE(ApplyLineAnimationToSpeaker(nullptr, mController));
}

} // namespace voicelinetest
