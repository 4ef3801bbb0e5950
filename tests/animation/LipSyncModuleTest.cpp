/*
 * Checks that lip-sync key changes on an agent end up as a value on its mouth key. The set-up
 * builds a scene, a module property set that one of two agents inherits, and a table mapping
 * phonemes to constant mouth shapes. Tests then set keys such as "Phoneme Table" and "Phoneme",
 * whose callbacks make the module choose a table entry and start controllers, and step frames
 * until the mixed value can be read from the agent. The table key has to be set before phoneme
 * keys, which are ignored while there is no current entry.
 */
#include "scene/SelectableTestSupport.h"

#include "animation/AnimationTestValues.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/LipSync.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/LipSync2.h"
#include "GameEngine/core/EngineHeap.h"

#include <gtest/gtest.h>

namespace lipsyncmoduletest {

using scenetest::SelectableSceneTest;
using FloatValue = animtest::FixedValue<float>;

const Symbol kMouth("Mouth Open");

// Bob inherits "module_lipsync.prop" (with its defaults), Cat does not; both have a "Mouth Open" key that the
// mouth shapes of "mouth.ptable" animate: "AA" holds it at 0.8, "EE" at 0.2.
class LipSyncModuleTest : public SelectableSceneTest {
protected:
    // The order matters: the module set gets its defaults and the agents their keys and parent
    // before Open(), because the module is attached while the scene is set up, to agents that
    // inherit the set by then.
    void SetUp() override {
        SelectableSceneTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        mModule = Handle<PropertySet>(String("module_lipsync.prop"));
        PropertySet* module = PropertySet::LoadedSet(mModule);
        ASSERT_NE(module, nullptr);
        LipSync::AddModuleDefaults(*module);
        for (const char* name : {"Bob", "Cat"}) {
            Scene::AgentInfo* info = Add(name, Vector3(0, 0, 0), false);
            ASSERT_NE(info, nullptr);
            info->mAgentSceneProps.SetKeyValue<float>(kMouth, 0.5f, true);
            if (std::string(name) == "Bob") info->mAgentSceneProps.AddParent(mModule, true, true, false, false);
        }
        // The handle makes the table available by name as "mouth.ptable", and each shape is
        // likewise registered under its own file name.
        auto* table = EngineNew<PhonemeTable>();
        mTable = Handle<PhonemeTable>(
            HandleObjectInfoTable::CreateForObject(table, TypeDescriptionOf<PhonemeTable>(), true, Symbol("mouth.ptable")));
        table->SetPhonemeAnimation(Symbol("AA"), Shape("aa.anm", 0.8f));
        table->SetPhonemeAnimation(Symbol("EE"), Shape("ee.anm", 0.2f));
        Open();
    }
    // Agents go first and take their modules with them, then the remaining controllers are killed.
    // The fixture's handles are let go before the base class tears down what they refer to.
    void TearDown() override {
        Scene::RemoveAllScenes();
        PlaybackController::KillAll();
        mTable = Handle<PhonemeTable>();
        mModule.Clear();
        SelectableSceneTest::TearDown();
    }

    // Builds a one-second animation that holds one constant. Naming the value after the mouth key
    // and marking it as a property value is what ties it to that key on the agent. Because the
    // animation is registered by name, later code can ask for "ee.anm" as a handle or as a chore
    // resource without building it again.
    static Handle<Animation> Shape(const char* name, float value) {
        auto* animation = EngineNew<Animation>();
        animation->mLength = 1.0f;
        auto* mouth = new FloatValue(value);
        mouth->mName = kMouth;
        mouth->SetValueKind(AnimationManager::kValueKindProperty);
        EXPECT_TRUE(animation->AddValue(mouth));
        return Handle<Animation>(
            HandleObjectInfoTable::CreateForObject(animation, TypeDescriptionOf<Animation>(), true, Symbol(name)));
    }
    template <class T>
    static void SetKey(Agent* agent, const char* key, const T& value) {
        // Key callbacks are queued until flushed. Flushing here means the module has already
        // reacted when SetKey returns, so tests can check its state on the next line without
        // running a frame.
        agent->GetAgentProps()->SetKeyValue<T>(Symbol(key), value, true);
        PropertySet::FlushPendingCallbacks();
    }
    // The module's step, then the frame's controllers and animation managers.
    static void Frame(LipSync& lipSync, float dt) {
        lipSync.Update(dt);
        PlaybackController::UpdateAll(0.0f, 0.0f);
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(0xFFFFFFFE);
        PropertySet::FlushPendingCallbacks();
    }
    // Reads with parents because the starting 0.5 is set on the scene properties, not on the
    // runtime set. The -1 lies outside the values used here, so a read that finds nothing stands
    // out.
    static float Mouth(Agent* agent) {
        float value = -1.0f;
        agent->GetRuntimeProps()->GetKeyValue<float>(kMouth, value, PropertySet::eWithParents);
        return value;
    }

