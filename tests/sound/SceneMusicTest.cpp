/*
 * Checks how the sound settings of scenes turn into playing channels. A test sets properties on a
 * scene's music or ambience agent, the agent's interface makes a pending request of them, and the
 * next Frame applies it to the scene's track, which holds the channel's id and, for music, a
 * PlaybackController. Music may outlive its scene: the track then becomes an orphan until another
 * scene takes over its sound or other music replaces it. Frame updates the tracks and no more, so
 * tests move the controllers with Advance and play the audio thread's part by calling
 * OnMusicChannelPlayed.
 */
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundMusicInterface.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "meta/MetaStreamTestSupport.h"

#include "Host/audio/AudioBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using metatest::MetaRegistered;
using TrackChannel = SoundSystemInternal::MainThread::Channel;
using TrackContext = SoundSystemInternal::MainThread::Context;
using SoundSystemInternal::MainThread::SceneSoundTrack;
using SoundSystemInternal::MainThread::SceneSoundTrackList;

namespace {

using AmbienceHandle = Handle<SoundAmbience::AmbienceDefinition>;
// Looping music carries both flags. Comparing the masked value with the whole mask, with one flag
// or with 0 tells apart a looping track, one that had its loop turned off while drifting, and one
// that lost both.
constexpr uint32_t kLoopFlags = PlaybackController::eFlagLooping | PlaybackController::eFlagNoTimeSync;

// The two interface module sets in memory, a loaded ambience and two loaded wave files, the sound system on a
// scripted mixer and up to two scenes, each with an ambience agent and a music agent. The frame step is the
// context's track update alone: nothing reaches the audio thread, so no channel is let go behind the test.
class SceneMusic : public MetaRegistered {
protected:
    // The order matters: the module sets and resources are registered by name before
    // LoadModuleSets and before a scene refers to them, and the start settings are in place before
    // SoundSystem::Initialize, so that it comes up on the scripted backend.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(ResourceSystem::Initialize());
        // Each module file gets a set under its name, even an empty one; the two sound interfaces
        // alone get their defaults.
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            auto* set = new PropertySet();
            const std::string name = AgentModules::GetModuleFileName(file);
            if (name == SoundAmbienceInterface::kModuleFile) SoundAmbienceInterface::AddModuleDefaults(*set);
            if (name == SoundMusicInterface::kModuleFile) SoundMusicInterface::AddModuleDefaults(*set);
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name.c_str()));
        }
        AgentModules::LoadModuleSets();
        MetaClassDescription* ambience = TypeDescriptionOf<SoundAmbience::AmbienceDefinition>();
        // The one ambience that is registered. A handle to another name, such as
        // "missing.ambience", has nothing to load, and the fallback test relies on that.
        HandleObjectInfoTable::CreateForObject(ambience->New(), ambience, true, Symbol("wind.ambience"));
        for (const char* wave : {"wind.wav", "theme.wav"})
            HandleObjectInfoTable::CreateForObject(new SoundData(), TypeDescriptionOf<SoundData>(), true, Symbol(wave));
        SoundStartSettings settings;
        settings.mBackendFactory = [] { return std::make_unique<ScriptedAudioBackend>(); };
        settings.mPoolBytes = 4 << 20;
        SoundSystem::SetStartSettings(settings);
        SoundSystem::Initialize();
        ASSERT_NE(GetSoundSystem(), nullptr);
    }
    // Undoes SetUp from the end: scenes leave the engine while their objects still exist, and the
    // sound system goes after them. Putting back default start settings keeps the scripted backend
    // out of whatever test runs next in the process.
    void TearDown() override {
        Scene::RemoveAllScenes();
        mScenes.clear();
        SoundSystem::Shutdown();
        SoundSystem::SetStartSettings(SoundStartSettings());
        AgentModules::ClearModuleSets();
        ResourceSystem::Shutdown();
        MetaRegistered::TearDown();
    }

    // A scene named `name` whose agents "<name>_music" and "<name>_ambience" carry the interfaces with the keys
    // given; opened at the render priority.
    Scene& OpenScene(const char* name, int32_t priority, bool musicPlays = true, const char* event = "{7e11}") {
        auto scene = std::make_unique<Scene>();
        scene->mName = name;
        Scene::AgentInfo* music = AddRecord(*scene, std::string(name) + "_music", SoundMusicInterface::kModuleFile);
        // A null event leaves the key unset, which is how a test gets a scene without any music
        // event.
        if (event)
            music->mAgentSceneProps.SetKeyValue<SoundEventName<0>>(Symbol("Sound Music - Event Name"),
                                                                  SoundEventName<0>(Symbol(event)), true);
        // Set on the scene's record before Open, so the agent starts out with the values and the
        // opening itself can bring the first music request.
        music->mAgentSceneProps.SetKeyValue<bool>(Symbol("Sound Music - Play"), musicPlays, true);
        AddRecord(*scene, std::string(name) + "_ambience", SoundAmbienceInterface::kModuleFile);
        scene->SetRenderPriority(priority);
        scene->Open();
        mScenes.push_back(std::move(scene));
        // The reference survives further OpenScene calls: a growing vector moves the unique_ptrs,
        // not the scenes. It ends when mScenes is cleared.
        return *mScenes.back();
    }
    static Scene::AgentInfo* AddRecord(Scene& scene, const std::string& name, const char* module) {
        Scene::AgentInfo* info = scene.AddAgentInfo(name.c_str(), Handle<PropertySet>());
        // The module's set as a parent is what gives the agent the interface and its default
        // values.
        if (info) info->mAgentSceneProps.AddParent(Handle<PropertySet>(String(module)), true, true, false, false);
        return info;
    }
    template <class T>
    static void Set(const std::string& agent, const char* key, const T& value) {
        // The agent is found by name alone, so it has to exist already, which means its scene must
        // have been opened.
        Agent::FindAgent(Symbol(agent.c_str()))->GetAgentProps()->SetKeyValue<T>(Symbol(key), value, true);
        // Property callbacks are queued. Flushing here lets the interface react before Set
        // returns, so a test can look at mPending without running a Frame.
        PropertySet::FlushPendingCallbacks();
    }
    static TrackContext& Tracks() { return GetSoundSystem()->GetContext(); }
    static void Frame() { Tracks().UpdateSceneTracks(); }
    // Returns a pointer into the track list, or null if no track has that scene name. An update
    // may change the list, so tests look the track up again after a Frame instead of keeping the
    // pointer.
    static const SceneSoundTrack* Track(const SceneSoundTrackList& list, const char* scene) {
        for (const SceneSoundTrack& track : list.mTracks)
            if (track.mSceneName == Symbol(scene)) return &track;
        return nullptr;
    }
    static const SceneSoundTrack* Music(const char* scene) { return Track(Tracks().GetMusicTracks(), scene); }
    static const SceneSoundTrack* Ambience(const char* scene) { return Track(Tracks().GetAmbienceTracks(), scene); }
    // Searches by the flag, as an orphan no longer belongs to a scene one could ask for. With
    // several orphans the first is returned.
    static const SceneSoundTrack* Orphan() {
        for (const SceneSoundTrack& track : Tracks().GetMusicTracks().mTracks)
            if (track.mbOrphaned) return &track;
        return nullptr;
    }
    // Null both for a missing track and for an id without a channel, such as the -1 of a silent
    // track.
    static TrackChannel* ChannelOf(const SceneSoundTrack* track) {
        return track ? Tracks().FindChannel(track->mSoundId) : nullptr;
    }
    // A null controller counts as not paused, so a test that expects false has to make sure first
    // that there is a controller.
    static bool Paused(PlaybackController* controller) {
        return controller && (controller->mFlags & PlaybackController::eFlagPaused);
    }
    // Controllers move on (the first pass only starts the new ones): a fade in reaches its end.
    static void Advance(float seconds) {
        PlaybackController::UpdateAll(0.01f, 0.01f);
        PlaybackController::UpdateAll(seconds, seconds);
    }
    static bool FadingOut(PlaybackController* controller) {
        return controller && (controller->mFlags & PlaybackController::eFlagFadingOut);
    }
    static SoundPlayRequest EventRequest(const char* guid) {
        SoundPlayRequest request;
        request.mEventName.mEventGuid = Symbol(guid);
        request.mKind = SoundPlayRequest::eEventName;
        return request;
    }

    // Shared by the two drift tests. It returns void because the ASSERT macros in it need that; a
    // failed one leaves this function, not its caller, so the callers do nothing after it.
    void DriftIntoCellar(const char* cellarEvent, bool carriesOn);

    // Owns the scenes for the length of a test; a closed scene stays here as an object until
    // TearDown or an explicit clear.
    std::vector<std::unique_ptr<Scene>> mScenes;
};

} // namespace

