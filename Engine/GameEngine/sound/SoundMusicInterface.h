#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundPlay.h"

class Agent;
class Node;
class PropertySet;
class ResourceConcreteLocation;

// Marks its agent as its scene's ambience agent and says what the scene's ambience is: an authored ambience
// or, for older content, a looping wave file. Deciding key changes hand the scene's request to the sound
// system's ambience tracks; the volume is read by the tracks every frame.
//
// Lifecycle: attached when the agent's set inherits the module set (the scene's ambience slot names the
// agent) -> key callbacks -> destroyed with the node (the slot is emptied).
class SoundAmbienceInterface {
public:
    static constexpr const char* kModuleFile = "module_sound_ambience_interface.prop";

    SoundAmbienceInterface() = default;
    SoundAmbienceInterface(const SoundAmbienceInterface& other);
    SoundAmbienceInterface& operator=(const SoundAmbienceInterface&) = delete;
    ~SoundAmbienceInterface();

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static SoundAmbienceInterface* AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet);
    // The keys whose change the main-thread update treats as the ambience's (not the legacy file).
    static bool IsAmbienceKey(const Symbol& key);

    // Play off: kind 0; else the definition when it loads, else the legacy file (kind 1).
    SoundPlayRequest GetRequest() const;

    void SetDefinition(const Handle<SoundAmbience::AmbienceDefinition>& definition);
    void SetLegacySound(const Handle<SoundData>& sound);
    void SetVolume(float volume) { mVolume = volume; }
    void SetPlay(bool play);

    float GetVolume() const { return mVolume; }
    bool IsPlayOn() const { return mbPlay; }

    Ptr<Agent> mpAgent;

private:
    void Hand(const SoundPlayRequest& request) const;

    Handle<SoundAmbience::AmbienceDefinition> mhDefinition;
    Handle<SoundData> mhLegacySound;
    float mVolume = 1.0f;
    bool mbPlay = false;
    PropertySet* mpBoundProps = nullptr;
};

// Marks its agent as its scene's music agent: an event by name (or an older wave file), with its volume,
// fade time, looping and whether it may drift into the next scene.
class SoundMusicInterface {
public:
    static constexpr const char* kModuleFile = "module_sound_music_interface.prop";

    SoundMusicInterface() = default;
    SoundMusicInterface(const SoundMusicInterface& other);
    SoundMusicInterface& operator=(const SoundMusicInterface&) = delete;
    ~SoundMusicInterface();

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static SoundMusicInterface* AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet);
    static bool IsMusicKey(const Symbol& key);

    // Play off: kind 0; a set event name wins; else the legacy file when it loads; else the (empty) name.
    SoundPlayRequest GetRequest() const;

    void SetEventName(const SoundEventName<0>& name);
    void SetLegacySound(const Handle<SoundData>& sound);
    void SetVolume(float volume) { mVolume = volume; }
    void SetFadeTime(float seconds) { mFadeTime = seconds; }
    void SetPlay(bool play);
    void SetLooping(bool looping) { mbLooping = looping; }
    void SetKeepAcrossSceneLoads(bool keep) { mbKeepAcrossSceneLoads = keep; }

    float GetVolume() const { return mVolume; }
    float GetFadeTime() const { return mFadeTime; }
    bool IsPlayOn() const { return mbPlay; }
    bool IsLooping() const { return mbLooping; }
    bool GetKeepAcrossSceneLoads() const { return mbKeepAcrossSceneLoads; }

    Ptr<Agent> mpAgent;

private:
    void Hand(const SoundPlayRequest& request) const;

    SoundEventName<0> mEventName;
    Handle<SoundData> mhLegacySound;
    float mVolume = 1.0f;
    float mFadeTime = 0.0f;
    bool mbPlay = false;
    bool mbLooping = false;
    bool mbKeepAcrossSceneLoads = false;
    PropertySet* mpBoundProps = nullptr;
};

// The interface among a node's attachments, or of the live agent of that name; null when there is none.
SoundAmbienceInterface* FindAmbienceInterface(const Node* node);
SoundMusicInterface* FindMusicInterface(const Node* node);
SoundAmbienceInterface* FindAmbienceInterfaceOfAgent(const Symbol& agentName);
SoundMusicInterface* FindMusicInterfaceOfAgent(const Symbol& agentName);

template <>
struct MetaTypeName<SoundAmbienceInterface> {
    static constexpr auto kName = MetaName("SoundAmbienceInterface");
};
template <>
struct MetaTypeSetUp<SoundAmbienceInterface> {
    static void Describe(MetaTypeBuilder<SoundAmbienceInterface>& b);
};
template <>
struct MetaTypeName<SoundMusicInterface> {
    static constexpr auto kName = MetaName("SoundMusicInterface");
};
template <>
struct MetaTypeSetUp<SoundMusicInterface> {
    static void Describe(MetaTypeBuilder<SoundMusicInterface>& b);
};
