#pragma once

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/sound/SoundContainers.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundPlay.h"

#include <set>
#include <vector>

class Agent;
class PropertySet;
class ResourceConcreteLocation;
class Scene;

// The body shared by the agent modules that play sounds of their own: key changes mark the instance dirty
// (1 parameters, 2 play state, 3 the sound itself) and the class's per-frame update restarts, starts or only
// refreshes its sounds accordingly. Each class keeps its own list of dirty instances.
//
// Lifecycle: made when an agent inheriting the module's set is created (dirty 3) -> UpdateAll of its class each
// sound frame -> destroyed with the agent's node: its sounds end and it leaves its class's lists.
class SoundGenericPlaybackModuleInstance {
public:
    struct PlayingSound {
        Ptr<PlaybackController> mpController;
        int32_t mId = -1;
    };
    using DirtyList = std::vector<SoundGenericPlaybackModuleInstance*>;

    SoundGenericPlaybackModuleInstance(const SoundGenericPlaybackModuleInstance&) = delete;
    SoundGenericPlaybackModuleInstance& operator=(const SoundGenericPlaybackModuleInstance&) = delete;
    virtual ~SoundGenericPlaybackModuleInstance();

    // A lower level than the current one keeps the higher.
    void MarkDirty(int32_t level);
    // Every playing sound's controller is told to end; the list empties.
    void StopAll();
    int32_t GetDirtyLevel() const { return mDirtyLevel; }
    const std::vector<PlayingSound>& GetPlaying() const { return mPlaying; }
    Agent* GetAgent() const { return mpAgent.Get(); }
    float GetVolume() const { return mVolume; }
    bool IsPlayOn() const { return mbPlay; }

protected:
    SoundGenericPlaybackModuleInstance(Agent* agent, DirtyList& dirty);
    virtual SoundPlayRequest BuildPlayRequest() = 0;
    // Modules without play parameters or per-sound changes of their own leave these as they are.
    virtual void PreparePlayParams(SoundPlayParams&) {}
    virtual void UpdatePlayingSound(PlayingSound&) {}
    // The class's step: nothing while the sound system holds modules back, else every dirty instance in order.
    static void UpdateList(DirtyList& dirty);
    PropertySet* AgentProps() const;
    void Detach();

    void SetVolume(float volume);
    void SetLoop(bool loop);
    void SetPlay(bool play);

    Ptr<Agent> mpAgent;
    std::vector<PlayingSound> mPlaying;
    float mVolume = 1.0f;
    bool mbLoop = false;
    bool mbFlag = false;
    bool mbPlay = false;

private:
    void Process(int32_t level);
    void Start();
    void OnControllerStopped(PlaybackController*& controller);

    int32_t mDirtyLevel = 3;
    DirtyList* mpDirty;
};

// Plays a sound event at its agent with the agent's float keys as the event's parameters, or, for older
// content, a wave file with its own 3D, stream and distance settings.
class SoundEventEmitterInstance : public SoundGenericPlaybackModuleInstance {
public:
    static constexpr const char* kModuleFile = "module_soundevent_emitter.prop";

    explicit SoundEventEmitterInstance(Agent* agent);
    ~SoundEventEmitterInstance() override;

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    // Attaches an instance to the agent when its set inherits the module set; null otherwise.
    static SoundEventEmitterInstance* AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet);
    static void UpdateAll();

    void SetEventName(const SoundEventName<0>& name);
    void SetLegacySound(const Handle<SoundData>& sound);
    void SetLegacy3d(bool on);
    void SetLegacyStream(bool on);
    void SetLegacyMinDistance(float distance);
    void SetLegacyMaxDistance(float distance);
    void OnParameterKey(float value);
    // The spheres are drawn by the authoring tools only: the game shows none.
    void OnShowSpheres(bool) {}
    void SetVolumeKey(float volume) { SetVolume(volume); }
    void SetLoopKey(bool loop) { SetLoop(loop); }
    void SetPlayKey(bool play) { SetPlay(play); }

private:
    SoundPlayRequest BuildPlayRequest() override;
    void PreparePlayParams(SoundPlayParams& params) override;
    void UpdatePlayingSound(PlayingSound& sound) override;

    SoundEventName<0> mEventName;
    Handle<SoundData> mhLegacySound;
    bool mbLegacy3d = false;
    bool mbLegacyStream = false;
    float mLegacyMinDistance = 5.0f;
    float mLegacyMaxDistance = 10.0f;
    std::set<Symbol> mParameterKeys; // keys whose changes already mark the instance
};