TEST_F(SceneMusic, TheAmbienceInterfaceHandsTheLoadingDefinitionOverTheLegacyFileAndOnlyWhenPlaying) {
    OpenScene("hill", 0, false, nullptr);
    Frame();
    EXPECT_EQ(Ambience("hill")->mSoundId, -1) << "play is off";
    Set<AmbienceHandle>("hill_ambience", "Sound Ambience - Definition", AmbienceHandle(Symbol("wind.ambience")));
    Set<Handle<SoundData>>("hill_ambience", "Sound Ambience - Wav Filename (Legacy)", Handle<SoundData>(Symbol("wind.wav")));
    Frame();
    EXPECT_EQ(Ambience("hill")->mSoundId, -1) << "a definition alone hands nothing while play is off";

    // Now both a definition and a legacy file are set, so the kind checked below shows which of
    // them wins.
    Set<bool>("hill_ambience", "Sound Ambience - Play", true);
    Frame();
    const SceneSoundTrack* track = Ambience("hill");
    ASSERT_NE(ChannelOf(track), nullptr);
    EXPECT_EQ(track->mRequest.mKind, SoundPlayRequest::eAmbience);
    EXPECT_EQ(track->mRequest.mhResource.GetObjectName(), Symbol("wind.ambience"));
    TrackChannel* channel = ChannelOf(track);
    EXPECT_TRUE(channel->mRecord.mbLooped) << "an ambience loops";
    EXPECT_EQ(channel->mRecord.mBus, Symbol("/Ambience"));

    // The volume reaches the channel by the per-frame push, without a new request.
    const int32_t id = track->mSoundId;
    Set<float>("hill_ambience", "Sound Ambience - Volume", 0.25f);
    Frame();
    // An equal id means the same channel is still playing; a restart would have given a new one.
    EXPECT_EQ(Ambience("hill")->mSoundId, id);
    EXPECT_FLOAT_EQ(ChannelOf(Ambience("hill"))->mRecord.mVolume, 0.25f);

    // Without a loading definition the legacy file serves.
    Set<bool>("hill_ambience", "Sound Ambience - Play", false);
    // Changed while play is off and with no Frame in between, so the track update sees just the
    // final state: play on, a definition that does not load, and the legacy file.
    Set<AmbienceHandle>("hill_ambience", "Sound Ambience - Definition", AmbienceHandle(Symbol("missing.ambience")));
    Set<bool>("hill_ambience", "Sound Ambience - Play", true);
    Frame();
    EXPECT_EQ(Ambience("hill")->mRequest.mKind, SoundPlayRequest::eSoundData);
    EXPECT_EQ(Ambience("hill")->mRequest.mhResource.GetObjectName(), Symbol("wind.wav"));
    EXPECT_NE(Ambience("hill")->mSoundId, id) << "a different sound restarts";
}