    Handle<PropertySet> mModule;
    Handle<PhonemeTable> mTable;
};

TEST_F(LipSyncModuleTest, InheritingAgentsGetTheModuleAndItsKeysDriveTheMouth) {
    Agent* bob = AgentNamed("Bob");
    Agent* cat = AgentNamed("Cat");
    LipSync* lipSync = LipSync::Find(bob);
    ASSERT_NE(lipSync, nullptr) << "set-up attaches the module to an agent inheriting its set";
    EXPECT_EQ(lipSync->GetAgent(), bob);
    EXPECT_EQ(LipSync::Find(cat), nullptr);
    EXPECT_EQ(lipSync->GetLastKey().mPhoneme, Symbol("Neutral")) << "the keys' values arrive at once";
    EXPECT_EQ(lipSync->GetCurrentEntry(), nullptr) << "no table yet";

    SetKey(bob, "Phoneme Table", mTable);
    LipSync::TableEntry* entry = lipSync->GetCurrentEntry();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->mMerged.mValues.GetSize(), 1) << "both shapes animate one key: one mixer";
    EXPECT_EQ(entry->mMerged.mValues[0]->mName, kMouth);
    AnimationManager* manager = AnimationManager::GetForAgent(bob->GetNode(), Symbol(), false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->mpControllers.count(entry->mpMaster), 1u) << "the merged animation plays on the agent";
    EXPECT_TRUE(entry->mpMaster->IsActiveInTree());

    // Starting a phoneme does not need a frame: the flushed callback already makes it active. The
    // two frames after it advance the fade until AA has full weight, giving 0.8.
    SetKey(bob, "Phoneme", PhonemeKey(Symbol("AA"), 0.1f, 0.2f, 0.1f, 1.0f));
    ASSERT_EQ(entry->CountActive(), 1);
    EXPECT_EQ(entry->mActive.front()->mpController->mPriority, 11100);
    Frame(*lipSync, 0.1f);
    Frame(*lipSync, 0.1f);
    EXPECT_NEAR(Mouth(bob), 0.8f, 1e-4f) << "at the hold's start the mouth is all AA";
    EXPECT_FLOAT_EQ(Mouth(cat), 0.5f);

    // The override key starts a phoneme too; the newer one wins.
    SetKey(bob, "Phoneme Override", PhonemeKey(Symbol("EE"), 0.0f, 0.3f, 0.1f, 1.0f));
    // AA is still active when EE starts, so both count. The newer phoneme is at the front with a
    // priority 100 higher, 11200 against 11100, and that is why the mouth goes to 0.2 instead of a
    // mix with 0.8.
    ASSERT_EQ(entry->CountActive(), 2);
    EXPECT_EQ(entry->mActive.front()->mpController->mPriority, 11200);
    Frame(*lipSync, 0.1f);
    EXPECT_NEAR(Mouth(bob), 0.2f, 1e-4f);

    // Disabling does not stop or remove the phonemes. It sets the contribution of the master
    // controller to 0, which mutes what plays under it, and enabling puts it back to 1.
    SetKey(bob, "Phoneme Enable", false);
    EXPECT_FALSE(lipSync->IsEnabled());
    EXPECT_EQ(entry->mpMaster->mContribution, 0.0f);
    SetKey(bob, "Phoneme Enable", true);
    EXPECT_EQ(entry->mpMaster->mContribution, 1.0f);

    // Once detached, keys reach the module no more.
    lipSync->DetachFromAgent();
    SetKey(bob, "Phoneme", PhonemeKey(Symbol("AA"), 0.1f, 0.0f, 0.1f, 1.0f));
    // The count is still 2 because the new AA key was not heard and no frame has run that could
    // end the older two. Attaching again afterwards lets the removal of the scene take the module
    // along.
    EXPECT_EQ(entry->CountActive(), 2);
    lipSync->SetAgent(bob);
    // The module goes with its agent, its callbacks with it.
    Scene::RemoveAllScenes();
    EXPECT_EQ(Periodic::GetCount(), 0);
}

TEST_F(LipSyncModuleTest, AMouthShapeThatCannotPlayStartsNothing) {
    Agent* bob = AgentNamed("Bob");
    LipSync* lipSync = LipSync::Find(bob);
    ASSERT_NE(lipSync, nullptr);
    // The broken shape is added before the table key is set, since setting the key is what builds
    // the entry and its idle instances. MM gets none, while AA in the same table still gets one.
    mTable.GetObject()->SetPhonemeAnimation(Symbol("MM"), Handle<Animation>(String("missing.anm")));
    SetKey(bob, "Phoneme Table", mTable);
    LipSync::TableEntry* entry = lipSync->GetCurrentEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->CountIdle(Symbol("MM")), 0);
    EXPECT_EQ(entry->CountIdle(Symbol("AA")), 1);
    SetKey(bob, "Phoneme", PhonemeKey(Symbol("MM"), 0.1f, 0.0f, 0.1f, 1.0f));
    EXPECT_EQ(entry->CountActive(), 0);
    // A phoneme that does not start must not use up a priority either, so the next one is still
    // the first value.
    EXPECT_EQ(lipSync->GetNextPriority(), LipSync::kFirstPhonemePriority);

    // A table that cannot be loaded leaves no current table; keys are then ignored.
    SetKey(bob, "Phoneme Table", Handle<PhonemeTable>(String("missing.ptable")));
    EXPECT_EQ(lipSync->GetCurrentEntry(), nullptr);
    SetKey(bob, "Phoneme", PhonemeKey(Symbol("AA"), 0.1f, 0.0f, 0.1f, 1.0f));
    EXPECT_EQ(lipSync->GetNextPriority(), LipSync::kFirstPhonemePriority);
}

