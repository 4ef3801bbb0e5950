/*
 * Changes property keys on scene agents and checks what their sound modules then make the sound
 * system play. The fixture registers the module sets under their file names and starts the sound
 * system on a scripted backend. A typical test adds agent records, opens the scene, changes keys
 * with Set and runs Frame, then reads the module's playing list and the scheduler's sound record.
 * For the playback modules a key change only raises a dirty level, and the next update applies it,
 * so levels are read between Set and Frame. A second fixture adds event banks before the start, so
 * that the system runs in event mode.
 */
#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundEventSnapshotData.h"
#include "GameEngine/sound/SoundModules.h"
#include "GameEngine/sound/SoundReverbPreset.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "GameEngine/sound/mainthread/SoundDataChannel.h"
#include "GameEngine/stream/DataStream.h"
#include "SoundBankBuild/SoundBankBuild.h"
#include "meta/MetaStreamTestSupport.h"
#include "resource/TestFolder.h"

#include "Host/audio/AudioBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using metatest::MetaRegistered;

namespace {

using Banks = Set<FileName<SoundEventBankDummy>>;

// The sound modules' sets in memory under their names, a scene whose agents inherit them, the sound system on a
// scripted mixer and dialog banks with their wave maps in a folder below the root.
class SoundModules : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(mFolder.Ok());
        for (const char* bank : {"a.bank", "b.bank", "c.bank"}) WriteBank(bank);
        // Only the names and the presence of these files matter to the tests; the content is plain
        // text, not audio.
        for (const char* sound : {"crackle.ogg", "hiss.ogg"}) mFolder.Write(sound, "the audio thread reads these bytes");
        ASSERT_TRUE(ResourceSystem::Initialize());
        mLocation = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Modules>/"),
                                                                     String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mLocation);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("<Modules>"), 10, mLocation.Get()));
        // Each module file name gets a set, even if it stays empty, before LoadModuleSets runs.
        // Only the sound modules' sets are filled with default keys.
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            auto* set = new PropertySet();
            const std::string name = AgentModules::GetModuleFileName(file);
            if (name == SoundEventEmitterInstance::kModuleFile) SoundEventEmitterInstance::AddModuleDefaults(*set);
            if (name == SoundSnapshotInstance::kModuleFile) SoundSnapshotInstance::AddModuleDefaults(*set);
            if (name == VoiceSpeaker::kModuleFile) VoiceSpeaker::AddModuleDefaults(*set);
            // This set carries both groups of defaults: the distance parameters and the module's
            // own keys. A set with the first group alone does not give an agent the module, as the
            // "marker" agent shows further down.
            if (name == Sound3dInstance::kModuleFile) {
                Sound3dInstance::AddParamsDefaults(*set);
                Sound3dInstance::AddModuleDefaults(*set);
            }
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name.c_str()));
        }
        AgentModules::LoadModuleSets();
        SoundStartSettings settings;
        // Lets the sound system run without an audio device. The settings have to be stored before
        // Initialize, which takes no arguments.
        settings.mBackendFactory = [] { return std::make_unique<ScriptedAudioBackend>(); };
        settings.mPoolBytes = 4 << 20;
        SoundSystem::SetStartSettings(settings);
        SoundSystem::Initialize();
        ASSERT_NE(GetSoundSystem(), nullptr);
        // Tests rely on this name: the scene gives back event banks held under "hill", and an
        // agent record called "hill" becomes the scene's agent.
        mScene.mName = "hill";
    }
    // Roughly the reverse of SetUp. The scenes go first, so that module instances end while the
    // sound system still exists. The start settings are put back to their defaults because they
    // are static and would otherwise reach the next test.
    void TearDown() override {
        Scene::RemoveAllScenes();
        SoundSystem::Shutdown();
        SoundSystem::SetStartSettings(SoundStartSettings());
        AgentModules::ClearModuleSets();
        mLocation = nullptr;
        ResourceSystem::Shutdown();
        MetaRegistered::TearDown();
    }
    // Writes a pair of files: the bank itself, with four bytes of content, and its wave map beside
    // it, named by appending to the bank's name, so "a.bank" gets "a.bankwavemap".
    void WriteBank(const std::string& bank) {
        mFolder.Write(bank, "SBNK");
        SoundBankWaveMap map;
        map.mWaveMap[Symbol("line.wav")] = {1.0f, String("line.wav")};
        Ptr<DataStream> stored = SerializeResourceToMemory(&map, TypeDescriptionOf<SoundBankWaveMap>(),
                                                           ResourceAddress(Symbol("stored.bankwavemap")), false);
        ASSERT_TRUE(stored);
        // The map is serialized into a memory stream, which is then read back in one piece so that
        // its bytes can be written to the folder.
        std::string bytes(size_t(stored->GetSize()), '\0');
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        ASSERT_TRUE(stored->Read(op));
        mFolder.Write(bank + "wavemap", bytes);
    }
    // The record starts without a property set of its own and inherits the module's set as a
    // parent; that parent is what gives the agent the module once the scene opens. Returns null if
    // the record cannot be added, which callers check.
    Scene::AgentInfo* AddRecord(const char* name, const char* module) {
        Scene::AgentInfo* info = mScene.AddAgentInfo(name, Handle<PropertySet>());
        if (info) info->mAgentSceneProps.AddParent(Handle<PropertySet>(String(module)), true, true, false, false);
        return info;
    }
    template <class T>
    static T* Module(const char* agent) {
        // Null means either that the agent does not exist or that it has no such module.
        Agent* found = Agent::FindAgent(Symbol(agent));
        return found ? found->GetNode()->FindObjData<T>(Symbol()) : nullptr;
    }
    template <class T>
    static void Set(const char* agent, const char* key, const T& value) {
        // The agent is used unchecked, so the scene must be open and the agent present.
        Agent::FindAgent(Symbol(agent))->GetAgentProps()->SetKeyValue<T>(Symbol(key), value, true);
        // Change callbacks wait until they are flushed. Without this the module would not yet know
        // of the new value, and a dirty level read right after Set would be the old one.
        PropertySet::FlushPendingCallbacks();
    }
    static void Frame() { GetSoundSystem()->Update(); }
    static Banks BankSet(std::initializer_list<const char*> names) {
        Banks banks;
        for (const char* name : names) {
            FileName<SoundEventBankDummy> file;
            file.mFileName = Symbol(name);
            banks.insert(file);
        }
        return banks;
    }
    static std::set<Symbol> Held(const char* owner) {
        const auto& banks = GetSoundSystem()->GetDialogBanks();
        auto found = banks.find(Symbol(owner));
        // An owner without an entry and one with an empty entry look the same to the caller.
        return found == banks.end() ? std::set<Symbol>() : found->second;
    }
    // Null if no scheduler has the id or if the scheduler has no sound. The pointer leads into the
    // live record, so it is fetched again after frames that may end the sound.
    static SoundSystemInternal::MainThread::SoundRecord* Record(int32_t id) {
        auto* scheduler = GetSoundSystem()->GetContext().FindScheduler(id);
        return scheduler ? scheduler->GetSound() : nullptr;
    }
    // Returns counted pointers, so a controller can still be asked whether it ended after the
    // module has dropped it from its list.
    static std::vector<Ptr<PlaybackController>> Controllers(const SoundGenericPlaybackModuleInstance& module) {
        std::vector<Ptr<PlaybackController>> controllers;
        for (const auto& playing : module.GetPlaying()) controllers.push_back(playing.mpController);
        return controllers;
    }
    static bool Ended(const Ptr<PlaybackController>& controller) {
        return (controller->mFlags & PlaybackController::eFlagEndReached) != 0;
    }
    static const std::map<Symbol, float>* Parameters(int32_t id) {
        auto* scheduler = GetSoundSystem()->GetContext().FindScheduler(id);
        return scheduler && scheduler->GetSound() ? &scheduler->GetSound()->mEventParameterValues : nullptr;
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    Scene mScene;
};

