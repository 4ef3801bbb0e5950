/*
 * Drives the two footstep modules on two agents of one scene and reads back what the sound system
 * was asked to play. A test sets module properties, moves foot nodes by hand and calls Update, or
 * asks a module for a step directly. The results are then read from the playback schedulers, the
 * foot monitors or the length of the frame queue. The scene and foot nodes belong to the fixture,
 * but the sound, resource, module and clock state is global, so SetUp and TearDown must run in
 * their given order.
 */
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "meta/MetaStreamTestSupport.h"

#include "Host/audio/AudioBackend.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using metatest::MetaRegistered;
using SoundSystemInternal::MainThread::SoundRecord;
using Material = SoundFootsteps::EnumMaterial;

namespace {

using SoundFiles = DCArray<Handle<SoundData>>;

// Both footstep module sets in memory, the sound system on a scripted mixer, loaded step files, an event name
// that cannot load (another type holds it), and a scene whose footstep walk boxes put gravel under the origin
// and grass further on. "walker" carries Footsteps2, "guard" FootSteps; each has two feet on its node.
class Footsteps : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(ResourceSystem::Initialize());
        // A set is registered under each module file name before LoadModuleSets runs; the two
        // footstep files get defaults and the others stay empty.
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            auto* set = new PropertySet();
            const std::string name = AgentModules::GetModuleFileName(file);
            if (name == FootSteps::kModuleFile) FootSteps::AddModuleDefaults(*set);
            if (name == Footsteps2::kModuleFile) Footsteps2::AddModuleDefaults(*set);
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name.c_str()));
        }
        AgentModules::LoadModuleSets();
        for (const char* wave : {"step1.wav", "step3.wav", "wood.wav"})
            HandleObjectInfoTable::CreateForObject(new SoundData(), TypeDescriptionOf<SoundData>(), true, Symbol(wave));
        HandleObjectInfoTable::CreateForObject(new PropertySet(), TypeDescriptionOf<PropertySet>(), true,
                                               Symbol("{bad}"));
        auto* boxes = static_cast<WalkBoxes*>(TypeDescriptionOf<WalkBoxes>()->New());
        ASSERT_NE(boxes, nullptr);
        // At z = 0 this triangle spans x -1 to 1, so an agent at the origin stands on gravel. The
        // grass triangle spans x 5 to 7 there, which is why a foot offset of 6 puts both feet, at
        // 5.9 and 6.1, over grass.
        const int gravel = boxes->AddTri(Vector3(-2, 0, -2), Vector3(2, 0, -2), Vector3(0, 0, 2), false);
        const int grass = boxes->AddTri(Vector3(4, 0, -2), Vector3(8, 0, -2), Vector3(6, 0, 2), false);
        ASSERT_GE(gravel, 0);
        ASSERT_GE(grass, 0);
        boxes->mTris[gravel].mFootstepMaterial = Material(Material::eGravel);
        boxes->mTris[grass].mFootstepMaterial = Material(Material::eGrass);
        HandleObjectInfoTable::CreateForObject(boxes, TypeDescriptionOf<WalkBoxes>(), true, Symbol("steps.wbox"));
        StartSound();
        // The modules need time to pass: in a scene whose time stands still, Update takes no
        // notice of a foot's movement.
        FrameClock::Get().SetFixedStep(1.0f / 30.0f);
        FrameClock::Get().UpdateFrameTime(false);

        mScene.mName = "yard";
        AddRecord("walker", Footsteps2::kModuleFile);
        AddRecord("guard", FootSteps::kModuleFile);
        mScene.Open();
        mScene.SetFootstepWalkBoxes(Handle<WalkBoxes>(Symbol("steps.wbox")));
        for (const char* agent : {"walker", "guard"})
            for (const char* foot : {"foot_l", "foot_r"}) AddFoot(agent, foot);
        // The unknown name in the middle must neither cut the list short nor disturb its order:
        // foot_l still steps first and foot_r second.
        Set<DCArray<Symbol>>("walker", "Footsteps2 - Foot Nodes", Symbols({"foot_l", "missing", "foot_r"}));
        DCArray<String> names;
        for (const char* foot : {"foot_l", "foot_r"}) names.Push(String(foot));
        Set<DCArray<String>>("guard", "Footsteps - Foot Nodes", names);
        Set<bool>("guard", "Footsteps - Use Walk Animator", false);
    }
    void TearDown() override {
        // The foot references and the walk box handle are let go while the resource system still
        // runs, and the agents go before the sound system, which their modules may still send
        // unloads to.
        mFeet.clear();
        Scene::RemoveAllScenes();
        mScene.SetFootstepWalkBoxes(Handle<WalkBoxes>());
        SoundSystem::Shutdown();
        SoundSystem::SetStartSettings(SoundStartSettings());
        FrameClock::Get().SetFixedStep(0.0f);
        AgentModules::ClearModuleSets();
        ResourceSystem::Shutdown();
        MetaRegistered::TearDown();
    }
    // Called from SetUp and again by the test that shuts sound down midway. The settings supply
    // the backend, so they have to be in place before Initialize. A failed assertion here leaves
    // this function but not its caller.
    static void StartSound() {
        SoundStartSettings settings;
        settings.mBackendFactory = [] { return std::make_unique<ScriptedAudioBackend>(); };
        settings.mPoolBytes = 4 << 20;
        SoundSystem::SetStartSettings(settings);
        SoundSystem::Initialize();
        ASSERT_NE(GetSoundSystem(), nullptr);
    }
    void AddRecord(const char* name, const char* module) {
        Scene::AgentInfo* info = mScene.AddAgentInfo(name, Handle<PropertySet>());
        ASSERT_NE(info, nullptr);
        // Making the module's property set a parent of the agent's scene properties is what gives
        // the agent the module once the scene opens.
        info->mAgentSceneProps.AddParent(Handle<PropertySet>(String(module)), true, true, false, false);
    }
    void AddFoot(const char* agent, const char* name) {
        Ptr<Node> foot;
        ASSERT_TRUE(Node::Create(foot));
        foot->mName = Symbol(name);
        Node* body = Agent::FindAgent(Symbol(agent))->GetNode();
        foot->mpAgent = body->mpAgent;
        ASSERT_TRUE(foot->AttachTo(body));
        mFeet[std::string(agent) + "/" + name] = foot;
    }
    // Puts a foot at a height above the agent's origin (left feet at x -0.1, right ones at x 0.1).
    void Lift(const char* agent, const char* foot, float height) {
        Node* node = mFeet.at(std::string(agent) + "/" + foot).Get();
        const float x = std::string(foot) == "foot_l" ? -0.1f : 0.1f;
        node->mLocalXform.mTrans = Vector3(x + mFootX, height, 0.0f);
        node->Invalidate();
    }
    template <class T>
    static void Set(const char* agent, const char* key, const T& value) {
        Agent::FindAgent(Symbol(agent))->GetAgentProps()->SetKeyValue<T>(Symbol(key), value, true);
        // Flushing here lets the module react to the change before the next statement, so a test
        // can read its monitors or play a step right after a Set.
        PropertySet::FlushPendingCallbacks();
    }
    static DCArray<Symbol> Symbols(std::initializer_list<const char*> names) {
        DCArray<Symbol> out;
        for (const char* name : names) out.Push(Symbol(name));
        return out;
    }
    static SoundFiles Files(std::initializer_list<const char*> names) {
        SoundFiles out;
        for (const char* name : names) out.Push(Handle<SoundData>(Symbol(name)));
        return out;
    }
    template <class T>
    static T* Module(const char* agent) {
        return Agent::FindAgent(Symbol(agent))->GetNode()->FindObjData<T>(Symbol());
    }
    // The sounds played so far, in the order they were played.
    static std::vector<SoundRecord*> Played() {
        std::vector<SoundRecord*> played;
        auto& context = GetSoundSystem()->GetContext();
        // Walks the scheduler ids upward, so the list is in play order as long as ids are handed
        // out ascending and the schedulers still exist. Ids from 512 on would not be seen.
        for (int32_t id = 0; id < 512; ++id)
            if (auto* scheduler = context.FindScheduler(id)) played.push_back(scheduler->GetSound());
        return played;
    }
    static std::vector<Symbol> PlayedNames() {
        std::vector<Symbol> names;
        for (SoundRecord* sound : Played()) names.push_back(sound->mPlay.mRequest.mhResource.GetObjectName());
        return names;
    }
    static std::vector<Symbol> Names(std::initializer_list<const char*> names) {
        std::vector<Symbol> out;
        for (const char* name : names) out.push_back(Symbol(name));
        return out;
    }
    // One frame of the modules with the given foot heights (both feet of both agents).
    void Step(float left, float right) {
        // The walker updates before the guard, so within one frame its sounds come first in
        // Played() and the guard's comes last.
        for (const char* agent : {"walker", "guard"}) {
            Lift(agent, "foot_l", left);
            Lift(agent, "foot_r", right);
        }
        Module<Footsteps2>("walker")->Update();
        Module<FootSteps>("guard")->Update();
    }
    // Covers the cases the event lookup has to handle: the default bank maps gravel to the event
    // that cannot load and grass to another, while "boots" maps gravel alone and must use its own
    // event for the rest.
    static void SetWalkerBanks() {
        Footsteps2::FootstepBank fallback;
        fallback.mEventName = SoundEventName<0>(Symbol("{default}"));
        fallback.mMaterialMap[Material(Material::eGravel)] = SoundEventName<0>(Symbol("{bad}"));
        fallback.mMaterialMap[Material(Material::eGrass)] = SoundEventName<0>(Symbol("{grass}"));
        Footsteps2::FootstepBank boots;
        boots.mEventName = SoundEventName<0>(Symbol("{boots}"));
        boots.mMaterialMap[Material(Material::eGravel)] = SoundEventName<0>(Symbol("{boots_gravel}"));
        Map<Symbol, Footsteps2::FootstepBank> banks;
        banks[Symbol("boots")] = boots;
        Set<Footsteps2::FootstepBank>("walker", "Footsteps2 - Default Footstep Bank", fallback);
        Set<Map<Symbol, Footsteps2::FootstepBank>>("walker", "Footsteps2 - Footstep Banks", banks);
    }
    // A single reading means little; the preload test compares two of them, which works while the
    // queue is not drained in between.
    static uint32_t QueuedBytes() { return GetSoundSystem()->GetAudioContext().mFrameQueue.GetWriteLength(); }

    Scene mScene;
    std::map<std::string, Ptr<Node>> mFeet;
    float mFootX = 0.0f;
};

} // namespace

