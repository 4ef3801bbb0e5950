/*
 * Turns the ambience and music keys of an agent's property set into play requests for the sound
 * system. AttachIfUsed makes a module on the agent's node, writes the agent's name into the scene
 * slot for that role, binds each key to a setter and then runs those callbacks once. The setters
 * store their value; those that decide what is played also build a request and pass it through
 * Hand to the scene's ambience or music. Volume, fade time, looping and the keep flag are only
 * stored, to be read through the getters. The destructors undo the key bindings and the slot.
 */
#include "GameEngine/sound/SoundMusicInterface.h"

#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/sound/SoundSystem.h"

#include <algorithm>
#include <iterator>

namespace {

// Each text is the key's identity: the defaults, the bindings and IsAmbienceKey all build their
// Symbol from it, so property sets that store a value under the old text no longer reach the
// module if it is changed.
const char* const kAmbienceDefinition = "Sound Ambience - Definition";
const char* const kAmbienceLegacy = "Sound Ambience - Wav Filename (Legacy)";
const char* const kAmbienceVolume = "Sound Ambience - Volume";
const char* const kAmbiencePlay = "Sound Ambience - Play";

const char* const kMusicEvent = "Sound Music - Event Name";
const char* const kMusicLegacy = "Sound Music - Wav Filename (Legacy)";
const char* const kMusicVolume = "Sound Music - Volume";
const char* const kMusicFade = "Sound Music - Fade Time";
const char* const kMusicPlay = "Sound Music - Play";
const char* const kMusicLooping = "Sound Music - Event is Looping";
const char* const kMusicKeep = "Sound Music - Don't Drift Across Scene Loads";

// Serves both modules. T and Arg are deduced from the setter, so the setter's parameter type has
// to fit the type of value stored under the key.
template <class T, class Arg>
void BindMusicKey(PropertySet* props, const char* key, T* module, void (T::*method)(Arg)) {
    // Without a callback the key stays unbound and the module keeps its member default for it.
    if (FunctionBase* callback = NewMethod(module, method)) props->AddKeyCallback(Symbol(key), callback);
}

// Made through the type description and hung on the agent's node under the empty name; null when it cannot.
template <class T>
T* AttachInterface(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // An empty module set is refused before HasParent is asked, so an agent gets the module only
    // by real inheritance from a given set.
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    auto* module = static_cast<T*>(TypeDescriptionOf<T>()->New());
    if (!module) return nullptr;
    // A refused module still belongs to this function and goes back through the type description
    // that made it. Its mpBoundProps is null at this point, so its destructor touches neither
    // callbacks nor the scene slot.
    if (!node->AddObjData(module, TypeDescriptionOf<T>(), Symbol())) {
        TypeDescriptionOf<T>()->Delete(module);
        return nullptr;
    }
    // Has to be set before any key callback runs, because Hand finds the scene through the agent.
    module->mpAgent = agent;
    return module;
}

// The scene slot naming the agent, cleared only while it still names this agent.
void ClearSlot(Agent* agent, int32_t slot) {
    // An agent that has no scene has no slot to clear. The comparison relies on mNameSymbol being
    // the symbol of the name that AttachIfUsed wrote into the slot.
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (scene && scene->mSoundAgentNames[slot] == agent->mNameSymbol) scene->mSoundAgentNames[slot] = Symbol();
}

template <class T>
T* FindOnNode(const Node* node) {
    // Walks the node's linked attachments and compares type descriptions by address, so only an
    // exact type matches, which is what makes the cast valid. The first match wins, and a null
    // node gives null.
    for (ObjData* data = node ? node->FirstObjData() : nullptr; data; data = data->mpNext)
        if (data->mpType == TypeDescriptionOf<T>()) return static_cast<T*>(data->mpObject);
    return nullptr;
}

template <class T>
T* FindOfAgent(const Symbol& agentName) {
    // A cleared scene slot holds an empty symbol, so passing such a slot straight in gives null
    // without an agent search.
    if (agentName.IsEmpty()) return nullptr;
    Agent* agent = Agent::FindAgent(agentName);
    return agent ? FindOnNode<T>(agent->GetNode()) : nullptr;
}

// Callers fill either the handle or the name and pass the other one empty; the kind says which was
// meant. Fields not set here keep the request's defaults.
SoundPlayRequest MakeRequest(const HandleBase& handle, const SoundEventNameBase& name, int32_t kind) {
    SoundPlayRequest request;
    request.mhResource = handle;
    request.mEventName = name;
    request.mKind = kind;
    return request;
}

} // namespace

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<SoundAmbienceInterface>::Describe(MetaTypeBuilder<SoundAmbienceInterface>&) {}
void MetaTypeSetUp<SoundMusicInterface>::Describe(MetaTypeBuilder<SoundMusicInterface>&) {}

