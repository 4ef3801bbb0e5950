// A line reached by a running chore: its subtitle, its mouth and its voice under the line's controller.

#include "chore/ActingSceneTestSupport.h"

#include "animation/AnimationTestValues.h"

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/LipSync2.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/dialog/DialogBaseInstance.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundEventSnapshotData.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using FloatValue = animtest::FixedValue<float>;

// Each property is driven by its own animations, so a test can read the line's mouth and the
// agent's base animation separately.
const Symbol kMouth("Mouth Open");
const Symbol kBase("Mouth Base");

// The bearer in an open room, a running sound system, a database with lines 7 ("7.anm", "7.wav"), 8 (the same
// with its own files) and 9 (no files of its own), and the older line 5 ("5.anm", "5.wav").
class LinePlaybackTest : public actingtest::ActingSceneTest {
protected:
    // The order matters: the bearer and its two properties are added before the scene opens, and
    // the sound settings are in place before the sound system initializes with them.
    void SetUp() override {
        ActingSceneTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        Scene::AgentInfo* info = Add("Bearer", Vector3(0, 0, 0), false);
        ASSERT_NE(info, nullptr);
        info->mAgentSceneProps.SetKeyValue<float>(kMouth, 0.0f, true);
        info->mAgentSceneProps.SetKeyValue<float>(kBase, 0.0f, true);
        Open();
        mConsole.mbEchoToStderr = false;
        // Console lines are copied into mLines so that tests can search them. The previous console
        // is remembered because mConsole is a member of the fixture and must not stay installed
        // after it.
        mConsole.mListeners.Add(NewMethod(this, &LinePlaybackTest::OnLine));
        mpPreviousConsole = ConsoleBase::Instance();
        ConsoleBase::SetInstance(&mConsole);
        SoundStartSettings settings;
        settings.mBackendFactory = [] { return std::make_unique<ScriptedAudioBackend>(); };
        settings.mPoolBytes = 4 << 20;
        SoundSystem::SetStartSettings(settings);
        SoundSystem::Initialize();
        ASSERT_TRUE(GetSoundSystem() && !GetSoundSystem()->IsDisabled());

        // Each animation holds a different constant, so the value found on the mouth tells which
        // one played: 0.7 means "7.anm", 0.2 means "mumble_a.anm", and 0.0 means none.
        for (const auto& [name, value] : {std::pair{"7.anm", 0.7f}, {"8.anm", 0.8f}, {"5.anm", 0.5f},
                                          {"mumble_a.anm", 0.2f}, {"mumble_b.anm", 0.4f}})
            MouthAnimation(name, kMouth, value);
        MouthAnimation("base.anm", kBase, 1.0f);
        for (const char* name : {"7.wav", "8.wav", "5.wav"}) {
            auto* sound = static_cast<SoundData*>(TypeDescriptionOf<SoundData>()->New());
            sound->mName = Symbol(name);
            sound->mLength = 2.0f;
            HandleObjectInfoTable::CreateForObject(sound, TypeDescriptionOf<SoundData>(), true, Symbol(name));
        }
        mpDatabase = std::make_unique<LanguageDB>();
        mpDatabase->miUniqueID = 1;
        mpDatabase->AddToList();
        for (uint32_t id : {7u, 8u, 9u}) {
            LanguageRes& line = mpDatabase->mLanguageResources[id];
            line.mID = id;
            line.mResName = Symbol(std::to_string(id) + ".lang");
        }
        // Older lines belong to their database, never to the handle table: the test keeps this one.
        mpLegacy = std::make_unique<LanguageResource>();
        mpLegacy->SetId(5);
        mhLegacy = HandleObjectInfoTable::CreateForObject(mpLegacy.get(), TypeDescriptionOf<LanguageResource>(), true,
                                                          Symbol("5.langres"));
    }
    // Controllers are released, killed and updated once before the chores they play are destroyed,
    // and sound, scenes and database go after that. The dialog instance id is global, so it is put
    // back to -1 for the next test.
    void TearDown() override {
        gCurrentDialogInstanceID = -1;
        mControllers.clear();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        mChores.clear();
        SoundSystem::Shutdown();
        SoundSystem::SetStartSettings(SoundStartSettings());
        UninstallLipSync2();
        Scene::RemoveAllScenes();
        mpDatabase->RemoveFromList();
        mpDatabase.reset();
        // The record still points at an object that mpLegacy owns. The pointer is cleared before
        // the base class tears down, so the object is left to its unique_ptr alone and is not
        // deleted a second time with the table's objects.
        mhLegacy.GetHandleObjectInfo()->mpObject.store(nullptr);
        mhLegacy.Clear();
        ConsoleBase::SetInstance(mpPreviousConsole);
        ActingSceneTest::TearDown();
    }
    void OnLine(const ConsoleLineBuffer::Line& line) { mLines.emplace_back(line.Text()); }