TEST_F(Footsteps, AFootSoundsOnceItRoseAboveTheMaxHeightAndFellBelowTheMinHeightStrictly) {
    SetWalkerBanks();
    // The limits are 0.075 for rising and 0.05 for landing, both strict. Heights 0.08 then 0.049
    // make a step; 0.08 then 0.05 leave the foot raised, and 0.075 does not raise it.
    const struct {
        const char* what;
        std::vector<float> heights;
        size_t steps;
    } cases[] = {
        {"at the max height a foot stays down", {0.075f, 0.0f}, 0},
        {"at the min height a raised foot stays raised", {0.08f, 0.05f}, 0},
        {"above, then below", {0.08f, 0.049f}, 1},
        {"two full steps", {0.2f, 0.0f, 0.2f, 0.0f}, 2},
        {"lowering without lifting first", {0.0f, 0.0f}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second case ends with the foot still raised, so the monitors are rebuilt rather than
        // carrying that state into the next case.
        Set<DCArray<Symbol>>("walker", "Footsteps2 - Foot Nodes", Symbols({"foot_l"})); // monitors anew, down
        const size_t before = Played().size();
        for (float height : c.heights) {
            Lift("walker", "foot_l", height);
            Module<Footsteps2>("walker")->Update();
        }
        EXPECT_EQ(Played().size() - before, c.steps);
    }
}

TEST_F(Footsteps, BothFeetLandingInOneFrameAreTwoPlacedStepsForFootsteps2AndOneForFootSteps) {
    SetWalkerBanks();
    Set<SoundFiles>("guard", "Footsteps - Sound files", Files({"step1.wav"}));
    Step(0.2f, 0.2f);
    Step(0.0f, 0.0f);
    std::vector<SoundRecord*> played = Played();
    // Two from the walker and one from the guard: FootSteps plays a single sound for a frame in
    // which both feet land.
    ASSERT_EQ(played.size(), 3u);
    // The walker's two, in the order of its foot nodes, placed at each foot.
    for (int i = 0; i < 2; ++i) {
        const SoundPlayRecord& play = played[size_t(i)]->mPlay;
        EXPECT_EQ(play.mRequest.mKind, SoundPlayRequest::eSoundEventData);
        EXPECT_EQ(play.mbFixedPosition, 1);
        EXPECT_FLOAT_EQ(play.mPosition[0], i == 0 ? -0.1f : 0.1f);
    }
    // The guard's one: its file, not placed, at the volume adjust's default.
    const SoundPlayRecord& guard = played[2]->mPlay;
    EXPECT_EQ(guard.mRequest.mKind, SoundPlayRequest::eSoundData);
    EXPECT_EQ(guard.mRequest.mhResource.GetObjectName(), Symbol("step1.wav"));
    EXPECT_EQ(guard.mbFixedPosition, 0);
    EXPECT_EQ(guard.mb3d, 0);
    EXPECT_FLOAT_EQ(guard.mpController->mContribution, 0.9f);
    EXPECT_TRUE(guard.mBusName.IsEmpty());

    Set<Symbol>("guard", "Footsteps - Bus", Symbol("bus:/Steps"));
    Step(0.2f, 0.0f);
    Step(0.0f, 0.0f);
    EXPECT_EQ(Played().back()->mPlay.mBusName, Symbol("bus:/Steps"));
}

TEST_F(Footsteps, NoTimeMovesNoFootAndNoSoundSystemPlaysNothingWhileDetectionGoesOn) {
    SetWalkerBanks();
    Set<SoundFiles>("guard", "Footsteps - Sound files", Files({"step1.wav"}));
    mScene.SetTimeScale(0.0f);
    // With no scene time the monitors stay down. The later drop to 0 is then no landing, which is
    // why nothing has played.
    Step(0.2f, 0.2f);
    mScene.SetTimeScale(1.0f);
    Step(0.0f, 0.0f);
    EXPECT_TRUE(Played().empty()) << "the lift in a stopped scene was not seen";

    SoundSystem::Shutdown();
    Step(0.2f, 0.2f);
    Step(0.0f, 0.0f);
    EXPECT_TRUE(Module<Footsteps2>("walker")->mFootMonitors[0].mbDown) << "the landing was still seen";
    EXPECT_TRUE(Module<FootSteps>("guard")->mFootMonitors[0].mbDown);
    StartSound();
    Step(0.2f, 0.2f);
    Step(0.0f, 0.0f);
    // Two walker steps and one guard step, from the last pair of frames alone: the landing made
    // without sound is not played later.
    EXPECT_EQ(Played().size(), 3u);
}

TEST_F(Footsteps, Footsteps2ChoosesItsEventByBankAndMaterialFallingBackToTheBanksOwnEvent) {
    SetWalkerBanks();
    // The lookup picks the bank first and the material within it second. A material that is
    // unmapped, or whose event does not load, gives the event of the chosen bank, so boots on
    // grass is {boots} and not the default bank's {grass}.
    const struct {
        const char* selected;
        int32_t material;
        const char* expected; // nullptr: silence
    } cases[] = {
        {"", Material::eGrass, "{grass}"},
        {"", Material::eGravel, "{default}"},       // mapped to an event that cannot load
        {"", Material::eWood, "{default}"},         // not mapped
        {"boots", Material::eGravel, "{boots_gravel}"},
        {"boots", Material::eGrass, "{boots}"},
        {"missing", Material::eGrass, "{grass}"},   // a bank the map lacks: the default bank
        {"missing", Material::eDefault, "{default}"},
    };
    Footsteps2* module = Module<Footsteps2>("walker");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " " + std::to_string(c.material));
        Set<Symbol>("walker", "Footsteps2 - Selected Footstep Bank", Symbol(c.selected));
        const size_t before = Played().size();
        module->PlayFootstepFromBank(Vector3(1, 2, 3), Symbol(c.selected), Material(c.material));
        ASSERT_EQ(Played().size(), before + 1);
        EXPECT_EQ(PlayedNames().back(), Symbol(c.expected));
    }
    // An empty event is silence.
    Set<Footsteps2::FootstepBank>("walker", "Footsteps2 - Default Footstep Bank", Footsteps2::FootstepBank());
    Set<Symbol>("walker", "Footsteps2 - Selected Footstep Bank", Symbol());
    const size_t before = Played().size();
    module->PlayFootstepFromBank(Vector3(), Symbol(), Material(Material::eWood));
    EXPECT_EQ(Played().size(), before);
}