SoundAmbienceInterface* FindAmbienceInterface(const Node* node) { return FindOnNode<SoundAmbienceInterface>(node); }
SoundMusicInterface* FindMusicInterface(const Node* node) { return FindOnNode<SoundMusicInterface>(node); }
SoundAmbienceInterface* FindAmbienceInterfaceOfAgent(const Symbol& agentName) {
    return FindOfAgent<SoundAmbienceInterface>(agentName);
}
SoundMusicInterface* FindMusicInterfaceOfAgent(const Symbol& agentName) {
    return FindOfAgent<SoundMusicInterface>(agentName);
}

// ---- Ambience -----------------------------------------------------------------------------------------------

// A copy shares the settings but binds no keys: only the attached module hears the agent.
SoundAmbienceInterface::SoundAmbienceInterface(const SoundAmbienceInterface& other)
    : mpAgent(other.mpAgent), mhDefinition(other.mhDefinition), mhLegacySound(other.mhLegacySound),
      mVolume(other.mVolume), mbPlay(other.mbPlay) {}

SoundAmbienceInterface::~SoundAmbienceInterface() {
    // Only AttachIfUsed sets mpBoundProps, so destroying a copy leaves the attached module's slot
    // and bindings alone.
    if (mpBoundProps) {
        // The callbacks hold this object's address; left in place, a later key change would call
        // into a destroyed module.
        mpBoundProps->RemoveAllKeyCallbacks(this);
        ClearSlot(mpAgent.Get(), Scene::eSoundAgentAmbience);
    }
    mpAgent = nullptr;
}

// The values repeat the member initialisers in the header, so a module behaves the same before and
// after the defaults reach it. Play starts off, so inheriting the set alone makes no sound.
void SoundAmbienceInterface::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<Handle<SoundAmbience::AmbienceDefinition>>(Symbol(kAmbienceDefinition),
                                                               Handle<SoundAmbience::AmbienceDefinition>(), true);
    set.SetKeyValue<Handle<SoundData>>(Symbol(kAmbienceLegacy), Handle<SoundData>(), true);
    set.SetKeyValue<float>(Symbol(kAmbienceVolume), 1.0f, true);
    set.SetKeyValue<bool>(Symbol(kAmbiencePlay), false, true);
}

bool SoundAmbienceInterface::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

SoundAmbienceInterface* SoundAmbienceInterface::AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet) {
    auto* module = AttachInterface<SoundAmbienceInterface>(agent, moduleSet);
    if (!module) return nullptr;
    // The last agent to attach takes the slot. If A attaches and then B, the slot names B, and
    // destroying A later leaves it so because ClearSlot finds another name there.
    if (Scene* scene = agent->GetScene())
        scene->mSoundAgentNames[Scene::eSoundAgentAmbience] = Symbol::FromString(agent->GetName());
    PropertySet* props = agent->GetAgentProps();
    // From here on the destructor undoes the bindings and the slot.
    module->mpBoundProps = props;
    BindMusicKey(props, kAmbienceDefinition, module, &SoundAmbienceInterface::SetDefinition);
    BindMusicKey(props, kAmbienceLegacy, module, &SoundAmbienceInterface::SetLegacySound);
    BindMusicKey(props, kAmbienceVolume, module, &SoundAmbienceInterface::SetVolume);
    BindMusicKey(props, kAmbiencePlay, module, &SoundAmbienceInterface::SetPlay);
    // Runs after all the bindings so that no setter is missed. While mbPlay is still false the
    // other setters only store, and SetPlay(true) then builds its request from what they have
    // stored.
    props->CallAllKeyCallbacks(static_cast<const void*>(module));
    return module;
}