TEST_F(SceneMusic, MusicRequestsFollowTheDecidingKeysOnly) {
    const struct {
        const char* what;
        const char* key;
        bool play;       // value of "Sound Music - Play" set (ignored for the other keys)
        bool handsSome;  // a pending request for the scene follows
        int32_t kind;
    } cases[] = {
        {"the volume alone is picked up by the push", "Sound Music - Volume", true, false, 0},
        {"the fade time alone", "Sound Music - Fade Time", true, false, 0},
        {"play off hands kind 0", "Sound Music - Play", false, true, SoundPlayRequest::eNothing},
        {"play on hands the event", "Sound Music - Play", true, true, SoundPlayRequest::eEventName},
    };
    OpenScene("hill", 0);
    // Uses up the request that came from opening the scene, so that mPending starts empty for the
    // first case.
    Frame();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = c.key;
        if (key == "Sound Music - Play")
            Set<bool>("hill_music", c.key, c.play);
        else
            Set<float>("hill_music", c.key, 0.5f);
        // Has to be read before Frame, which empties the list. The cases share one scene and build
        // on each other: play goes off in the third and on again in the fourth.
        const auto& pending = Tracks().GetMusicTracks().mPending;
        ASSERT_EQ(pending.size(), c.handsSome ? 1u : 0u);
        if (c.handsSome) {
            EXPECT_EQ(pending[0].mRequest.mKind, c.kind);
        }
        Frame();
    }
}