TEST_F(Footsteps, TheMaterialIsTheOneUnderTheAgentsOriginNotUnderTheFoot) {
    SetWalkerBanks();
    Set<Symbol>("walker", "Footsteps2 - Selected Footstep Bank", Symbol("boots"));
    EXPECT_EQ(Footsteps2::FindFootstepMaterial(*Agent::FindAgent(Symbol("walker"))).mVal, int32_t(Material::eGravel));
    // The feet move to x 5.9 and 6.1 while the agent stays at the origin. If the foot decided,
    // boots on grass would give {boots}, so {boots_gravel} shows whose position is used. The right
    // foot stays at 0, hence one step.
    mFootX = 6.0f; // the feet stand over the grass
    Step(0.2f, 0.0f);
    Step(0.0f, 0.0f);
    EXPECT_EQ(PlayedNames(), Names({"{boots_gravel}"}));

    // Without footstep walk boxes every step is "Default".
    mScene.SetFootstepWalkBoxes(Handle<WalkBoxes>());
    EXPECT_EQ(Footsteps2::FindFootstepMaterial(*Agent::FindAgent(Symbol("walker"))).mVal, int32_t(Material::eDefault));
}

TEST_F(Footsteps, FootStepsPlaysItsFilesRoundRobinPassingOverThoseThatDoNotLoad) {
    FootSteps* guard = Module<FootSteps>("guard");
    Set<SoundFiles>("guard", "Footsteps - Sound files", Files({"step1.wav", "bad.wav", "step3.wav"}));
    // The position moves past each file tried, loaded or not. From 0 the first call plays
    // step1.wav, the second passes over bad.wav at 1 and plays step3.wav at 2, and the third wraps
    // round to step1.wav.
    for (int i = 0; i < 4; ++i) guard->PlayFootstepFromBank(Symbol(), Material(Material::eDefault));
    EXPECT_EQ(PlayedNames(), Names({"step1.wav", "step3.wav", "step1.wav", "step3.wav"}));

    // A material whose files all fail moves its position by size + 1 and falls back to the default files.
    Map<Material, SoundFiles> materials;
    materials[Material(Material::eWood)] = Files({"bad.wav", "worse.wav"});
    Set<Map<Material, SoundFiles>>("guard", "Footsteps - Material Sound files", materials);
    // Three tries from position 0 wrap round to 1; the next three from there end at 2.
    for (int32_t expected : {1, 2}) {
        guard->PlayFootstepFromBank(Symbol(), Material(Material::eWood));
        // The wrap is applied when a position is used, not when it is stored, so it can equal the
        // file count. With two files, 0, 1, 0 are tried and 1 is kept, then 1, 0, 1 are tried and
        // 2 is kept.
        EXPECT_EQ(guard->mDefaultBank.mNextMaterialSound[Material(Material::eWood)], expected);
    }
    EXPECT_EQ(PlayedNames().back(), Symbol("step3.wav")) << "the default files carry on in turn";

    // A named bank serves its own material; a bank the map lacks is the default bank.
    FootSteps::FootstepBank planks;
    planks.mMaterialFootsteps[Material(Material::eWood)] = Files({"wood.wav"});
    Map<Symbol, FootSteps::FootstepBank> banks;
    banks[Symbol("planks")] = planks;
    Set<Map<Symbol, FootSteps::FootstepBank>>("guard", "Footsteps - Footstep Banks", banks);
    // The named bank keeps positions of its own: playing wood.wav leaves the default files' turn
    // alone, so after step3.wav the unknown bank below goes on with step1.wav.
    guard->PlayFootstepFromBank(Symbol("planks"), Material(Material::eWood));
    EXPECT_EQ(PlayedNames().back(), Symbol("wood.wav"));
    guard->PlayFootstepFromBank(Symbol("gone"), Material(Material::eDefault));
    EXPECT_EQ(PlayedNames().back(), Symbol("step1.wav"));
}