    // Builds a two-second animation with one constant value. The value carries the property's key
    // as its name and is marked as a property value, which is how it reaches the property of that
    // name on the agent.
    static void MouthAnimation(const char* name, const Symbol& key, float value) {
        auto* animation = static_cast<Animation*>(TypeDescriptionOf<Animation>()->New());
        animation->mLength = 2.0f;
        auto* fixed = new FloatValue(value);
        fixed->mName = key;
        fixed->SetValueKind(AnimationManager::kValueKindProperty);
        animation->AddValue(fixed);
        HandleObjectInfoTable::CreateForObject(animation, TypeDescriptionOf<Animation>(), true, Symbol(name));
    }
    LanguageRes& Line(uint32_t id) { return mpDatabase->mLanguageResources[id]; }
    static Agent* Bearer() { return Agent::FindAgent(Symbol("Bearer")); }

    // A chore "greeting" whose one resource on the bearer is the named line, with these flags and blocks;
    // answers the line's controller (the chore's first child).
    PlaybackController* Speak(const char* line, MetaClassDescription* type, uint32_t flags = 0,
                              std::vector<std::pair<float, float>> blocks = {{0.0f, 2.0f}},
                              ChoreResource** made = nullptr) {
        // The chore is kept in mChores because the instance, the controllers and the pointer
        // handed out through "made" all refer to it after this method returns.
        mChores.push_back(std::make_unique<Chore>());
        Chore& chore = *mChores.back();
        chore.mName = "greeting";
        chore.mLength = 6.0f;
        const int32_t agent = chore.AddAgent(String("Bearer"));
        const int32_t index = chore.AddResource(Symbol(line), type, 0);
        ChoreResource& resource = *chore.GetResource(index);
        resource.mFlags.Set(flags);
        resource.mResLength = 2.0f;
        // The blocks say when the line runs within the chore's six seconds. An empty list leaves
        // the resource without one.
        for (const auto& [start, end] : blocks) resource.mBlocks.Push(ChoreResource::Block{start, end});
        chore.GetAgent(agent)->AddResource(index);
        if (made) *made = &resource;
        Ptr<PlaybackController> controller(new PlaybackController());
        // EXPECT is used here because ASSERT returns without a value and cannot stand in a method
        // that answers a pointer.
        EXPECT_NE(chore.CreateInstance(100, nullptr, controller.Get(), false), nullptr);
        controller->Play();
        // The parent controller is held here, so the child answered as a bare pointer stays alive
        // until the test clears or ends.
        mControllers.push_back(controller);
        return controller->mpFirstChild.Get();
    }
    // The mouth curve as the frame leaves it on the bearer.
    static float Mouth(const Symbol& key = kMouth) {
        // Runs one frame without letting time pass: controllers first, then chore instances, then
        // the mixers that write the properties, and last the pending property callbacks. Reading
        // before these steps would give the value of the frame before. The result starts at -1, so
        // a key that is not found cannot be taken for a closed mouth at 0.
        PlaybackController::UpdateAll(0.0f, 0.0f);
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(0xFFFFFFFE);
        PropertySet::FlushPendingCallbacks();
        float value = -1.0f;
        Bearer()->GetRuntimeProps()->GetKeyValue<float>(key, value, PropertySet::eWithParents);
        return value;
    }
    static std::vector<Subtitle*> SubtitlesOf(PlaybackController* controller) {
        std::vector<Subtitle*> found;
        // The controller's data is an untyped list, so the type description is compared before the
        // pointer is cast.
        for (ObjData* data = controller->FirstObjData(); data; data = data->mpNext)
            if (data->mpType == TypeDescriptionOf<Subtitle>()) found.push_back(static_cast<Subtitle*>(data->mpObject));
        return found;
    }
    // What the controller's voice plays: its request kind and bus; kind 0 without a voice.
    static std::pair<int32_t, Symbol> Voice(PlaybackController* controller) {
        // Three situations count as no voice: a negative holder id, an id without a scheduler, and
        // a scheduler without a sound. The id is tested first so that a negative one is not looked
        // up.
        const int32_t id = SoundSystem::GetChannelHolderId(*controller);
        auto* scheduler = id < 0 ? nullptr : GetSoundSystem()->GetContext().FindScheduler(id);
        if (!scheduler || !scheduler->GetSound()) return {0, Symbol()};
        return {scheduler->GetSound()->mPlay.mRequest.mKind, scheduler->GetSound()->mPlay.mBusName};
    }