TEST_F(SceneMusic, AMusicEventWinsOverTheLegacyFileWhichServesOnlyWithoutOne) {
    OpenScene("hill", 0, true, nullptr);
    Set<Handle<SoundData>>("hill_music", "Sound Music - Wav Filename (Legacy)", Handle<SoundData>(Symbol("theme.wav")));
    Frame();
    ASSERT_NE(ChannelOf(Music("hill")), nullptr);
    EXPECT_EQ(Music("hill")->mRequest.mKind, SoundPlayRequest::eSoundData);

    // The legacy file stays set, so the change of kind comes from the event taking precedence over
    // it.
    Set<SoundEventName<0>>("hill_music", "Sound Music - Event Name", SoundEventName<0>(Symbol("{7e11}")));
    Frame();
    EXPECT_EQ(Music("hill")->mRequest.mKind, SoundPlayRequest::eEventName);
    EXPECT_EQ(Music("hill")->mRequest.mEventName.mEventGuid, Symbol("{7e11}"));
}

TEST_F(SceneMusic, PlayOffStopsTheSceneMusicAndTheSameRequestTwiceRestartsNothing) {
    OpenScene("hill", 0);
    Frame();
    const SceneSoundTrack* track = Music("hill");
    ASSERT_NE(ChannelOf(track), nullptr);
    const int32_t id = track->mSoundId;
    // Holding a Ptr keeps the controller alive, so comparing against it later cannot match a new
    // controller at a reused address.
    const Ptr<PlaybackController> controller = track->mpController;
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->mName, Symbol("hill").Concat(" - Music"));
    EXPECT_TRUE(controller->mFlags & PlaybackController::eFlagDrift);
    EXPECT_EQ(ChannelOf(track)->mRecord.mbReportPlayed, 1) << "the audio thread tells whether it started";

    // Hands over the request that is already playing. An unchanged id and controller show that it
    // was recognised as the same music.
    for (int i = 0; i < 2; ++i) {
        GetSoundSystem()->SetSceneMusic(*mScenes[0], EventRequest("{7e11}"));
        Frame();
        EXPECT_EQ(Music("hill")->mSoundId, id);
        EXPECT_EQ(Music("hill")->mpController, controller);
    }

    Set<bool>("hill_music", "Sound Music - Play", false);
    Frame();
    ASSERT_NE(Music("hill"), nullptr) << "the open scene keeps its track";
    EXPECT_EQ(Music("hill")->mSoundId, -1);
    EXPECT_EQ(Music("hill")->mRequest.mKind, SoundPlayRequest::eNothing);
    EXPECT_TRUE(ChannelOf(Music("hill")) == nullptr);
    // Looked up by the saved id, since the track has already forgotten it. The channel may be gone
    // or merely marked to stop; both count as stopped.
    TrackChannel* stopped = Tracks().FindChannel(id);
    EXPECT_TRUE(stopped == nullptr || (stopped->mRecord.mChangeFlags & SoundChannelRecord::eStop));
}