TEST_F(Footsteps, TheFirstStepPreloadsEveryFileAndTheModuleThatPreloadedUnloadsThemOnce) {
    // The size of one preload and of one unload message in the frame's queue.
    uint32_t before = QueuedBytes();
    // Sending one message of each kind gives the unit in which later queue growth is counted. This
    // relies on messages of a kind being equally long whatever file they name.
    GetSoundSystem()->PreloadSoundData(Symbol("probe.wav"), Symbol(), 0);
    const uint32_t preload = QueuedBytes() - before;
    before = QueuedBytes();
    GetSoundSystem()->UnloadSoundData(Symbol("probe.wav"), Symbol());
    const uint32_t unload = QueuedBytes() - before;
    ASSERT_GT(preload, 0u);
    ASSERT_GT(unload, 0u);

    Set<SoundFiles>("guard", "Footsteps - Sound files", Files({"step1.wav", "bad.wav", "step3.wav"}));
    FootSteps* guard = Module<FootSteps>("guard");
    EXPECT_FALSE(guard->mbPreloaded) << "nothing preloads before the first step";
    guard->PlayFootstepFromBank(Symbol(), Material(Material::eDefault));
    EXPECT_TRUE(guard->mbPreload);
    EXPECT_TRUE(guard->mbPreloaded);
    // SetPreload(true) sends its messages again even when the module has already preloaded, so the
    // repeat measures them apart from whatever the step itself queued.
    before = QueuedBytes();
    guard->SetPreload(true);
    EXPECT_EQ(QueuedBytes() - before, 2 * preload) << "the two files that load";

    // A copy of a preloaded module did not preload: it lets nothing go.
    {
        // The reading after the block is taken once the copy is gone, so it covers both making and
        // destroying it. If the flag were copied along with the positions, the copy would unload
        // files the original still uses.
        before = QueuedBytes();
        FootSteps copy(*guard);
        EXPECT_FALSE(copy.mbPreloaded);
        EXPECT_EQ(copy.mDefaultBank.mNextSound, guard->mDefaultBank.mNextSound) << "positions are copied";
        EXPECT_EQ(copy.mFootMonitors.GetSize(), guard->mFootMonitors.GetSize());
    }
    EXPECT_EQ(QueuedBytes(), before);
    before = QueuedBytes();
    // Deleting the agent destroys the module, so guard must not be used from here on. The files
    // were preloaded twice, by the step and by the repeated call, yet each is unloaded once.
    mScene.DeleteAgentAndInfo(mScene.FindAgentInfo(Symbol("guard")));
    EXPECT_EQ(QueuedBytes() - before, 2 * unload) << "the same two let go";
}