// The same with the two master banks and a scene bank beside the sounds: the system starts in event mode, where
// the modules wait for the banks asked for to settle.
class SoundModulesInEventMode : public SoundModules {
protected:
    void SetUp() override {
        // The folder belongs to the fixture object and exists before the base SetUp runs. The
        // banks are written first because the base SetUp starts the sound system, and they must be
        // there by then.
        ASSERT_TRUE(mFolder.Ok());
        WriteEventBank("Master Bank.bank", R"({"buses": [{"path": "bus:/"}, {"path": "bus:/SFX", "parent": "bus:/"}]})");
        WriteEventBank("Master Bank.strings.bank", "{}");
        WriteEventBank("scene.bank", R"({"events": [{"path": "event:/SFX/Chimes", "length": 2}]})");
        SoundModules::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code would go on with a sound system that may not exist.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetSoundSystem()->HasMasterBanks());
    }
    void WriteEventBank(const char* name, const char* json) {
        AudioBankData bank;
        std::string error;
        ASSERT_TRUE(BuildSoundBankFromText(json, mFolder.Path(), bank, error)) << error;
        const std::vector<uint8_t> bytes = bank.Write();
        // Binary mode keeps the stream from translating line-end bytes inside the bank.
        std::ofstream out(mFolder.Join(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

} // namespace

TEST_F(SoundModules, AnEmitterPlaysItsEventOverTheLegacyFileAndFeedsTheAgentsFloatKeysAsParameters) {
    Scene::AgentInfo* info = AddRecord("signpost", SoundEventEmitterInstance::kModuleFile);
    ASSERT_NE(info, nullptr);
    // These keys go onto the record before Open, so the module finds them when it attaches. Both
    // an event and a legacy file are named, to see which one is played.
    info->mAgentSceneProps.SetKeyValue<SoundEventName<0>>(Symbol("Sound Event Emitter - Event Name"),
                                                         SoundEventName<0>(Symbol("{c41e}")), true);
    info->mAgentSceneProps.SetKeyValue<Handle<SoundData>>(Symbol("Sound Event Emitter - Wav File Name (Legacy)"),
                                                         Handle<SoundData>(Symbol("bell.wav")), true);
    info->mAgentSceneProps.SetKeyValue<bool>(Symbol("Sound Event Emitter - Play"), true, true);
    info->mAgentSceneProps.SetKeyValue<bool>(Symbol("Sound Event Emitter - Event is Looping"), true, true);
    info->mAgentSceneProps.SetKeyValue<float>(Symbol("Wind"), 0.25f, true);
    info->mAgentSceneProps.SetKeyValue<int32_t>(Symbol("Gusts"), 3, true);
    mScene.Open();
    auto* emitter = Module<SoundEventEmitterInstance>("signpost");
    ASSERT_NE(emitter, nullptr);
    // The levels seen in these tests are 3 for a freshly attached emitter or a new file, 2 for
    // play and stream keys, 1 for parameters such as volume, and 0 for nothing to do.
    EXPECT_EQ(emitter->GetDirtyLevel(), 3);
    Frame();
    EXPECT_EQ(emitter->GetDirtyLevel(), 0);
    ASSERT_EQ(emitter->GetPlaying().size(), 1u);
    // A copy, because the module's list changes in later frames; the controller pointer in it
    // allows the old sound to be compared and checked after it was replaced.
    const SoundGenericPlaybackModuleInstance::PlayingSound playing = emitter->GetPlaying()[0];
    auto* scheduler = GetSoundSystem()->GetContext().FindScheduler(playing.mId);
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(scheduler->GetSound()->mPlay.mRequest.mKind, SoundPlayRequest::eSoundEventData) << "the event wins";
    EXPECT_EQ(scheduler->GetSound()->mPlay.mRequest.mhResource.GetObjectName(), Symbol("{c41e}"));

    // Float keys are parameters, the volume and the legacy distances are not; other types never.
    const std::map<Symbol, float>* parameters = Parameters(playing.mId);
    ASSERT_NE(parameters, nullptr);
    EXPECT_FLOAT_EQ(parameters->at(Symbol("Wind")), 0.25f);
    for (const char* key : {"Gusts", "Sound Event Emitter - Volume", "Sound Event Emitter - Min Distance (Legacy)"})
        EXPECT_EQ(parameters->count(Symbol(key)), 0u) << key;

    // A later change reaches the playing event without a restart; so does the volume, as its contribution.
    Set<float>("signpost", "Wind", 0.75f);
    Set<float>("signpost", "Sound Event Emitter - Volume", 0.5f);
    // Two changes of level 1 leave the level at 1; levels do not add up.
    EXPECT_EQ(emitter->GetDirtyLevel(), 1);
    Frame();
    ASSERT_EQ(emitter->GetPlaying().size(), 1u);
    EXPECT_EQ(emitter->GetPlaying()[0].mpController, playing.mpController) << "not restarted";
    EXPECT_FLOAT_EQ(Parameters(playing.mId)->at(Symbol("Wind")), 0.75f);
    EXPECT_EQ(Parameters(playing.mId)->count(Symbol("Sound Event Emitter - Volume")), 0u);
    EXPECT_FLOAT_EQ(playing.mpController->mContribution, 0.5f);

    // The same event again does nothing; another one ends the playing event and starts the new one.
    Set<SoundEventName<0>>("signpost", "Sound Event Emitter - Event Name", SoundEventName<0>(Symbol("{c41e}")));
    // Writing an equal value marks nothing, so the next frame has no reason to restart the event.
    EXPECT_EQ(emitter->GetDirtyLevel(), 0);
    Set<SoundEventName<0>>("signpost", "Sound Event Emitter - Event Name", SoundEventName<0>(Symbol("{c41f}")));
    Frame();
    EXPECT_TRUE(playing.mpController->mFlags & PlaybackController::eFlagEndReached);
    ASSERT_EQ(emitter->GetPlaying().size(), 1u);
    // Held here so that its end flag can still be read after play is switched off and the module's
    // list is empty.
    const Ptr<PlaybackController> next = emitter->GetPlaying()[0].mpController;
    EXPECT_NE(next, playing.mpController);
    EXPECT_EQ(GetSoundSystem()->GetContext().FindScheduler(emitter->GetPlaying()[0].mId)->GetSound()->mPlay.mRequest
                  .mhResource.GetObjectName(),
              Symbol("{c41f}"));

    // Switching play off ends the sound.
    Set<bool>("signpost", "Sound Event Emitter - Play", false);
    Frame();
    EXPECT_TRUE(emitter->GetPlaying().empty());
    EXPECT_TRUE(next->mFlags & PlaybackController::eFlagEndReached);
}

TEST_F(SoundModules, ASnapshotModuleStartsOnActiveStopsWhenInactiveAndTakesIntensityWithoutRestarting) {
    Scene::AgentInfo* info = AddRecord("cellar", SoundSnapshotInstance::kModuleFile);
    ASSERT_NE(info, nullptr);
    mScene.Open();
    auto* snapshot = Module<SoundSnapshotInstance>("cellar");
    ASSERT_NE(snapshot, nullptr);
    // Active is switched on before a snapshot is named. Nothing starts, but the key stays on, so
    // naming the snapshot below is enough to start it.
    Set<bool>("cellar", "Sound Snapshot - Active", true);
    Frame();
    EXPECT_TRUE(snapshot->GetPlaying().empty()) << "no snapshot named";

    Set<SoundEventName<1>>("cellar", "Sound Snapshot - Snapshot Event", SoundEventName<1>(Symbol("{ce11}")));
    Frame();
    ASSERT_EQ(snapshot->GetPlaying().size(), 1u);
    const Ptr<PlaybackController> controller = snapshot->GetPlaying()[0].mpController;
    auto* scheduler = GetSoundSystem()->GetContext().FindScheduler(snapshot->GetPlaying()[0].mId);
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(scheduler->GetSound()->mPlay.mRequest.mKind, SoundPlayRequest::eSnapshotData);
    EXPECT_TRUE(controller->mFlags & PlaybackController::eFlagLooping) << "a snapshot holds";

    Set<float>("cellar", "Sound Snapshot - Intensity", 0.5f);
    // Active already is true, so this changes nothing; together with the intensity it must leave
    // the same controller playing.
    Set<bool>("cellar", "Sound Snapshot - Active", true);
    Frame();
    ASSERT_EQ(snapshot->GetPlaying().size(), 1u);
    EXPECT_EQ(snapshot->GetPlaying()[0].mpController, controller) << "intensity never restarts";
    EXPECT_FLOAT_EQ(controller->mContribution, 0.5f);

    // The controller pointer taken earlier keeps the object alive, so its end flag can be read
    // once the module's list is empty.
    Set<bool>("cellar", "Sound Snapshot - Active", false);
    Frame();
    EXPECT_TRUE(snapshot->GetPlaying().empty());
    EXPECT_TRUE(controller->mFlags & PlaybackController::eFlagEndReached);
}

TEST_F(SoundModules, AVoiceSpeakerHoldsItsBanksUnderItsNameAndGivesThemBackWhenItGoes) {
    Scene::AgentInfo* info = AddRecord("bearer", VoiceSpeaker::kModuleFile);
    ASSERT_NE(info, nullptr);
    info->mAgentSceneProps.SetKeyValue<Banks>(Symbol("Voice Speaker - Sound Banks"), BankSet({"a.bank", "b.bank"}),
                                              true);
    ASSERT_NE(AddRecord("watchman", VoiceSpeaker::kModuleFile), nullptr);
    mScene.Open();
    ASSERT_NE(Module<VoiceSpeaker>("bearer"), nullptr);
    // No frame has run so far: the speaker takes its banks as it attaches. Later changes to the
    // key likewise act as soon as Set flushes the callbacks, without a frame.
    EXPECT_EQ(Held("bearer"), (std::set<Symbol>{Symbol("a.bank"), Symbol("b.bank")}));
    // Both speakers now hold b.bank, each under its own agent name. That overlap is what the last
    // check needs: giving up one holding must not touch the other.
    Set<Banks>("watchman", "Voice Speaker - Sound Banks", BankSet({"b.bank"}));

    // Covers all three outcomes at once: a.bank is given back, b.bank stays and c.bank is added.
    Set<Banks>("bearer", "Voice Speaker - Sound Banks", BankSet({"b.bank", "c.bank"}));
    EXPECT_EQ(Held("bearer"), (std::set<Symbol>{Symbol("b.bank"), Symbol("c.bank")}));
    // The names of the dialog events change no bank.
    Set<SoundEventName<2>>("bearer", "Voice Speaker - Dialog Event", SoundEventName<2>(Symbol("{d1a1}")));
    EXPECT_EQ(Module<VoiceSpeaker>("bearer")->GetDialogEvent().mEventGuid, Symbol("{d1a1}"));
    EXPECT_EQ(Held("bearer").size(), 2u);

    mScene.DeleteAgentAndInfo(mScene.FindAgentInfo(Symbol("bearer")));
    EXPECT_TRUE(Held("bearer").empty()) << "every bank given back";
    EXPECT_EQ(Held("watchman"), (std::set<Symbol>{Symbol("b.bank")})) << "another speaker keeps its own";
}

// A voice-speaker resource answers its dialog event, or the 3D one for agents that play chore sounds in 3D.
TEST_F(SoundModules, AChoreResourceSpeaksThroughItsDialogEventOrTheThreeDOneForThreeDAgents) {
    // A null name means that the key is not set at all. The fifth row shows the fallback: an agent
    // in 3D whose resource has no 3D event gets the plain one, {d1}.
    const struct {
        const char* plain;
        const char* positioned;
        bool agent3d;
        bool speaker;
        const char* expected;
    } cases[] = {
        {"{d1}", "{d3}", false, true, "{d1}"},
        {"{d1}", "{d3}", true, true, "{d3}"},
        {nullptr, "{d3}", false, true, ""},
        {nullptr, "{d3}", true, true, "{d3}"},
        {"{d1}", nullptr, true, true, "{d1}"},
        {"{d1}", "{d3}", true, false, ""},
    };
    for (const auto& c : cases) {
        // Fresh sets for each row, so that a key set for one case cannot leak into the next.
        PropertySet resource;
        // The inherited module set is what makes the resource a voice speaker; the last row sets
        // both event names but leaves this parent out.
        if (c.speaker)
            resource.AddParent(Handle<PropertySet>(String(VoiceSpeaker::kModuleFile)), true, true, false, false);
        if (c.plain)
            resource.SetKeyValue<SoundEventName<2>>(Symbol("Voice Speaker - Dialog Event"),
                                                    SoundEventName<2>(Symbol(c.plain)), true);
        if (c.positioned)
            resource.SetKeyValue<SoundEventName<2>>(Symbol("Voice Speaker - 3D Dialog Event"),
                                                    SoundEventName<2>(Symbol(c.positioned)), true);
        PropertySet agent;
        agent.SetKeyValue<bool>(Symbol("Sound Data: Play in 3d On Chore Agent"), c.agent3d, true);
        EXPECT_EQ(GetDialogEventOfProperties(&agent, resource), Symbol(c.expected))
            << (c.plain ? c.plain : "-") << " " << (c.positioned ? c.positioned : "-") << " 3d " << c.agent3d;
    }
}

TEST_F(SoundModules, AClosingSceneGivesBackItsEventBanks) {
    mScene.Open();
    SoundSystem& sound = *GetSoundSystem();
    // Two owners ask for the same bank. Holdings are kept by owner, so closing the scene "hill"
    // must queue only its own for unloading and leave the script's alone.
    sound.LoadEventBank(Symbol("hill"), Symbol("hill.bank"));
    sound.LoadEventBank(Symbol("Script"), Symbol("hill.bank"));
    sound.UpdateBankRequests();
    mScene.Close();
    EXPECT_EQ(sound.GetBanksToUnload().count(Symbol("hill")), 1u);
    EXPECT_EQ(sound.GetBanksToUnload().count(Symbol("Script")), 0u);
}

// An event's sample data is queued for preloading as the chore starts it (a snapshot has none): the frame
// queue holds the preload before the play itself is sent.
TEST_F(SoundModules, AChoreStartsEventAndSnapshotDataOnItsResourceController) {
    const struct {
        HandleBase data;
        int32_t kind;
        bool preloads;
    } cases[] = {{SoundEventData::HandleForEvent(Symbol("{e1}")), SoundPlayRequest::eSoundEventData, true},
                 {SoundEventSnapshotData::HandleForSnapshot(Symbol("{5e1}")), SoundPlayRequest::eSnapshotData, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.data.IsLoaded());
        Ptr<PlaybackController> controller(new PlaybackController());
        ChorePlayContext context;
        // The context gets a plain pointer, so the counted pointer above has to live as long as
        // the context is used.
        context.mpController = controller.Get();
        MetaClassDescription* type = c.data.GetTypeDescription();
        // Looked up through the type description, so both kinds of data are started by the same
        // code without naming their classes.
        MetaOperationFn play = type->GetOperation(MetaOperation_CollectChoreResources);
        ASSERT_NE(play, nullptr);
        const SoundMessageQueue& frame = GetSoundSystem()->GetAudioContext().mFrameQueue;
        // No update runs between this reading and the next, so any growth of the write buffer
        // comes from the play call itself.
        const uint32_t before = frame.GetWriteLength();
        EXPECT_EQ(play(c.data.GetObject(), type, nullptr, &context), 1);
        EXPECT_EQ(frame.GetWriteLength() > before, c.preloads) << c.data.GetObjectName().ToNameText();
        const int32_t id = SoundSystem::GetChannelHolderId(*controller);
        ASSERT_GE(id, 0) << "the controller holds the sound";
        auto* scheduler = GetSoundSystem()->GetContext().FindScheduler(id);
        ASSERT_NE(scheduler, nullptr);
        EXPECT_EQ(scheduler->GetSound()->mPlay.mRequest.mKind, c.kind);
        EXPECT_EQ(scheduler->GetSound()->mPlay.mRequest.mhResource.GetObjectName(), c.data.GetObjectName());
        // Playing only attaches the sound to the controller. It does not set the controller
        // active.
        EXPECT_FALSE(controller->mFlags & PlaybackController::eFlagActive) << "the chore starts its controller";
        // A null context is accepted: the operation still returns 1.
        EXPECT_EQ(play(c.data.GetObject(), type, nullptr, nullptr), 1) << "without a chore: nothing";
    }
}

// What a level-2 key does to the crackle already playing: a one-shot plays again beside it, a loop restarts,
// and play switched off or on again as it is changes nothing but what it says.
TEST_F(SoundModules, ASound3dPlayKeyStartsACopyOfAOneShotAndRestartsALoop) {
    struct Case {
        const char* mAgent;
        bool mLoop;
        // A plain function pointer, which the captureless lambdas below convert to; the agent
        // therefore has to come in as an argument.
        void (*mChange)(const char* agent);
        size_t mPlaying;  // after the change's frame
        bool mFirstEnded; // the first sound was told to end
        int32_t mDirty;   // the level the change left before the frame
    };
    const auto stream = [](const char* agent) { Set<bool>(agent, "Sound3d: Stream", true); };
    const auto play = [](const char* agent) { Set<bool>(agent, "Sound3d: Play", true); };
    const auto stop = [](const char* agent) { Set<bool>(agent, "Sound3d: Play", false); };
    const auto volume = [](const char* agent) { Set<float>(agent, "Sound3d: Volume", 0.25f); };
    // For a stream change the one-shot ends up with 2 sounds and its first still running, while
    // the loop has 1 sound and its first ended. Setting play to true again writes an equal value,
    // hence level 0 and no change.
    const Case cases[] = {
        {"one-shot, stream changed", false, stream, 2, false, 2},
        {"loop, stream changed", true, stream, 1, true, 2},
        {"one-shot, play again", false, play, 1, false, 0},
        {"loop, play again", true, play, 1, false, 0},
        {"one-shot, play off", false, stop, 0, true, 2},
        {"loop, play off", true, stop, 0, true, 2},
        {"one-shot, volume", false, volume, 1, false, 1},
        {"loop, volume", true, volume, 1, false, 1},
    };
    // The case's text is both the agent's name and the failure message, so it must be unique. All
    // cases share one scene, which lets a single Open and a single frame start them all.
    for (const Case& c : cases) {
        Scene::AgentInfo* info = AddRecord(c.mAgent, Sound3dInstance::kModuleFile);
        ASSERT_NE(info, nullptr) << c.mAgent;
        info->mAgentSceneProps.SetKeyValue<Handle<SoundData>>(Symbol("Sound3d: Filename"),
                                                             Handle<SoundData>(Symbol("crackle.ogg")), true);
        info->mAgentSceneProps.SetKeyValue<bool>(Symbol("Sound3d: Loop"), c.mLoop, true);
        info->mAgentSceneProps.SetKeyValue<bool>(Symbol("Sound3d: Play"), true, true);
    }
    mScene.Open();
    Frame();
    std::vector<Ptr<PlaybackController>> first;
    for (const Case& c : cases) {
        auto* module = Module<Sound3dInstance>(c.mAgent);
        ASSERT_NE(module, nullptr) << c.mAgent;
        ASSERT_EQ(module->GetPlaying().size(), 1u) << c.mAgent;
        // Kept beyond the module's own list, so that the second loop can tell whether this first
        // sound ended, even if the module no longer lists it.
        first.push_back(module->GetPlaying()[0].mpController);
        ASSERT_TRUE(first.back()) << c.mAgent;
        EXPECT_EQ(Record(module->GetPlaying()[0].mId)->mPlay.mb3d, 1) << c.mAgent << ": heard where it stands";
        EXPECT_EQ((first.back()->mFlags & PlaybackController::eFlagLooping) != 0, c.mLoop) << c.mAgent;
        c.mChange(c.mAgent);
        // Read before the next frame, which would apply the change and clear the level.
        EXPECT_EQ(module->GetDirtyLevel(), c.mDirty) << c.mAgent;
    }
    Frame();
    std::vector<Ptr<PlaybackController>> playing;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::vector<Ptr<PlaybackController>> now = Controllers(*Module<Sound3dInstance>(c.mAgent));
        EXPECT_EQ(now.size(), c.mPlaying) << c.mAgent;
        EXPECT_EQ(Ended(first[i]), c.mFirstEnded) << c.mAgent;
        // Tells a restart from a sound that simply plays on: both leave a loop with one entry, but
        // after a restart the first controller is no longer among them.
        EXPECT_EQ(std::count(now.begin(), now.end(), first[i]), c.mFirstEnded ? 0 : 1) << c.mAgent;
        for (const Ptr<PlaybackController>& controller : now) EXPECT_FALSE(Ended(controller)) << c.mAgent;
        // Collected now because the modules, and with them their lists, are gone once the scenes
        // are removed.
        playing.insert(playing.end(), now.begin(), now.end());
    }
    // The agents' end ends what their modules still play.
    Scene::RemoveAllScenes();
    for (const Ptr<PlaybackController>& controller : playing) EXPECT_TRUE(Ended(controller));
}

// Keys set after the module attached: its sound, distances, pitch and volume follow them; the parameters reach
// the playing sound in place, a new file ends the old sound and starts the new one, and an agent without the
// module's own set (its distances only) has no module.
TEST_F(SoundModules, ASound3dModuleFollowsKeysChangedAfterItAttached) {
    ASSERT_NE(AddRecord("lantern", Sound3dInstance::kModuleFile), nullptr);
    Scene::AgentInfo* paramsOnly = mScene.AddAgentInfo("marker", Handle<PropertySet>());
    ASSERT_NE(paramsOnly, nullptr);
    auto* params = new PropertySet();
    Sound3dInstance::AddParamsDefaults(*params);
    HandleObjectInfoTable::CreateForObject(params, TypeDescriptionOf<PropertySet>(), true,
                                           Symbol(Sound3dInstance::kParamsFile));
    paramsOnly->mAgentSceneProps.AddParent(Handle<PropertySet>(String(Sound3dInstance::kParamsFile)), true, true,
                                           false, false);
    mScene.Open();
    // The distance parameters alone do not attach a module, even though the agent's set has a
    // parent with sound keys.
    EXPECT_EQ(Module<Sound3dInstance>("marker"), nullptr);
    auto* module = Module<Sound3dInstance>("lantern");
    ASSERT_NE(module, nullptr);
    Frame();
    EXPECT_TRUE(module->GetPlaying().empty()) << "nothing named, nothing asked";

    Set<bool>("lantern", "Sound3d: Play", true);
    Frame();
    EXPECT_TRUE(module->GetPlaying().empty()) << "no file: no sound, and no entry";
    // Play is still on from before, so naming a file is enough to start the sound; the earlier
    // frame without a file has not used up the request.
    Set<Handle<SoundData>>("lantern", "Sound3d: Filename", Handle<SoundData>(Symbol("crackle.ogg")));
    Set<bool>("lantern", "Sound3d: Loop", true);
    EXPECT_EQ(module->GetDirtyLevel(), 3);
    Frame();
    ASSERT_EQ(module->GetPlaying().size(), 1u);
    const SoundGenericPlaybackModuleInstance::PlayingSound crackle = module->GetPlaying()[0];
    EXPECT_EQ(Record(crackle.mId)->mPlay.mRequest.mhResource.GetObjectName(), Symbol("crackle.ogg"));
    // Neither distance was set on the agent, so 5 and 30 come from the defaults in the module's
    // set.
    EXPECT_FLOAT_EQ(Record(crackle.mId)->GetMinDistance(), 5.0f) << "the inherited distances";
    EXPECT_FLOAT_EQ(Record(crackle.mId)->GetMaxDistance(), 30.0f);

    Set<float>("lantern", "Sound3d: Min distance", 1.0f);
    Set<float>("lantern", "Sound3d: Max distance", 12.0f);
    Set<float>("lantern", "Sound3d: Pitch", 1.5f);
    Set<float>("lantern", "Sound3d: Volume", 0.5f);
    Set<bool>("lantern", "Sound3d: Draw Min/Max Spheres", true);
    // Five keys were changed, among them one that only concerns drawing, and the level is still 1,
    // so a single frame applies them to the playing sound.
    EXPECT_EQ(module->GetDirtyLevel(), 1);
    Frame();
    ASSERT_EQ(module->GetPlaying().size(), 1u);
    EXPECT_EQ(module->GetPlaying()[0].mpController, crackle.mpController) << "parameters never restart";
    EXPECT_FLOAT_EQ(Record(crackle.mId)->GetMinDistance(), 1.0f);
    EXPECT_FLOAT_EQ(Record(crackle.mId)->GetMaxDistance(), 12.0f);
    EXPECT_FLOAT_EQ(Record(crackle.mId)->GetPitch(), 1.5f);
    EXPECT_FLOAT_EQ(crackle.mpController->mContribution, 0.5f);

    // The same file again is no change; another one replaces the sound.
    Set<Handle<SoundData>>("lantern", "Sound3d: Filename", Handle<SoundData>(Symbol("crackle.ogg")));
    EXPECT_EQ(module->GetDirtyLevel(), 0);
    Set<Handle<SoundData>>("lantern", "Sound3d: Filename", Handle<SoundData>(Symbol("hiss.ogg")));
    Frame();
    EXPECT_TRUE(Ended(crackle.mpController));
    ASSERT_EQ(module->GetPlaying().size(), 1u);
    const SoundGenericPlaybackModuleInstance::PlayingSound hiss = module->GetPlaying()[0];
    EXPECT_EQ(Record(hiss.mId)->mPlay.mRequest.mhResource.GetObjectName(), Symbol("hiss.ogg"));
    // The distance of 12 was set while the old sound played. It lives in the agent's keys, not in
    // the sound, so the replacement starts with it and not with the default of 30.
    EXPECT_FLOAT_EQ(Record(hiss.mId)->GetMaxDistance(), 12.0f) << "the new sound starts with the keys as they are";
    EXPECT_FLOAT_EQ(hiss.mpController->mContribution, 0.5f);
}

// A bank asked for holds the modules back until the bank requests have gone out: keys changed meanwhile wait in
// the module, each at its level, and take effect together in the first frame after the banks settle.
TEST_F(SoundModulesInEventMode, KeysChangedWhileBanksSettleApplyOnceTheyHave) {
    Scene::AgentInfo* info = AddRecord("lantern", Sound3dInstance::kModuleFile);
    ASSERT_NE(info, nullptr);
    info->mAgentSceneProps.SetKeyValue<Handle<SoundData>>(Symbol("Sound3d: Filename"),
                                                         Handle<SoundData>(Symbol("crackle.ogg")), true);
    // Loop and file are set but play is not, so the first frame has nothing to start. The sound
    // can then only come from the play key that is changed while the modules are held back.
    info->mAgentSceneProps.SetKeyValue<bool>(Symbol("Sound3d: Loop"), true, true);
    mScene.Open();
    Frame();
    auto* module = Module<Sound3dInstance>("lantern");
    ASSERT_NE(module, nullptr);
    SoundSystem* sound = GetSoundSystem();
    ASSERT_TRUE(sound->ModulesMayPlay());
    EXPECT_TRUE(module->GetPlaying().empty()) << "not asked to play yet";

    sound->LoadEventBank(Symbol("hill"), Symbol("scene.bank"));
    // The request alone closes the gate at once, before any frame has dealt with the bank.
    EXPECT_FALSE(sound->ModulesMayPlay());
    Set<bool>("lantern", "Sound3d: Play", true);
    Set<float>("lantern", "Sound3d: Volume", 0.5f);
    Set<float>("lantern", "Sound3d: Max distance", 12.0f);
    // Runs the module pass by itself, without the bank work that a full frame does, so the bank
    // stays pending however often this is repeated.
    for (int step = 0; step < 3; ++step) UpdateSoundModules();
    EXPECT_TRUE(module->GetPlaying().empty()) << "held back while the bank is on its way";
    // Play raises the level to 2; the volume and distance set after it are of level 1 and must not
    // lower it, or the start would be lost.
    EXPECT_EQ(module->GetDirtyLevel(), 2) << "the change is kept, at the level of its strongest key";

    // One full frame does both steps: the bank requests go out and settle, and the modules then
    // apply what they kept. No second frame is needed for the sound to start.
    Frame();
    EXPECT_TRUE(sound->ModulesMayPlay());
    EXPECT_EQ(sound->GetEventBanks().GetLoaded().count(Symbol("hill")), 1u);
    EXPECT_EQ(module->GetDirtyLevel(), 0);
    ASSERT_EQ(module->GetPlaying().size(), 1u) << "the held play key started the sound";
    const SoundGenericPlaybackModuleInstance::PlayingSound crackle = module->GetPlaying()[0];
    EXPECT_FLOAT_EQ(crackle.mpController->mContribution, 0.5f) << "with the volume set meanwhile";
    EXPECT_TRUE(crackle.mpController->mFlags & PlaybackController::eFlagLooping);
    EXPECT_FLOAT_EQ(Record(crackle.mId)->GetMaxDistance(), 12.0f);

    // Held back again, a volume change neither restarts the sound nor is lost.
    sound->LoadEventBank(Symbol("hill"), Symbol("scene.bank"));
    // The bank is already loaded for this owner, yet asking for it again holds the modules back
    // once more, so this volume has to wait like the keys before.
    Set<float>("lantern", "Sound3d: Volume", 0.25f);
    UpdateSoundModules();
    EXPECT_FLOAT_EQ(crackle.mpController->mContribution, 0.5f);
    // The full frame lets the modules go again. The kept change is only of level 1, so it reaches
    // the same controller and does not start a new sound.
    Frame();
    ASSERT_EQ(module->GetPlaying().size(), 1u);
    EXPECT_EQ(module->GetPlaying()[0].mpController, crackle.mpController);
    EXPECT_FLOAT_EQ(crackle.mpController->mContribution, 0.25f);
}

// A sound's reverb send in a scene is the scene agent's "Scene Audio Reverb Scale", and none at all when its
// "Scene Audio Reverb" is -1; music and ambience never take the scene's reverb, whatever the scene says.
TEST_F(SoundModules, TheSceneAgentsReverbKeysSetTheSendOfItsSounds) {
    // The record has the scene's own name, "hill", and that is how GetSceneAgent below comes to
    // find an agent.
    ASSERT_NE(mScene.AddAgentInfo("hill", Handle<PropertySet>()), nullptr);
    mScene.Open();
    Agent* agent = mScene.GetSceneAgent();
    ASSERT_NE(agent, nullptr);
    PropertySet* props = agent->GetAgentProps();
    ASSERT_NE(props, nullptr);
    struct Case {
        const char* what;
        int32_t preset;
        float scale;
        uint32_t flags;
        float send;
    } cases[] = {
        {"a sound under Cave", 9, 0.7f, 0, 0.7f},
        {"a voice under Cave", 9, 0.7f, PlaybackController::eFlagVoice, 0.7f},
        {"music under Cave", 9, 0.7f, PlaybackController::eFlagMusic, 0.0f},
        {"ambience under Cave", 9, 0.7f, PlaybackController::eFlagAmbient, 0.0f},
        {"-1 turns the send off", -1, 0.7f, 0, 0.0f},
        {"-1 for a voice too", -1, 0.7f, PlaybackController::eFlagVoice, 0.0f},
        {"Off is a preset like any other", 0, 1.0f, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SoundReverbPreset preset;
        preset.mPreset = c.preset;
        // The agent's set is shared by all rows, so each row writes both keys and flushes them
        // before the scale is computed.
        props->SetKeyValue<SoundReverbPreset>(Symbol("Scene Audio Reverb"), preset, true);
        props->SetKeyValue<float>(Symbol("Scene Audio Reverb Scale"), c.scale, true);
        PropertySet::FlushPendingCallbacks();
        PlaybackController controller;
        controller.mFlags |= c.flags;
        controller.SetScene(&mScene);
        // Computed directly from a controller and its scene; no sound has to play and no frame has
        // to run.
        EXPECT_FLOAT_EQ(SoundSystemInternal::MainThread::SceneReverbScale(&controller), c.send) << c.what;
        // Detached while scene and controller both exist, because the controller is a local that
        // ends with this iteration.
        controller.SetScene(nullptr);
    }
}

namespace {

// The reverb snapshot's scheduler: the one whose sound is a snapshot played by name; null without one.
SoundSystemInternal::MainThread::SoundRecord* ReverbSound() {
    auto& context = GetSoundSystem()->GetContext();
    // The sound's id is not known to the tests, so the ids below 1000 are searched in order and
    // the first match is returned. Modules that play event or snapshot data use other request
    // kinds, so their sounds do not match.
    for (int32_t id = 0; id < 1000; ++id) {
        auto* scheduler = context.FindScheduler(id);
        auto* sound = scheduler ? scheduler->GetSound() : nullptr;
        if (sound && sound->mPlay.mRequest.mKind == SoundPlayRequest::eEventName && sound->mPlay.mbDirectVolume)
            return sound;
    }
    return nullptr;
}

// A frame that does its channel work: the audio thread has taken the last batch first.
void WorkingFrame() {
    // The 60000 is only an upper limit; the wait normally ends as soon as the batch is taken. If
    // it fails, ASSERT leaves just this helper, the update is skipped and the calling test goes on
    // with the failure recorded.
    ASSERT_TRUE(GetSoundSystem()->GetAudioContext().mFrameQueue.WaitUntilTaken(60000));
    GetSoundSystem()->Update();
}

} // namespace

// In event mode the scene's reverb snapshot plays by name at its reverb agent's intensity, follows a new
// snapshot and intensity, and ends with the scene.
TEST_F(SoundModulesInEventMode, TheScenesReverbSnapshotPlaysAtItsIntensityAndFollowsItsChanges) {
    Scene::AgentInfo* info = AddRecord("ears", SoundReverbInterface::kModuleFile);
    ASSERT_NE(info, nullptr);
    info->mAgentSceneProps.SetKeyValue<SoundEventName<1>>(Symbol("Sound Reverb - Snapshot"),
                                                         SoundEventName<1>(Symbol("{cave}")), true);
    info->mAgentSceneProps.SetKeyValue<float>(Symbol("Sound Reverb - Intensity"), 0.5f, true);
    // Nothing plays yet: the keys sit on the record, and no agent exists until the scene opens.
    EXPECT_EQ(ReverbSound(), nullptr);
    mScene.Open();
    ASSERT_EQ(Scene::GetBottomScene(), &mScene);
    WorkingFrame();
    SoundSystemInternal::MainThread::SoundRecord* cave = ReverbSound();
    ASSERT_NE(cave, nullptr);
    EXPECT_EQ(cave->mPlay.mRequest.mEventName.mEventGuid, Symbol("{cave}"));
    EXPECT_EQ(cave->mPlay.mRequest.mEventName.mNameKind, 1) << "a snapshot";
    // The intensity key arrives as the record's volume factor, unlike the snapshot module above,
    // where it shows up in the controller's contribution.
    EXPECT_FLOAT_EQ(cave->mPlay.mVolumeFactor, 0.5f);

    Set<float>("ears", "Sound Reverb - Intensity", 0.25f);
    WorkingFrame();
    // The same record pointer means that the playing sound was adjusted in place and not started
    // anew.
    EXPECT_EQ(ReverbSound(), cave) << "the same snapshot plays on";
    EXPECT_FLOAT_EQ(cave->mPlay.mVolumeFactor, 0.25f);

    Set<SoundEventName<1>>("ears", "Sound Reverb - Snapshot", SoundEventName<1>(Symbol("{hall}")));
    WorkingFrame();
    // Looked up afresh, since the change of snapshot may have ended the old record; cave is not
    // used from here on.
    SoundSystemInternal::MainThread::SoundRecord* hall = ReverbSound();
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->mPlay.mRequest.mEventName.mEventGuid, Symbol("{hall}"));

    Scene::RemoveAllScenes();
    // Removing the scenes is followed by one more frame, in which the sound system reacts to
    // having no scene and ends the snapshot.
    WorkingFrame();
    EXPECT_EQ(ReverbSound(), nullptr) << "no scene, no reverb snapshot";
}
