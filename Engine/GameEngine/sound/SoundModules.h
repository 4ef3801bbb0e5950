#pragma once

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Ptr.h"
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
struct MetaTypeName<VoiceSpeaker> {
    static constexpr auto kName = MetaName("VoiceSpeaker");
};
template <>
struct MetaTypeSetUp<VoiceSpeaker> {
    static void Describe(MetaTypeBuilder<VoiceSpeaker>& b);
};