    std::unique_ptr<LanguageDB> mpDatabase;
    std::unique_ptr<LanguageResource> mpLegacy;
    HandleBase mhLegacy;
    std::vector<std::unique_ptr<Chore>> mChores;
    // Holding the controllers here keeps them, and the children that tests use as bare pointers,
    // alive through a test.
    std::vector<Ptr<PlaybackController>> mControllers;
    ConsoleBase mConsole;
    ConsoleBase* mpPreviousConsole = nullptr;
    std::vector<std::string> mLines;
};

TEST_F(LinePlaybackTest, ALineGetsSubtitleMouthAndVoiceAsItsFlagsSay) {
    constexpr int32_t kFile = SoundPlayRequest::eSoundData;
    constexpr int32_t kEvent = SoundPlayRequest::eSoundEventData;
    struct Case {
        const char* what;
        uint32_t lineFlags;
        uint32_t alias;
        uint32_t aliasFlags;
        uint32_t resourceFlags;
        const char* dialogEvent;
        float mouth;
        int32_t voice;
    };
    const Case cases[] = {
        {"a voiced line", 0, 0, 0, 0, nullptr, 0.7f, kFile},
        {"a silent line keeps its mouth", LanguageRes::eIsSilent, 0, 0, 0, nullptr, 0.7f, 0},
        {"chore flag 0x2", 0, 0, 0, 0x2, nullptr, 0.0f, kFile},
        {"chore flag 0x400", 0, 0, 0, 0x400, nullptr, 0.0f, kFile},
        {"the alias speaks, with the alias's silence", LanguageRes::eIsSilent, 8, 0, 0, nullptr, 0.8f, kFile},
        {"a silent alias", 0, 8, LanguageRes::eIsSilent, 0, nullptr, 0.8f, 0},
        {"the dialog event wins over the voice file", 0, 0, 0, 0, "{d1a1}", 0.7f, kEvent},
        {"no anim, no mumble", LanguageRes::eNoAnim, 0, 0, 0, nullptr, 0.0f, kFile},
    };
    for (const Case& c : cases) {
        // The lines outlive a case, so their flags are emptied before the new ones are set;
        // otherwise silence from one row would carry into the next.
        Line(7).mFlags = Flags();
        Line(7).mFlags.Set(c.lineFlags);
        Line(7).mIDAlias = c.alias;
        Line(8).mFlags = Flags();
        Line(8).mFlags.Set(c.aliasFlags);
        ChoreResource* resource = nullptr;
        PlaybackController* line = Speak("7.lang", TypeDescriptionOf<LanguageRes>(), c.resourceFlags,
                                         {{0.0f, 2.0f}}, &resource);
        ASSERT_NE(line, nullptr) << c.what;
        if (c.dialogEvent) {
            // Set before the start in a real chore; here the chore already started, so the line starts again.
            resource->mResourceProperties.AddParent(Handle<PropertySet>(String("module_voicespeaker.prop")), true,
                                                    true, false, false);
            resource->mResourceProperties.SetKeyValue<SoundEventName<2>>(
                Symbol("Voice Speaker - Dialog Event"), SoundEventName<2>(Symbol(c.dialogEvent)), true);
            // The first run is killed and updated away before the second instance is made, so the
            // voice and the mouth that are checked belong to the restart, which sees the dialog
            // event.
            PlaybackController::KillAll();
            PlaybackController::UpdateAllNoTime();
            Ptr<PlaybackController> again(new PlaybackController());
            ASSERT_NE(mChores.back()->CreateInstance(100, nullptr, again.Get(), false), nullptr);
            again->Play();
            mControllers.push_back(again);
            // From here on the checks look at the restarted line; the earlier child has been
            // killed.
            line = again->mpFirstChild.Get();
        }
        EXPECT_EQ(line->mPriority, 10000) << c.what;
        EXPECT_TRUE(line->mFlags & PlaybackController::eFlagVoice) << c.what;
        const std::vector<Subtitle*> subtitles = SubtitlesOf(line);
        ASSERT_EQ(subtitles.size(), 1u) << c.what;
        uint32_t shown = 0;
        // The subtitle must name 7 even where alias 8 speaks, so text and voice may come from
        // different lines.
        EXPECT_TRUE(subtitles[0]->GetLangResID(shown)) << c.what;
        EXPECT_EQ(shown, 7u) << c.what << ": the subtitle names the chore's line";
        EXPECT_EQ(subtitles[0]->mChoreName, String("greeting")) << c.what;
        EXPECT_EQ(Voice(line).first, c.voice) << c.what;
        EXPECT_FLOAT_EQ(Mouth(), c.mouth) << c.what;
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        // One more frame after the kill lets the mixers drop the animation, and only then is the
        // mouth set back to 0. In the other order the last frame could write the old value again,
        // and a case that expects 0.0 would fail.
        Mouth();
        Bearer()->GetRuntimeProps()->SetKeyValue<float>(kMouth, 0.0f, true);
    }
}