TEST_F(SceneMusic, TwoRequestsForOneSceneBeforeAnUpdateLeaveTheSecond) {
    Scene& hill = OpenScene("hill", 0, false);
    GetSoundSystem()->SetSceneMusic(hill, EventRequest("{aaaa}"));
    GetSoundSystem()->SetSceneMusic(hill, EventRequest("{bbbb}"));
    // A scene has one pending request at a time, so the second call replaced the first instead of
    // queueing behind it.
    ASSERT_EQ(Tracks().GetMusicTracks().mPending.size(), 1u);
    Frame();
    EXPECT_EQ(Music("hill")->mRequest.mEventName.mEventGuid, Symbol("{bbbb}"));
}

TEST_F(SceneMusic, TheMusicAgentsFloatKeysBecomeEventParametersButTheInterfaceKeysDoNot) {
    OpenScene("hill", 0);
    // A float key that is not the interface's own becomes an event parameter. The next two fail
    // one condition each: Verses is an integer, and the volume belongs to the interface.
    Set<float>("hill_music", "Intensity", 0.75f);
    Set<int32_t>("hill_music", "Verses", 3);
    Set<float>("hill_music", "Sound Music - Volume", 0.5f);
    Frame();
    TrackChannel* channel = ChannelOf(Music("hill"));
    ASSERT_NE(channel, nullptr);
    const auto& parameters = channel->mpSound->mEventParameterValues;
    ASSERT_EQ(parameters.count(Symbol("Intensity")), 1u);
    EXPECT_FLOAT_EQ(parameters.at(Symbol("Intensity")), 0.75f);
    for (const char* key : {"Verses", "Sound Music - Volume", "Sound Music - Fade Time"})
        EXPECT_EQ(parameters.count(Symbol(key)), 0u) << key;
    EXPECT_FLOAT_EQ(channel->mpSound->mPlay.mVolumeFactor, 0.5f) << "the volume is the channel's";
    EXPECT_EQ(channel->mRecord.mBus, Symbol("/Music"));
}

TEST_F(SceneMusic, AMusicChannelThatDidNotStartFadesItsControllerAndLeavesItsTrack) {
    OpenScene("hill", 0);
    Set<float>("hill_music", "Sound Music - Fade Time", 2.0f);
    Set<bool>("hill_music", "Sound Music - Event is Looping", true);
    Frame();
    const SceneSoundTrack* track = Music("hill");
    ASSERT_NE(ChannelOf(track), nullptr);
    const Ptr<PlaybackController> controller = track->mpController;
    EXPECT_TRUE(controller->mFlags & PlaybackController::eFlagFadingIn) << "starts over its fade time";
    // Three seconds outlast the fade in of two, so the fade out checked further down cannot be
    // mixed up with it.
    Advance(3.0f);
    Tracks().OnMusicChannelPlayed(track->mSoundId, true);
    EXPECT_EQ(Music("hill"), track) << "a started channel changes nothing";

    // Plays the audio thread reporting that the channel did not start. The track gives up its
    // name, id and controller, while the controller kept above fades out.
    Tracks().OnMusicChannelPlayed(track->mSoundId, false);
    EXPECT_TRUE(FadingOut(controller.Get()));
    EXPECT_EQ(Music("hill"), nullptr) << "the scene name is emptied";
    // Fetched by index because the track has no scene name left to find it by; its entry is still
    // in the list.
    const SceneSoundTrack& left = Tracks().GetMusicTracks().mTracks.at(0);
    EXPECT_EQ(left.mSoundId, -1);
    EXPECT_FALSE(left.mpController);
}