// Switches a mixer snapshot on and off; its volume is the snapshot's intensity.
class SoundSnapshotInstance : public SoundGenericPlaybackModuleInstance {
public:
    static constexpr const char* kModuleFile = "module_soundsnapshot.prop";

    explicit SoundSnapshotInstance(Agent* agent);
    ~SoundSnapshotInstance() override;

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static SoundSnapshotInstance* AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet);
    static void UpdateAll();

    void SetSnapshotName(const SoundEventName<1>& name);
    void SetIntensityKey(float intensity) { SetVolume(intensity); }
    void SetActiveKey(bool active) { SetPlay(active); }

private:
    SoundPlayRequest BuildPlayRequest() override;

    SoundEventName<1> mSnapshotName;
};

// Plays one sound-data resource at its agent in 3D, optionally looping and streamed, with its distances, volume and
// pitch from the agent's keys.
class Sound3dInstance : public SoundGenericPlaybackModuleInstance {
public:
    static constexpr const char* kModuleFile = "module_sound_3d.prop";
    static constexpr const char* kParamsFile = "module_sound_3d_params.prop";

    explicit Sound3dInstance(Agent* agent);
    ~Sound3dInstance() override;

    static void AddParamsDefaults(PropertySet& set);
    static void AddModuleDefaults(PropertySet& set);
    // The distances set first, then the module's own set with it as parent.
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static Sound3dInstance* AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet);
    static void UpdateAll();

    void SetSound(const Handle<SoundData>& sound);
    void SetStream(bool on);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetPitch(float pitch);
    void SetDrawSpheres(bool on) { mbFlag = on; }
    void SetVolumeKey(float volume) { SetVolume(volume); }
    void SetLoopKey(bool loop) { SetLoop(loop); }
    void SetPlayKey(bool play) { SetPlay(play); }

    const Handle<SoundData>& GetSound() const { return mhSound; }
    float GetMinDistance() const { return mMinDistance; }
    float GetMaxDistance() const { return mMaxDistance; }
    float GetPitch() const { return mPitch; }

private:
    SoundPlayRequest BuildPlayRequest() override;
    void PreparePlayParams(SoundPlayParams& params) override;
    void UpdatePlayingSound(PlayingSound& sound) override;

    Handle<SoundData> mhSound;
    bool mbStream = false;
    float mMinDistance = 5.0f;
    float mMaxDistance = 30.0f;
    float mPitch = 1.0f;
};

// The three modules that give an agent a sound role in its scene. Each names its agent in the scene's slot of the
// role when attached, and empties the slot when it goes (whichever agent the slot names by then).
class SoundRoleInterface {
public:
    SoundRoleInterface(const SoundRoleInterface&) = delete;
    SoundRoleInterface& operator=(const SoundRoleInterface&) = delete;
    virtual ~SoundRoleInterface();

    Agent* GetAgent() const { return mpAgent.Get(); }

protected:
    SoundRoleInterface(Agent* agent, int32_t slot);
    PropertySet* AgentProps() const;

    Ptr<Agent> mpAgent;

private:
    int32_t mSlot;
};

// Names which agent of the scene hears, and which one is the player's origin.
class SoundListenerInterface : public SoundRoleInterface {
public:
    static constexpr const char* kModuleFile = "module_sound_listener_interface.prop";

    explicit SoundListenerInterface(Agent* agent);
    ~SoundListenerInterface() override;

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static SoundListenerInterface* AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet);
    static bool IsModuleKey(const Symbol& key);

    void SetListenerAgentName(const String& name) { mListenerAgentName = name; }
    void SetPlayerOriginAgentName(const String& name) { mPlayerOriginAgentName = name; }
    void SetMaxMoveDistance(float distance) { mMaxMoveDistance = distance; }

    String mListenerAgentName;
    String mPlayerOriginAgentName;
    float mMaxMoveDistance = 0.0f;
};

// Names the scene's reverb snapshot and its intensity.
class SoundReverbInterface : public SoundRoleInterface {
public:
    static constexpr const char* kModuleFile = "module_sound_reverb_interface.prop";

    explicit SoundReverbInterface(Agent* agent);
    ~SoundReverbInterface() override;

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static SoundReverbInterface* AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet);
    // Either of the module's two keys (symbols ignore letter case).
    static bool IsModuleKey(const Symbol& key);

    void SetSnapshot(const SoundEventName<1>& name) {
        mSnapshot.mEventGuid = name.mEventGuid;
        mSnapshot.mCompanionName = name.mCompanionName;
    }
    // Stored as it comes, with no range check.
    void SetIntensity(float intensity) { mIntensity = intensity; }

    SoundEventName<1> mSnapshot;
    float mIntensity = 1.0f;
};