TEST_F(Footsteps, AModuleOutlivingTheSoundSystemAndAStandingWalkAnimatorAreSilentAndSafe) {
    // A walk animator without a forward walk holds every step back while the check is on.
    auto* walk = static_cast<WalkAnimator*>(TypeDescriptionOf<WalkAnimator>()->New());
    ASSERT_NE(walk, nullptr);
    ASSERT_TRUE(Agent::FindAgent(Symbol("guard"))->GetNode()->AddObjData(walk, TypeDescriptionOf<WalkAnimator>(), Symbol()));
    Set<SoundFiles>("guard", "Footsteps - Sound files", Files({"step1.wav"}));
    Set<bool>("guard", "Footsteps - Use Walk Animator", true);
    FootSteps* guard = Module<FootSteps>("guard");
    Lift("guard", "foot_l", 0.2f);
    guard->Update();
    EXPECT_TRUE(guard->mFootMonitors[0].mbDown) << "the state does not move";
    Set<bool>("guard", "Footsteps - Use Walk Animator", false);
    // The foot is still at 0.2, so with the check off this Update sees the lift that the earlier
    // one ignored, and the drop that follows is one landing.
    guard->Update();
    Lift("guard", "foot_l", 0.0f);
    guard->Update();
    EXPECT_EQ(Played().size(), 1u);
    // Gives the end of the test its point: a module with this flag set has files to unload when it
    // is destroyed, and must cope with the sound system being gone.
    EXPECT_TRUE(guard->mbPreloaded);

    // The sound system goes first: destroying the preloaded module reaches nothing through it.
    SoundSystem::Shutdown();
    mScene.DeleteAgentAndInfo(mScene.FindAgentInfo(Symbol("guard")));
    EXPECT_EQ(Agent::FindAgent(Symbol("guard")), nullptr);
}