bool SoundAmbienceInterface::IsAmbienceKey(const Symbol& key) {
    static const Symbol kKeys[] = {Symbol(kAmbienceDefinition), Symbol(kAmbienceVolume), Symbol(kAmbiencePlay)};
    return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

SoundPlayRequest SoundAmbienceInterface::GetRequest() const {
    if (!mbPlay) return SoundPlayRequest();
    // The definition counts only if it loads. With play on, a definition that fails to load and a
    // wave file set, the result is the wave's handle with kind eSoundData; the wave itself is not
    // load-checked here.
    if (mhDefinition.EnsureLoaded()) return MakeRequest(mhDefinition, SoundEventNameBase(), SoundPlayRequest::eAmbience);
    return MakeRequest(mhLegacySound, SoundEventNameBase(), SoundPlayRequest::eSoundData);
}

// Without a sound system, an agent or a scene the request is dropped and not kept for later. The
// settings stay in the module, so GetRequest can build it again.
void SoundAmbienceInterface::Hand(const SoundPlayRequest& request) const {
    SoundSystem* system = GetSoundSystem();
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    if (system && scene) system->SetSceneAmbience(*scene, request);
}

void SoundAmbienceInterface::SetDefinition(const Handle<SoundAmbience::AmbienceDefinition>& definition) {
    mhDefinition = definition;
    if (mbPlay) Hand(MakeRequest(mhDefinition, SoundEventNameBase(), SoundPlayRequest::eAmbience));
}

void SoundAmbienceInterface::SetLegacySound(const Handle<SoundData>& sound) {
    mhLegacySound = sound;
    // The wave file yields to a definition that loads. The test order also matters: with play off
    // nothing is loaded, and the wave is loaded only once the definition has failed.
    if (mbPlay && !mhDefinition.EnsureLoaded() && mhLegacySound.EnsureLoaded())
        Hand(MakeRequest(mhLegacySound, SoundEventNameBase(), SoundPlayRequest::eSoundData));
}

void SoundAmbienceInterface::SetPlay(bool play) {
    // Stored first because GetRequest reads it. Switching off hands over an empty request, so the
    // sound system hears of the stop too, and setting the same value twice hands over a request
    // twice.
    mbPlay = play;
    Hand(GetRequest());
}

// ---- Music --------------------------------------------------------------------------------------------------

SoundMusicInterface::SoundMusicInterface(const SoundMusicInterface& other)
    : mpAgent(other.mpAgent), mEventName(other.mEventName), mhLegacySound(other.mhLegacySound),
      mVolume(other.mVolume), mFadeTime(other.mFadeTime), mbPlay(other.mbPlay), mbLooping(other.mbLooping),
      mbKeepAcrossSceneLoads(other.mbKeepAcrossSceneLoads) {}

SoundMusicInterface::~SoundMusicInterface() {
    if (mpBoundProps) {
        mpBoundProps->RemoveAllKeyCallbacks(this);
        // Comes before mpAgent is released, since ClearSlot reaches the scene through the agent.
        ClearSlot(mpAgent.Get(), Scene::eSoundAgentMusic);
    }
    mpAgent = nullptr;
}

void SoundMusicInterface::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<SoundEventName<0>>(Symbol(kMusicEvent), SoundEventName<0>(), true);
    set.SetKeyValue<Handle<SoundData>>(Symbol(kMusicLegacy), Handle<SoundData>(), true);
    set.SetKeyValue<float>(Symbol(kMusicVolume), 1.0f, true);
    set.SetKeyValue<float>(Symbol(kMusicFade), 0.0f, true);
    set.SetKeyValue<bool>(Symbol(kMusicPlay), false, true);
    set.SetKeyValue<bool>(Symbol(kMusicLooping), false, true);
    set.SetKeyValue<bool>(Symbol(kMusicKeep), false, true);
}