TEST_F(LinePlaybackTest, AVoiceBusNamesTheSpeakerWithoutMasterBanksAndAPlainSoundNone) {
    PlaybackController* line = Speak("7.lang", TypeDescriptionOf<LanguageRes>());
    // The bus name checked next holds for a system without master banks, so this condition is made
    // certain first.
    ASSERT_FALSE(GetSoundSystem()->HasMasterBanks());
    EXPECT_EQ(Voice(line), std::make_pair(int32_t(SoundPlayRequest::eSoundData), Symbol("Bearer")));
    // The same chore setup with a sound instead of a line: the kind is the same, but the bus name
    // is empty although the bearer carries the resource.
    PlaybackController* plain = Speak("8.wav", TypeDescriptionOf<SoundData>());
    EXPECT_EQ(Voice(plain), std::make_pair(int32_t(SoundPlayRequest::eSoundData), Symbol()));
}

TEST_F(LinePlaybackTest, ASoundLongerThanTenSecondsStreams) {
    Handle<SoundData> sound(String("8.wav"));
    ChorePlayContext context;
    Ptr<PlaybackController> controller(new PlaybackController());
    context.mpController = controller.Get();
    // The length that decides is the controller's, as the sound's own mLength stays at 2.0
    // throughout. Exactly 10.0 does not stream yet, 10.001 does, and the final 2.0 shows that the
    // flag is also taken back on a sound that streamed before.
    for (const auto& [length, stream] : {std::pair{10.0f, false}, {10.001f, true}, {2.0f, false}}) {
        controller->SetLength(length);
        SoundData* data = sound.GetObject();
        // The operation is called directly, without a chore; the context carries nothing but the
        // controller.
        TypeDescriptionOf<SoundData>()->GetOperation(MetaOperation_CollectChoreResources)(
            data, TypeDescriptionOf<SoundData>(), nullptr, &context);
        EXPECT_EQ(data->mbStream, stream) << length;
    }
}

TEST_F(LinePlaybackTest, AMumbleTrackGivesTheKeyInEffectAtTheBlockStart) {
    Line(9).mFlags.Set(LanguageRes::eNoAnim);
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> blocks;
        float mouth;
        bool voice;
    };
    // The keys lie at 1.0 (0.2) and 3.0 (0.4). A block starting at 2.0 takes the key at 1.0, one
    // starting at 3.5 takes the key at 3.0, and one starting at 0.0, before both, takes the first.
    // With two blocks the line gets neither mouth nor voice, but its subtitle remains.
    const Case cases[] = {
        {"the first key lies after the start", {{0.0f, 2.0f}}, 0.2f, true},
        {"between the keys", {{2.0f, 4.0f}}, 0.2f, true},
        {"after the last key", {{3.5f, 5.0f}}, 0.4f, true},
        {"more than one block", {{0.0f, 1.0f}, {2.0f, 3.0f}}, 0.0f, false},
    };
    for (const Case& c : cases) {
        mChores.push_back(std::make_unique<Chore>());
        Chore& chore = *mChores.back();
        chore.mName = "mumbling";
        chore.mLength = 6.0f;
        const int32_t agent = chore.AddAgent(String("Bearer"));
        // The track sits on the bearer's own resource in the chore, not on the line's resource;
        // the line has to find it through the agent they share.
        const int32_t own = chore.AddResource(Symbol("Bearer"), nullptr, Chore::eAgentResource);
        auto* track = new KeyframedValue<AnimOrChore>();
        track->mName = Symbol("Mumble Mouth Animation");
        AnimOrChore first;
        first.mhAnim = Handle<Animation>(String("mumble_a.anm"));
        AnimOrChore last;
        last.mhAnim = Handle<Animation>(String("mumble_b.anm"));
        track->AddSample(1.0f, first, 0);
        track->AddSample(3.0f, last, 0);
        chore.GetResource(own)->mControlAnimation.AddValue(track);
        chore.GetAgent(agent)->AddResource(own);
        const int32_t index = chore.AddResource(Symbol("9.lang"), TypeDescriptionOf<LanguageRes>(), 0);
        for (const auto& [start, end] : c.blocks)
            chore.GetResource(index)->mBlocks.Push(ChoreResource::Block{start, end});
        Line(9).mhVoiceData = Handle<SoundData>(String("7.wav"));
        chore.GetAgent(agent)->AddResource(index);
        Ptr<PlaybackController> controller(new PlaybackController());
        ASSERT_NE(chore.CreateInstance(100, nullptr, controller.Get(), false), nullptr);
        controller->Play();
        mControllers.push_back(controller);
        PlaybackController* line = nullptr;
        // The bearer's own resource is also part of this chore, so the line cannot be taken as the
        // first child. It is recognized by the priority 10000 that a line gives its controller.
        for (PlaybackController* child = controller->mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
            if (child->mPriority == 10000) line = child;
        ASSERT_NE(line, nullptr) << c.what;
        EXPECT_EQ(SubtitlesOf(line).size(), 1u) << c.what;
        EXPECT_EQ(Voice(line).first != 0, c.voice) << c.what;
        EXPECT_FLOAT_EQ(Mouth(), c.mouth) << c.what;
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        Mouth();
        Bearer()->GetRuntimeProps()->SetKeyValue<float>(kMouth, 0.0f, true);
    }
}