// With the walk animator's check on, a step sounds only while the forward walk plays at 0.9 of its weight or
// more: a walk that is still fading in (or out) lands its feet unheard.
TEST_F(Footsteps, AStepSoundsOnlyWhileTheForwardWalkPlaysAtNineTenthsOrMore) {
    auto* walk = static_cast<WalkAnimator*>(TypeDescriptionOf<WalkAnimator>()->New());
    ASSERT_NE(walk, nullptr);
    ASSERT_TRUE(Agent::FindAgent(Symbol("guard"))->GetNode()->AddObjData(walk, TypeDescriptionOf<WalkAnimator>(), Symbol()));
    walk->mpForwardController = Ptr<PlaybackController>(new PlaybackController);
    Set<SoundFiles>("guard", "Footsteps - Sound files", Files({"step1.wav"}));
    Set<bool>("guard", "Footsteps - Use Walk Animator", true);
    FootSteps* guard = Module<FootSteps>("guard");
    // The limit itself counts: 0.9 sounds and 0.89 does not. Below it the lift is ignored along
    // with the landing, so no raised foot is carried into the next case.
    const struct {
        float contribution;
        size_t steps;
    } cases[] = {{0.7f, 0}, {0.89f, 0}, {0.9f, 1}, {1.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contribution);
        walk->mpForwardController->mEffectiveContribution = c.contribution;
        const size_t before = Played().size();
        Lift("guard", "foot_l", 0.2f);
        guard->Update();
        Lift("guard", "foot_l", 0.0f);
        guard->Update();
        EXPECT_EQ(Played().size() - before, c.steps);
    }
}