// Marks the scene's sfx agent; no keys.
class SoundSfxInterface : public SoundRoleInterface {
public:
    static constexpr const char* kModuleFile = "module_sound_sfx_interface.prop";

    explicit SoundSfxInterface(Agent* agent);

    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static SoundSfxInterface* AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet);
};

// The scene's reverb snapshot (Scene::GetReverbEventName); empty without a scene.
SoundEventName<1> GetSceneReverbSnapshot(Scene* scene);
// What the scene asks of its reverb slot's agent: the snapshot its reverb module names; false without one.
bool GetReverbModuleEventName(Scene& scene, SoundEventName<1>& name);

// Marks an agent as a speaker of voiced lines and keeps its dialog sound banks loaded under its name.
class VoiceSpeaker {
public:
    static constexpr const char* kModuleFile = "module_voicespeaker.prop";

    VoiceSpeaker() = default;
    VoiceSpeaker(const VoiceSpeaker& other)
        : mpAgent(other.mpAgent), mDialogEvent(other.mDialogEvent), m3dDialogEvent(other.m3dDialogEvent) {}
    VoiceSpeaker& operator=(const VoiceSpeaker&) = delete;
    // Gives back every bank of its set.
    ~VoiceSpeaker();

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static VoiceSpeaker* AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet);

    void SetDialogEvent(const SoundEventName<2>& name) { mDialogEvent = name; }
    void Set3dDialogEvent(const SoundEventName<2>& name) { m3dDialogEvent = name; }
    // Releases the banks that left the set, acquires those that joined it.
    void SetSoundBanks(const Set<FileName<SoundEventBankDummy>>& banks);
    const Set<FileName<SoundEventBankDummy>>& GetSoundBanks() const { return mSoundBanks; }
    const SoundEventName<2>& GetDialogEvent() const { return mDialogEvent; }

    Ptr<Agent> mpAgent;

private:
    Symbol Owner() const;

    SoundEventName<2> mDialogEvent;
    SoundEventName<2> m3dDialogEvent;
    Set<FileName<SoundEventBankDummy>> mSoundBanks;
    Symbol mOwner; // the agent's name, under which the banks are held
    PropertySet* mpBoundProps = nullptr;
};

// The modules' per-frame steps, in their order.
void UpdateSoundModules();

template <>
struct MetaTypeName<SoundEventEmitterInstance> {
    static constexpr auto kName = MetaName("SoundEventEmitterInstance");
};
template <>
struct MetaTypeSetUp<SoundEventEmitterInstance> {
    static void Describe(MetaTypeBuilder<SoundEventEmitterInstance>& b);
};
template <>
struct MetaTypeName<SoundSnapshotInstance> {
    static constexpr auto kName = MetaName("SoundSnapshotInstance");
};
template <>
struct MetaTypeSetUp<SoundSnapshotInstance> {
    static void Describe(MetaTypeBuilder<SoundSnapshotInstance>& b);
};
template <>
struct MetaTypeName<Sound3dInstance> {
    static constexpr auto kName = MetaName("Sound3dInstance");
};
template <>
struct MetaTypeSetUp<Sound3dInstance> {
    static void Describe(MetaTypeBuilder<Sound3dInstance>& b);
};
template <>
struct MetaTypeName<SoundListenerInterface> {
    static constexpr auto kName = MetaName("SoundListenerInterface");
};
template <>
struct MetaTypeSetUp<SoundListenerInterface> {
    static void Describe(MetaTypeBuilder<SoundListenerInterface>& b);
};
template <>
struct MetaTypeName<SoundReverbInterface> {
    static constexpr auto kName = MetaName("SoundReverbInterface");
};
template <>
struct MetaTypeSetUp<SoundReverbInterface> {
    static void Describe(MetaTypeBuilder<SoundReverbInterface>& b);
};
template <>
struct MetaTypeName<SoundSfxInterface> {
    static constexpr auto kName = MetaName("SoundSfxInterface");
};
template <>
struct MetaTypeSetUp<SoundSfxInterface> {
    static void Describe(MetaTypeBuilder<SoundSfxInterface>& b);
};
template <>
struct MetaTypeName<VoiceSpeaker> {
    static constexpr auto kName = MetaName("VoiceSpeaker");
};
template <>
struct MetaTypeSetUp<VoiceSpeaker> {
    static void Describe(MetaTypeBuilder<VoiceSpeaker>& b);
};