TEST_F(LipSyncModuleTest, AChoreMouthShapePlaysItsAgentOfTheSpeakersNameOrDefault) {
    // This is a static pointer shared by the whole process. The table plays chore shapes through
    // it, so it is set before any chore is used and cleared again at the end of the test.
    PhonemeTable::spPlayChoreShape = &PlayPhonemeChore;
    struct Case {
        const char* what;
        const char* choreAgent;
        bool plays;
    } cases[] = {
        {"the speaker's own chore agent", "Bob", true},
        {"the default chore agent", "default", true},
        {"another agent's only", "Cat", false},
    };
    int32_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* chore = EngineNew<Chore>();
        // Each chore is registered by name, so the counter gives each case its own, such as
        // "shape0.chore".
        const std::string name = "shape" + std::to_string(made++) + ".chore";
        chore->mName = name.c_str();
        chore->mLength = 1.0f;
        // Both calls return an index, negative on failure. The resource belongs to the chore as a
        // whole until it is also added to the agent, and that link decides whose mouth it moves.
        const int32_t agent = chore->AddAgent(String(c.choreAgent));
        const int32_t resource = chore->AddResource(Symbol("ee.anm"), TypeDescriptionOf<Animation>(), 0);
        ASSERT_GE(agent, 0);
        ASSERT_GE(resource, 0);
        chore->GetAgent(agent)->AddResource(resource);
        const Handle<Chore> handle(
            HandleObjectInfoTable::CreateForObject(chore, TypeDescriptionOf<Chore>(), true, Symbol(name.c_str())));
        Ptr<PlaybackController> controller(new PlaybackController());
        // The same phoneme is played twice, first as an animation and then, once SetPhonemeChore
        // has replaced the shape, as a chore. Just the second depends on the agent's name: a chore
        // for "Cat" alone has nothing for Bob and gives null.
        Animation* played = mTable.GetObject()->PlayPhoneme(Symbol("EE"), AgentNamed("Bob"), controller.Get());
        EXPECT_NE(played, nullptr) << "an animation shape needs no chore";
        mTable.GetObject()->SetPhonemeChore(Symbol("EE"), handle);
        played = mTable.GetObject()->PlayPhoneme(Symbol("EE"), AgentNamed("Bob"), controller.Get());
        EXPECT_EQ(played != nullptr, c.plays);
        if (played) {
            EXPECT_NE(controller->FindObjData<ChoreInst>(Symbol()), nullptr) << "the controller owns the chore";
            EXPECT_NE(played->FindAnimatedValue(kMouth), nullptr);
        }
        controller->Kill();
        // Puts the animation shape back for the next case, which again expects its first play to
        // need no chore.
        mTable.GetObject()->SetPhonemeAnimation(Symbol("EE"), Handle<Animation>(String("ee.anm")));
    }

    // Played through the module, the chore's value reaches the agent.
    auto* chore = EngineNew<Chore>();
    chore->mName = "ee_shape.chore";
    chore->mLength = 1.0f;
    const int32_t agent = chore->AddAgent(String("default"));
    const int32_t resource = chore->AddResource(Symbol("ee.anm"), TypeDescriptionOf<Animation>(), 0);
    chore->GetAgent(agent)->AddResource(resource);
    // The chore shape must be in the table before the "Phoneme Table" key is set below, because
    // the module prepares its phonemes when that key arrives.
    mTable.GetObject()->SetPhonemeChore(
        Symbol("EE"),
        Handle<Chore>(HandleObjectInfoTable::CreateForObject(chore, TypeDescriptionOf<Chore>(), true,
                                                             Symbol("ee_shape.chore"))));
    Agent* bob = AgentNamed("Bob");
    SetKey(bob, "Phoneme Table", mTable);
    LipSync* lipSync = LipSync::Find(bob);
    ASSERT_NE(lipSync, nullptr);
    SetKey(bob, "Phoneme", PhonemeKey(Symbol("EE"), 0.0f, 0.3f, 0.1f, 1.0f));
    ASSERT_NE(lipSync->GetCurrentEntry(), nullptr);
    EXPECT_EQ(lipSync->GetCurrentEntry()->CountActive(), 1);
    Frame(*lipSync, 0.1f);
    Frame(*lipSync, 0.1f);
    EXPECT_NEAR(Mouth(bob), 0.2f, 1e-4f);
    PhonemeTable::spPlayChoreShape = nullptr;
}

} // namespace lipsyncmoduletest