TEST_F(Footsteps, AFootThatComesAfterTheModuleIsFollowedAndARaisedFootStaysRaised) {
    SetWalkerBanks();
    Set<SoundFiles>("guard", "Footsteps - Sound files", Files({"step1.wav"}));
    DCArray<String> names;
    for (const char* foot : {"foot_l", "late"}) names.Push(String(foot));
    // No node is called "late" yet; the modules must go on looking for it instead of settling the
    // list once.
    Set<DCArray<String>>("guard", "Footsteps - Foot Nodes", names);
    Set<DCArray<Symbol>>("walker", "Footsteps2 - Foot Nodes", Symbols({"foot_l", "late"}));
    Step(0.2f, 0.2f);
    // The late foot is attached (as a foot agent is, after its carrier's modules) while the left one is up.
    for (const char* agent : {"walker", "guard"}) AddFoot(agent, "late");
    Step(0.0f, 0.0f);
    // One landing from each module; foot_r moves too but is in neither list. Picking up the new
    // foot must not reset the left one's monitor: monitors start down, so a reset would lose this
    // landing.
    EXPECT_EQ(Played().size(), 2u) << "the raised left foot landed";
    ASSERT_EQ(Module<Footsteps2>("walker")->mFootMonitors.size(), 2u);
    ASSERT_EQ(Module<FootSteps>("guard")->mFootMonitors.GetSize(), 2);
    for (float height : {0.2f, 0.0f}) {
        for (const char* agent : {"walker", "guard"}) Lift(agent, "late", height);
        Module<Footsteps2>("walker")->Update();
        Module<FootSteps>("guard")->Update();
    }
    EXPECT_EQ(Played().size(), 4u) << "the late foot steps as well";
}