TEST_F(LinePlaybackTest, AStyleIdleTrackTakesTheMumbleOfTheStylesActiveGroup) {
    // The bearer's guide: Calm mumbles "mumble_a.anm" (0.2) in its default group, Nervous has no mumble; his
    // own "Mumble Mouth Animation" is "mumble_b.anm" (0.4).
    Cast("Bearer", "Lamplighter", {"bearer"});
    StyleGuide* guide = Guide("bearer", {{"Calm", {"Default", "Shaky"}}, {"Nervous", {"Default"}}});
    // The alternate name makes the key "Steady" lead to the same class as "Calm".
    guide->FindPaletteClass("Calm")->mAlternateNames.Push(String("Steady"));
    guide->FindPaletteClass("Calm")->GetDefaultGroup()->mMumbleMouth.mhAnim =
        Handle<Animation>(String("mumble_a.anm"));
    // Calm's other group mumbles "5.anm" (0.5): it speaks while it is the drawn one.
    guide->FindPaletteClass("Calm")->FindGroupByName("Shaky")->mMumbleMouth.mhAnim = Handle<Animation>(String("5.anm"));
    AnimOrChore own;
    own.mhAnim = Handle<Animation>(String("mumble_b.anm"));
    // The agent's own mumble is the fallback, with 0.4 chosen to differ from both groups of Calm,
    // so each outcome can be told apart by its value.
    Bearer()->GetAgentProps()->SetKeyValue<AnimOrChore>(Symbol("Mumble Mouth Animation"), own, true);
    Line(9).mFlags.Set(LanguageRes::eNoAnim);
    Line(9).mhVoiceData = Handle<SoundData>(String("7.wav"));
    struct Case {
        const char* what;
        // Times and style names for the "Style Idle" track, added in the order given; that order
        // decides between two keys at the same time.
        std::vector<std::pair<float, const char*>> keys;
        std::vector<std::pair<float, float>> blocks;
        bool castWithGuide;
        float mouth;
        bool voice;
        // A fragment that the console must show, or null where no message is expected.
        const char* logged;
        const char* drawn = nullptr; // Calm's drawn group; null: none drawn
    };
    // The key in effect at the block start picks the style, as for the mumble track. With two keys
    // at 2.0 the first added wins: Calm first gives 0.2, Nervous first gives 0.4, because Nervous
    // has no mumble and the agent's is kept. An unknown style also keeps the agent's, but a bearer
    // without a style guide, or a line with no block or several, loses mouth and voice and is
    // reported.
    const Case cases[] = {
        {"the style's mumble", {{0.0f, "Calm"}}, {{0.0f, 2.0f}}, true, 0.2f, true, nullptr},
        {"a class by its alternate name", {{0.0f, "Steady"}}, {{0.0f, 2.0f}}, true, 0.2f, true, nullptr},
        {"a class without a mumble keeps the agent's", {{0.0f, "Nervous"}}, {{0.0f, 2.0f}}, true, 0.4f, true, nullptr},
        {"a style the guide lacks", {{0.0f, "Giddy"}}, {{0.0f, 2.0f}}, true, 0.4f, true, nullptr},
        {"the key in effect precedes a later key", {{1.0f, "Calm"}, {3.0f, "Nervous"}}, {{2.0f, 4.0f}}, true, 0.2f,
         true, nullptr},
        {"a key at the block start", {{1.0f, "Nervous"}, {3.0f, "Calm"}}, {{3.0f, 4.0f}}, true, 0.2f, true, nullptr},
        {"the first key lies after the start", {{1.0f, "Calm"}, {3.0f, "Nervous"}}, {{0.0f, 2.0f}}, true, 0.2f,
         true, nullptr},
        {"after the last key", {{1.0f, "Nervous"}, {3.0f, "Calm"}}, {{3.5f, 5.0f}}, true, 0.2f, true, nullptr},
        {"no keys keep the agent's", {}, {{0.0f, 2.0f}}, true, 0.4f, true, nullptr},
        {"more than one block", {{0.0f, "Calm"}}, {{0.0f, 1.0f}, {2.0f, 3.0f}}, true, 0.0f, false, "one block"},
        {"no style guide", {{0.0f, "Calm"}}, {{0.0f, 2.0f}}, false, 0.0f, false, "no style guide"},
        {"two keys at the block start: the first", {{2.0f, "Calm"}, {2.0f, "Nervous"}}, {{2.0f, 4.0f}}, true, 0.2f,
         true, nullptr},
        {"two keys at the block start, the other way round", {{2.0f, "Nervous"}, {2.0f, "Calm"}}, {{2.0f, 4.0f}},
         true, 0.4f, true, nullptr},
        {"no block", {{0.0f, "Calm"}}, {}, true, 0.0f, false, "one block"},
        {"the drawn group rather than the default one", {{0.0f, "Calm"}}, {{0.0f, 2.0f}}, true, 0.5f, true, nullptr,
         "Shaky"},
    };
    for (const Case& c : cases) {
        ActingPaletteClass* calm = guide->FindPaletteClass("Calm");
        // The drawn group is set in every case, to -1 where none is drawn, so that the choice of
        // "Shaky" in the last case cannot depend on what ran before.
        calm->mDrawnGroupID = c.drawn ? calm->FindGroupByName(c.drawn)->miUniqueID : -1;
        // The guide list is emptied and filled again for each case, as the map's agent entry is
        // shared by all of them.
        mpMap->maAgents[String("Bearer")].mazGuides.clear();
        if (c.castWithGuide) mpMap->maAgents[String("Bearer")].mazGuides.insert(String("bearer"));
        // Only messages from this case may count, so the lines collected before are dropped.
        mLines.clear();
        mChores.push_back(std::make_unique<Chore>());
        Chore& chore = *mChores.back();
        chore.mName = "muttering";
        chore.mLength = 6.0f;
        const int32_t agent = chore.AddAgent(String("Bearer"));
        const int32_t ownResource = chore.AddResource(Symbol("Bearer"), nullptr, Chore::eAgentResource);
        // The samples are style names, not animations; the mumble is found by looking up the name
        // in the bearer's guide.
        auto* track = new KeyframedValue<String>();
        track->mName = Symbol("Style Idle");
        for (const auto& [time, style] : c.keys) track->AddSample(time, String(style), 0);
        chore.GetResource(ownResource)->mControlAnimation.AddValue(track);
        chore.GetAgent(agent)->AddResource(ownResource);
        const int32_t index = chore.AddResource(Symbol("9.lang"), TypeDescriptionOf<LanguageRes>(), 0);
        for (const auto& [start, end] : c.blocks)
            chore.GetResource(index)->mBlocks.Push(ChoreResource::Block{start, end});
        chore.GetAgent(agent)->AddResource(index);
        Ptr<PlaybackController> controller(new PlaybackController());
        ASSERT_NE(chore.CreateInstance(100, nullptr, controller.Get(), false), nullptr);
        controller->Play();
        mControllers.push_back(controller);
        PlaybackController* line = nullptr;
        for (PlaybackController* child = controller->mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
            if (child->mPriority == 10000) line = child;
        ASSERT_NE(line, nullptr) << c.what;
        EXPECT_EQ(SubtitlesOf(line).size(), 1u) << c.what;
        EXPECT_EQ(Voice(line).first != 0, c.voice) << c.what;
        EXPECT_FLOAT_EQ(Mouth(), c.mouth) << c.what;
        bool logged = false;
        // A single console line must hold the fragment together with the agent's and the chore's
        // name. The test of c.logged comes first because searching a string for a null pointer is
        // undefined.
        for (const std::string& text : mLines)
            logged |= c.logged && text.find(c.logged) != std::string::npos && text.find("Bearer") != std::string::npos &&
                      text.find("muttering") != std::string::npos;
        EXPECT_EQ(logged, c.logged != nullptr) << c.what;
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        Mouth();
        Bearer()->GetRuntimeProps()->SetKeyValue<float>(kMouth, 0.0f, true);
    }
}

TEST_F(LinePlaybackTest, LipSyncTwoTakesTheLineUnlessTheBaseAnimationPlaysWithIt) {
    // The preference, the installation and the module's property set come before the module is
    // attached, and the module is attached before the line is spoken, so that it is there to take
    // the line when the chore starts.
    mpPreferences->SetKeyValue<bool>(Symbol("Enable LipSync 2.0"), true, true);
    InstallLipSync2();
    Bearer()->GetAgentProps()->AddParent(Handle<PropertySet>(String("module_lipsync.prop")), true, true, false,
                                         false);
    AttachLipSync2Module(Bearer(), Handle<PropertySet>(String("module_lipsync.prop")));
    auto* module = Bearer()->GetNode()->FindObjData<LipSync2>(Symbol());
    ASSERT_NE(module, nullptr);
    PlaybackController* line = Speak("7.lang", TypeDescriptionOf<LanguageRes>());
    // The module records the line under its controller, so the entry shows that this very line was
    // handed over.
    EXPECT_EQ(module->mPhonemeAnimations.count(line), 1u);
    EXPECT_FLOAT_EQ(Mouth(), 0.0f) << "the line's animation is not played as a chore animation";

    // Switched off, the animation plays in the chore together with the agent's base animation.
    SetLipSync2Enabled(false);
    // The base animation drives the other property, so both values can be checked at once: 0.7
    // from the line and 1.0 from the base.
    AnimOrChore base;
    base.mhAnim = Handle<Animation>(String("base.anm"));
    Bearer()->GetAgentProps()->SetKeyValue<AnimOrChore>(Symbol("Phoneme Base Animation"), base, true);
    Speak("7.lang", TypeDescriptionOf<LanguageRes>());
    EXPECT_FLOAT_EQ(Mouth(), 0.7f);
    EXPECT_FLOAT_EQ(Mouth(kBase), 1.0f);
}

TEST_F(LinePlaybackTest, EveryStartMakesANewSubtitleAndTheDialogInstanceIsAttachedOnlyWhileOneRuns) {
    // The first start happens while the id is still -1, the second while it is 12. Both play the
    // same line, so the differences come from the start and not from the line.
    PlaybackController* first = Speak("5.langres", TypeDescriptionOf<LanguageResource>());
    gCurrentDialogInstanceID = 12;
    PlaybackController* second = Speak("5.langres", TypeDescriptionOf<LanguageResource>());
    ASSERT_EQ(SubtitlesOf(first).size(), 1u);
    ASSERT_EQ(SubtitlesOf(second).size(), 1u);
    EXPECT_NE(SubtitlesOf(first)[0], SubtitlesOf(second)[0]);
    // With no dialog running, nothing is attached at all, rather than an id of -1.
    EXPECT_EQ(first->FindObjData<int32_t>(Symbol("dialog_instance")), nullptr);
    const int32_t* id = second->FindObjData<int32_t>(Symbol("dialog_instance"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(*id, 12);
}

TEST_F(LinePlaybackTest, AnOlderLineKeepsOnlyItsSubtitleWhenSilent) {
    // Here silence takes the mouth away as well, from 0.5 to 0.0, unlike the newer lines, which
    // keep their mouth when silent. The audible case runs first to show that the line has both.
    for (const bool silent : {false, true}) {
        mpLegacy->mFlags = Flags();
        if (silent) mpLegacy->mFlags.Set(LanguageResource::eIsSilent);
        PlaybackController* line = Speak("5.langres", TypeDescriptionOf<LanguageResource>());
        EXPECT_EQ(SubtitlesOf(line).size(), 1u) << silent;
        EXPECT_EQ(Voice(line).first, silent ? 0 : int32_t(SoundPlayRequest::eSoundData)) << silent;
        EXPECT_FLOAT_EQ(Mouth(), silent ? 0.0f : 0.5f) << silent;
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        Mouth();
        Bearer()->GetRuntimeProps()->SetKeyValue<float>(kMouth, 0.0f, true);
    }
}

TEST_F(LinePlaybackTest, ARequestWithoutAgentInstanceControllerOrLineIsNotForALine) {
    // A proper line is started first, so the count taken below is a baseline that includes its
    // subtitle, and a later change can come only from the refused requests.
    Speak("7.lang", TypeDescriptionOf<LanguageRes>());
    Ptr<PlaybackController> controller(new PlaybackController());
    const int32_t subtitles = Subtitle::GetCount();
    for (MetaClassDescription* type : {TypeDescriptionOf<LanguageRes>(), TypeDescriptionOf<LanguageResource>()}) {
        void* line = type == TypeDescriptionOf<LanguageRes>() ? static_cast<void*>(&Line(7)) : mpLegacy.get();
        MetaOperationFn play = type->GetOperation(MetaOperation_CollectChoreResources);
        // This context has a controller but no agent or chore instance; the second call passes no
        // context at all. Both must be answered as not applicable.
        ChorePlayContext noInstance;
        noInstance.mpController = controller.Get();
        EXPECT_EQ(play(line, type, nullptr, &noInstance), eMetaOp_NotApplicable);
        EXPECT_EQ(play(line, type, nullptr, nullptr), eMetaOp_NotApplicable);
    }
    EXPECT_EQ(Subtitle::GetCount(), subtitles);
    // An accepted line would have raised the priority to 10000, so the 0 shows that the refusal
    // came before the controller was touched.
    EXPECT_EQ(controller->mPriority, 0);
}

TEST_F(LinePlaybackTest, ADialogEventIsScheduledForTheAliasLine) {
    for (const auto& [alias, expected] : {std::pair{0u, 7}, {8u, 8}}) {
        Line(7).mIDAlias = alias;
        ChoreResource* resource = nullptr;
        Speak("7.lang", TypeDescriptionOf<LanguageRes>(), 0, {{0.0f, 2.0f}}, &resource);
        resource->mResourceProperties.AddParent(Handle<PropertySet>(String("module_voicespeaker.prop")), true, true,
                                                false, false);
        resource->mResourceProperties.SetKeyValue<SoundEventName<2>>(Symbol("Voice Speaker - Dialog Event"),
                                                                     SoundEventName<2>(Symbol("{d1a1}")), true);
        // The properties were set after the first start, so a second instance is made to pick them
        // up. It is not played: the voice is already scheduled when the instance has been created.
        Ptr<PlaybackController> again(new PlaybackController());
        ASSERT_NE(mChores.back()->CreateInstance(100, nullptr, again.Get(), false), nullptr);
        mControllers.push_back(again);
        const int32_t id = SoundSystem::GetChannelHolderId(*again->mpFirstChild);
        auto* scheduler = GetSoundSystem()->GetContext().FindScheduler(id);
        ASSERT_TRUE(scheduler && scheduler->GetSound()) << alias;
        EXPECT_EQ(scheduler->GetSound()->mPlay.mLineId, expected) << alias;
        EXPECT_EQ(scheduler->GetSound()->mPlay.mRequest.mKind, SoundPlayRequest::eSoundEventData) << alias;
    }
}

TEST_F(LinePlaybackTest, AnEventPlaysOnPastItsBlockWhileASnapshotStopsThere) {
    for (const bool snapshot : {false, true}) {
        ChoreResource resource;
        resource.mBlocks.Push(ChoreResource::Block{0.0f, 1.0f});
        Ptr<PlaybackController> chore(new PlaybackController());
        Ptr<PlaybackController> sound(new PlaybackController());
        // The sound's controller is a child of the chore's, so the chore's time is what the block
        // is measured against.
        sound->SetParent(chore.Get());
        chore->Play();
        sound->Play();
        PlaybackController::UpdateAllNoTime();
        ChorePlayContext context;
        context.mpController = sound.Get();
        // The resource brings the block from 0 to 1; it is a local of the loop body and must
        // outlive the scheduler's use of it.
        context.mpResource = &resource;
        const HandleBase data = snapshot ? SoundEventSnapshotData::HandleForSnapshot(Symbol("{5a4b}"))
                                         : SoundEventData::HandleForEvent(Symbol("{e7e7}"));
        data.GetTypeDescription()->GetOperation(MetaOperation_CollectChoreResources)(
            data.GetObject(), data.GetTypeDescription(), nullptr, &context);
        auto* scheduler = GetSoundSystem()->GetContext().FindScheduler(SoundSystem::GetChannelHolderId(*sound));
        ASSERT_NE(scheduler, nullptr) << snapshot;
        // Both kinds must have a channel before the time moves, otherwise the 0 expected of the
        // snapshot later would prove nothing.
        EXPECT_EQ(scheduler->GetChannels().size(), 1u) << snapshot;
        // At 1.5 the chore is past the end of the block at 1.0. The next scheduler update drops
        // the snapshot's channel and leaves the event's in place.
        chore->mCurrentTime = 1.5f;
        GetSoundSystem()->GetContext().UpdateSchedulers();
        EXPECT_EQ(scheduler->GetChannels().size(), snapshot ? 0u : 1u) << snapshot;
        // The sound is detached from the chore before either is killed, so each ends by its own
        // call and nothing of this round plays on in the next.
        sound->SetParent(nullptr);
        sound->Kill();
        chore->Kill();
    }
}

} // namespace