TEST_F(SceneMusic, TimeScaleZeroPausesTheMusicAndOnlyTheBottomScenePlays) {
    // The scene with the lowest render priority is the bottom one, so the hill at 0 plays and the
    // cellar at 5 waits.
    Scene& hill = OpenScene("hill", 0);
    Scene& cellar = OpenScene("cellar", 5, true, "{ce11}");
    Frame();
    PlaybackController* hillMusic = Music("hill")->mpController.Get();
    PlaybackController* cellarMusic = Music("cellar")->mpController.Get();
    ASSERT_TRUE(hillMusic && cellarMusic);
    EXPECT_FALSE(Paused(hillMusic)) << "the bottom scene plays";
    EXPECT_TRUE(Paused(cellarMusic)) << "another open scene waits";
    ASSERT_NE(ChannelOf(Music("cellar")), nullptr) << "paused, not stopped";
    EXPECT_TRUE(ChannelOf(Ambience("cellar")) == nullptr) << "no ambience asked for";

    hill.SetTimeScale(0.0f);
    Frame();
    EXPECT_TRUE(Paused(hillMusic));
    hill.SetTimeScale(1.0f);
    Frame();
    EXPECT_FALSE(Paused(hillMusic));
    // The same controller after the pause means the music went on from where it stood.
    EXPECT_EQ(Music("hill")->mpController.Get(), hillMusic) << "resumed, not restarted";
    (void)cellar;
}

// The hill's looping music drifts when the cellar opens below it; then the cellar asks for its own music.
void SceneMusic::DriftIntoCellar(const char* cellarEvent, bool carriesOn) {
    // The hill gets 5 so that the cellar, opened at 0, becomes the new bottom scene and the hill's
    // track has to give way.
    Scene& hill = OpenScene("hill", 5);
    Set<float>("hill_music", "Sound Music - Fade Time", 2.0f);
    Set<bool>("hill_music", "Sound Music - Event is Looping", true);
    Frame();
    const Ptr<PlaybackController> hillMusic = Music("hill")->mpController;
    const int32_t hillId = Music("hill")->mSoundId;
    ASSERT_TRUE(hillMusic);
    // Goes past the fade in of two seconds, so the music is fully up when the drift begins.
    Advance(3.0f);
    GetSoundSystem()->StartMusicDriftForSceneChange(hill);
    EXPECT_TRUE(Music("hill")->mbKeep);

    // Opened with play off, so for one update no scene asks for music and the drifting track has
    // to stand alone as an orphan.
    OpenScene("cellar", 0, false, cellarEvent);
    Frame();
    const SceneSoundTrack* orphan = Orphan();
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->mScenePriority, -1);
    EXPECT_FALSE(Paused(hillMusic.Get())) << "a drifting track is not paused";
    EXPECT_EQ(hillMusic->mFlags & kLoopFlags, kLoopFlags);

    // Set ahead of Play, so looping is already on when turning play on hands the request over.
    Set<bool>("cellar_music", "Sound Music - Event is Looping", true);
    Set<bool>("cellar_music", "Sound Music - Play", true);
    Frame();
    const SceneSoundTrack* cellar = Music("cellar");
    ASSERT_NE(cellar, nullptr);
    if (carriesOn) {
        // Same id and same controller: the cellar has taken the orphan's sound over as it was,
        // with no fade and no second start.
        EXPECT_EQ(cellar->mSoundId, hillId);
        EXPECT_EQ(cellar->mpController, hillMusic);
        EXPECT_FALSE(FadingOut(hillMusic.Get()));
        EXPECT_FALSE(cellar->mbKeep);
    } else {
        EXPECT_NE(cellar->mSoundId, hillId);
        EXPECT_NE(cellar->mpController, hillMusic);
        EXPECT_TRUE(FadingOut(hillMusic.Get())) << "faded over its fade time";
    }
    // The orphan has lost its sound to the cellar or to a fade out; one more update clears its
    // entry from the list.
    Frame();
    EXPECT_EQ(Orphan(), nullptr) << "the orphan is gone once it gave up its sound";
}

// The hill plays the default event of OpenScene, so naming the same one here makes the cellar ask
// for music that is already running.
TEST_F(SceneMusic, DriftingMusicCarriesOnUnrestartedIntoASceneAskingForTheSameMusic) { DriftIntoCellar("{7e11}", true); }