TEST_F(Footsteps, AFootsHeightIsTakenInTheAgentsFrameHoweverDeepItHangsAndItsStepIsPlacedInTheWorld) {
    SetWalkerBanks();
    Agent* walker = Agent::FindAgent(Symbol("walker"));
    Node* body = walker->GetNode();
    body->mLocalXform.mTrans = Vector3(3.0f, 1.0f, -2.0f);
    // A quaternion holds the half angle: these are the sine and cosine of 22.5 degrees, so the
    // agent is turned by 45. In the same way the hip below is tilted by 30.
    body->mLocalXform.mRot = Quaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f); // turned about y
    body->Invalidate();
    // A hip tilted about x and moved, with the foot under it; and a foot on no agent, placed in the world.
    Ptr<Node> hip;
    ASSERT_TRUE(Node::Create(hip));
    hip->mName = Symbol("hip");
    hip->mpAgent = body->mpAgent;
    ASSERT_TRUE(hip->AttachTo(body));
    hip->mLocalXform.mTrans = Vector3(0.0f, 0.5f, 0.1f);
    hip->mLocalXform.mRot = Quaternion(0.25881905f, 0.0f, 0.0f, 0.96592583f);
    Ptr<Node> foot;
    ASSERT_TRUE(Node::Create(foot));
    foot->mName = Symbol("deep_foot");
    foot->mpAgent = body->mpAgent;
    ASSERT_TRUE(foot->AttachTo(hip.Get()));
    Ptr<Node> loose;
    ASSERT_TRUE(Node::Create(loose));

    const auto heightThroughTheWorld = [&](Node& node) {
        const Transform& at = walker->GetWorldTransform();
        Vector3 local;
        // A yardstick for FootHeight: the offset from the agent in the world, turned back by the
        // agent's rotation. The loose foot at y 1.2 gives 0.2, as the agent is at y 1 and turned
        // about y alone.
        Quaternion::RotateVector(local, node.GetGlobalTransform().mTrans - at.mTrans, at.mRot.Conjugate());
        return local.y;
    };
    const struct {
        const char* what;
        Node* node;
        Vector3 local;
    } cases[] = {
        {"under a tilted hip", foot.Get(), Vector3(0.1f, -0.3f, 0.2f)},
        {"under a tilted hip, raised", foot.Get(), Vector3(-0.1f, -0.2f, -0.4f)},
        {"on no agent", loose.Get(), Vector3(3.5f, 1.2f, -2.5f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.node->mLocalXform.mTrans = c.local;
        c.node->Invalidate();
        float height = 0.0f;
        ASSERT_TRUE(Footsteps2::FootHeight(*walker, *c.node, height));
        EXPECT_NEAR(height, heightThroughTheWorld(*c.node), 1e-5f);
    }

    // A landing of the deep foot: the step sounds where the foot is in the world, not where it last was.
    Set<DCArray<Symbol>>("walker", "Footsteps2 - Foot Nodes", Symbols({"deep_foot"}));
    Footsteps2* module = Module<Footsteps2>("walker");
    ASSERT_EQ(module->mFootMonitors.size(), 1u);
    const size_t before = Played().size();
    foot->mLocalXform.mTrans = Vector3(0.0f, 0.0f, 0.0f); // 0.5 above the origin, tilted
    foot->Invalidate();
    module->Update();
    // Along the hip's axis, tilted by 30 degrees, 0.6 down lowers the foot by 0.6 * 0.866 = 0.52.
    // Its height goes from 0.5 to about -0.02, which is below the landing limit of 0.05.
    foot->mLocalXform.mTrans = Vector3(0.0f, -0.6f, 0.0f);
    foot->Invalidate();
    module->Update();
    std::vector<SoundRecord*> played = Played();
    ASSERT_EQ(played.size(), before + 1);
    // Read after the landing, so a step placed at the raised position, 0.6 away, would fail the
    // comparisons below.
    const Vector3 world = foot->GetGlobalTransform().mTrans;
    const SoundPlayRecord& play = played.back()->mPlay;
    EXPECT_NEAR(play.mPosition[0], world.x, 1e-5f);
    EXPECT_NEAR(play.mPosition[1], world.y, 1e-5f);
    EXPECT_NEAR(play.mPosition[2], world.z, 1e-5f);
}