bool SoundMusicInterface::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

SoundMusicInterface* SoundMusicInterface::AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet) {
    auto* module = AttachInterface<SoundMusicInterface>(agent, moduleSet);
    if (!module) return nullptr;
    if (Scene* scene = agent->GetScene())
        scene->mSoundAgentNames[Scene::eSoundAgentMusic] = Symbol::FromString(agent->GetName());
    PropertySet* props = agent->GetAgentProps();
    module->mpBoundProps = props;
    BindMusicKey(props, kMusicEvent, module, &SoundMusicInterface::SetEventName);
    BindMusicKey(props, kMusicLegacy, module, &SoundMusicInterface::SetLegacySound);
    BindMusicKey(props, kMusicVolume, module, &SoundMusicInterface::SetVolume);
    BindMusicKey(props, kMusicFade, module, &SoundMusicInterface::SetFadeTime);
    BindMusicKey(props, kMusicPlay, module, &SoundMusicInterface::SetPlay);
    BindMusicKey(props, kMusicLooping, module, &SoundMusicInterface::SetLooping);
    BindMusicKey(props, kMusicKeep, module, &SoundMusicInterface::SetKeepAcrossSceneLoads);
    props->CallAllKeyCallbacks(static_cast<const void*>(module));
    return module;
}

bool SoundMusicInterface::IsMusicKey(const Symbol& key) {
    // Lists every key that AttachIfUsed binds, so a new music key has to be added in both places.
    // The symbols are built once, on the first call.
    static const Symbol kKeys[] = {Symbol(kMusicEvent), Symbol(kMusicLegacy), Symbol(kMusicVolume), Symbol(kMusicFade),
                                   Symbol(kMusicPlay),  Symbol(kMusicLooping), Symbol(kMusicKeep)};
    return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

SoundPlayRequest SoundMusicInterface::GetRequest() const {
    if (!mbPlay) return SoundPlayRequest();
    // The wave is loaded only when no event name is set. The fallback differs from the ambience's:
    // a wave that fails to load gives an eEventName request with an unset name, not an eSoundData
    // one.
    if (!mEventName.IsSet() && mhLegacySound.EnsureLoaded())
        return MakeRequest(mhLegacySound, SoundEventNameBase(), SoundPlayRequest::eSoundData);
    return MakeRequest(HandleBase(), mEventName, SoundPlayRequest::eEventName);
}

void SoundMusicInterface::Hand(const SoundPlayRequest& request) const {
    SoundSystem* system = GetSoundSystem();
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    if (system && scene) system->SetSceneMusic(*scene, request);
}

void SoundMusicInterface::SetEventName(const SoundEventName<0>& name) {
    // Only these two fields are taken over; whatever else mEventName holds stays as it was.
    mEventName.mEventGuid = name.mEventGuid;
    mEventName.mCompanionName = name.mCompanionName;
    if (mbPlay) Hand(MakeRequest(HandleBase(), mEventName, SoundPlayRequest::eEventName));
}

void SoundMusicInterface::SetLegacySound(const Handle<SoundData>& sound) {
    mhLegacySound = sound;
    // A wave change is silent while an event name is set, matching the precedence in GetRequest.
    if (mbPlay && !mEventName.IsSet() && mhLegacySound.EnsureLoaded())
        Hand(MakeRequest(mhLegacySound, SoundEventNameBase(), SoundPlayRequest::eSoundData));
}

void SoundMusicInterface::SetPlay(bool play) {
    mbPlay = play;
    Hand(GetRequest());
}