TEST_F(SceneMusic, DriftingMusicFadesOutWhenTheNextSceneAsksForOtherMusic) { DriftIntoCellar("{ce11}", false); }

TEST_F(SceneMusic, ClosingASceneWhoseMusicMayDriftLeavesAnOrphanUntilOtherMusicStarts) {
    Scene& hill = OpenScene("hill", 0);
    Frame();
    const Ptr<PlaybackController> hillMusic = Music("hill")->mpController;
    const int32_t hillId = Music("hill")->mSoundId;
    // No drift was asked for and the key against drifting is not set; closing the scene is enough
    // to leave its music as an orphan.
    hill.Close();
    Frame();
    const SceneSoundTrack* orphan = Orphan();
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->mSoundId, hillId);
    EXPECT_NE(Tracks().FindChannel(hillId), nullptr);
    EXPECT_FALSE(FadingOut(hillMusic.Get()));

    OpenScene("cellar", 0, true, "{ce11}");
    Frame();
    // Other music ends the orphan, and any of three signs will do: its controller is fading, its
    // channel is gone, or the channel is told to stop.
    EXPECT_TRUE(FadingOut(hillMusic.Get()) || Tracks().FindChannel(hillId) == nullptr ||
                (Tracks().FindChannel(hillId)->mRecord.mChangeFlags & SoundChannelRecord::eStop));
    Frame();
    EXPECT_EQ(Orphan(), nullptr);
}

// A scene change within one frame: the hill closes and the cellar, asking for the same music, opens before the
// next track update. The cellar takes the hill's sound over instead of starting it again beside it.
TEST_F(SceneMusic, MusicDriftsIntoASceneOpenedInTheFrameItsSceneClosed) {
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "drift asked for" : "closed without asking");
        Scene& hill = OpenScene("hill", 0);
        Set<bool>("hill_music", "Sound Music - Event is Looping", true);
        Frame();
        const Ptr<PlaybackController> hillMusic = Music("hill")->mpController;
        const int32_t hillId = Music("hill")->mSoundId;
        ASSERT_TRUE(hillMusic);
        Advance(1.0f);
        if (marked) GetSoundSystem()->StartMusicDriftForSceneChange(hill);
        // Taken before the change, so an equal count afterwards shows that the cellar opened no
        // channel of its own.
        const size_t channels = Tracks().GetChannelCount();

        // No Frame runs between the close and the open, so the track update meets both at once and
        // must match the new request with the track of the closed scene.
        hill.Close();
        OpenScene("cellar", 0);
        Frame();
        const SceneSoundTrack* cellar = Music("cellar");
        ASSERT_NE(cellar, nullptr);
        EXPECT_EQ(cellar->mSoundId, hillId) << "carried on, not started again";
        EXPECT_EQ(cellar->mpController, hillMusic);
        EXPECT_FALSE(FadingOut(hillMusic.Get()));
        EXPECT_EQ(Tracks().GetChannelCount(), channels) << "no second channel of the same music";
        Frame();
        EXPECT_EQ(Orphan(), nullptr);

        Scene::RemoveAllScenes();
        mScenes.clear();
        // Ends the round by hand, since both rounds use the same scene names. A track left over
        // would carry the old music into the next hill.
        Tracks().ClearSceneTracks();
    }
}

TEST_F(SceneMusic, ClosingASceneThatKeepsItsMusicStopsItAndTheAmbienceAlways) {
    Scene& hill = OpenScene("hill", 0);
    Set<bool>("hill_music", "Sound Music - Don't Drift Across Scene Loads", true);
    Set<AmbienceHandle>("hill_ambience", "Sound Ambience - Definition", AmbienceHandle(Symbol("wind.ambience")));
    Set<bool>("hill_ambience", "Sound Ambience - Play", true);
    Frame();
    // The ids are saved while the tracks exist; after the close the lists are empty and the
    // channels can be reached by id alone.
    const int32_t ambienceId = Ambience("hill")->mSoundId;
    const int32_t musicId = Music("hill")->mSoundId;
    ASSERT_NE(Tracks().FindChannel(ambienceId), nullptr);
    ASSERT_NE(Tracks().FindChannel(musicId), nullptr);
    hill.Close();
    Frame();
    EXPECT_TRUE(Tracks().GetMusicTracks().mTracks.empty());
    EXPECT_TRUE(Tracks().GetAmbienceTracks().mTracks.empty());
    for (int32_t id : {ambienceId, musicId})
        EXPECT_TRUE(Tracks().FindChannel(id)->mRecord.mChangeFlags & SoundChannelRecord::eStop) << id;
}

TEST_F(SceneMusic, TurningLoopingOffOnADriftingTrackClearsOnlyTheLoopFlag) {
    Scene& hill = OpenScene("hill", 5);
    Set<bool>("hill_music", "Sound Music - Event is Looping", true);
    Frame();
    const Ptr<PlaybackController> music = Music("hill")->mpController;
    GetSoundSystem()->StartMusicDriftForSceneChange(hill);
    // Opened below the hill with its music off, so the hill's track turns into an orphan and
    // nothing takes it over. The hill stays open, which is why its keys can still be changed
    // below.
    OpenScene("cellar", 0, false);
    Frame();
    ASSERT_NE(Orphan(), nullptr);
    ASSERT_EQ(music->mFlags & kLoopFlags, kLoopFlags);

    Set<bool>("hill_music", "Sound Music - Event is Looping", false);
    // A copy, as the helper returns a const pointer and PushMusicSettings is given a track of its
    // own here. The copy shares the controller, so the flags can be read through music.
    SceneSoundTrack orphan = *Orphan();
    Tracks().PushMusicSettings(orphan, &hill, ChannelOf(&orphan));
    // Equal to the no time sync flag alone: looping was cleared and the other flag left as it was.
    EXPECT_EQ(music->mFlags & kLoopFlags, PlaybackController::eFlagNoTimeSync);

    // A track still in its scene loses both.
    SceneSoundTrack own = orphan;
    own.mbOrphaned = false;
    // Puts back what the first push cleared, so that the second starts with both flags set.
    music->mFlags |= kLoopFlags;
    Tracks().PushMusicSettings(own, &hill, nullptr);
    EXPECT_EQ(music->mFlags & kLoopFlags, 0u);
}

TEST_F(SceneMusic, TheInterfacesNameTheirAgentsInTheSceneAndFindThemByName) {
    Scene& hill = OpenScene("hill", 0);
    EXPECT_EQ(hill.mSoundAgentNames[Scene::eSoundAgentMusic], Symbol("hill_music"));
    EXPECT_EQ(hill.mSoundAgentNames[Scene::eSoundAgentAmbience], Symbol("hill_ambience"));
    EXPECT_NE(FindMusicInterfaceOfAgent(Symbol("hill_music")), nullptr);
    // The ambience agent exists but carries no music interface, and an empty name finds no agent;
    // both lookups give null.
    EXPECT_EQ(FindMusicInterfaceOfAgent(Symbol("hill_ambience")), nullptr);
    EXPECT_EQ(FindAmbienceInterfaceOfAgent(Symbol()), nullptr);
    EXPECT_TRUE(SoundMusicInterface::IsMusicKey(Symbol("Sound Music - Wav Filename (Legacy)")));
    EXPECT_TRUE(SoundAmbienceInterface::IsAmbienceKey(Symbol("Sound Ambience - Volume")));
    // The two interfaces differ here: the legacy file counts as a music key, but not as an
    // ambience key.
    EXPECT_FALSE(SoundAmbienceInterface::IsAmbienceKey(Symbol("Sound Ambience - Wav Filename (Legacy)")));

    // Deleting the agent must also clear its name from the scene, or the scene would go on naming
    // an agent that is gone.
    hill.DeleteAgentAndInfo(hill.FindAgentInfo(Symbol("hill_music")));
    EXPECT_TRUE(hill.mSoundAgentNames[Scene::eSoundAgentMusic].IsEmpty());
}
