#pragma once

#include <cstdint>
#include <memory>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;

// The agent module that keeps an agent's style idles playing: five slots, each told what to play by a guide
// key ("Style Guide", "Style Guide2" ...) and an idle key ("Style Idle", "Style Idle2" ...), handed to the
// acting runtime, plus a base idle ("Style Base Idle") under them all while "Style Idles On" holds.
//
// A slot that is not persistent listens to its keys only while an animated value of a controller holds
// them; a persistent slot follows them from the start. Key callbacks may end the agent and this module:
// every walk checks that the module is still there before going on. Main thread only.
class Style {
public:
    static constexpr int32_t kSlotCount = 5;
    static constexpr int32_t kBaseIdlePriority = -999;

    Style();
    Style(const Style& other);
    Style& operator=(const Style&) = delete;
    ~Style();

    void SetAgent(const Ptr<Agent>& agent);
    // A value flagged for the style module: claims its slot key for the controller. False when another
    // controller holds the key already.
    bool OnStyleValueAttached(const Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value);
    // The controller's values are dropped: the keys it claimed are let go (and cleared, unless persistent).
    void OnStyleControllerDetached(PlaybackController* controller);
    // Slots count from 1.
    void PlayStyleIdle(int32_t slot, const String& guide, const String& idle, bool requestFlag);
    void RefreshPersistentIdles();
    void StopStyleSlot(int32_t slot);
    // The value of the agent key of that name when there is one (such as "User Idle 1"), else the name.
    String ResolveIdleName(const String& name) const;
    void PlayBaseIdle();
    void StopBaseIdle();

    void OnStyleIdlesOnChanged(bool& on);
    template <int32_t Slot>
    void OnStyleIdleChanged(String& value);
    template <int32_t Slot>
    void OnStyleGuideChanged(String& value);
    void OnUserIdleChanged(String& value);

    // Registers the callbacks of every persistent slot and of "Style Idles On" on the agent's set.
    void RegisterCallbacks();

    // Writes "module_style.prop" (the defaults pass; never a game run).
    static bool CreateModuleProps(ResourceConcreteLocation* location);

    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpBaseIdleController;
    String mGuideNames[kSlotCount];
    Ptr<PlaybackController> mIdleKeyOwners[kSlotCount];
    Ptr<PlaybackController> mGuideKeyOwners[kSlotCount];

private:
    PropertySet* AgentProps() const;
    void AddIdleCallback(int32_t slot);
    void RemoveIdleCallback(int32_t slot);
    void AddGuideCallback(int32_t slot);
    void RemoveGuideCallback(int32_t slot);
    void LetGoIdleKey(int32_t slot);
    void LetGoGuideKey(int32_t slot);
    // Expires when the module goes: walks that run callbacks hold a weak copy.
    std::shared_ptr<int> mpLife = std::make_shared<int>(0);
};

// The style module's keys: slot counts from 1.
const Symbol& StyleIdleKey(int32_t slot);
const Symbol& StyleGuideKey(int32_t slot);
const Symbol& StyleUserIdleKey(int32_t slot);

// Unless scripts drive the switch themselves, sets "Style Idles On" in the set.
void SetStyleIdlesOnUnlessManual(PropertySet& properties, bool on);
// The module for an agent inheriting "module_style.prop".
void AttachStyleModule(Agent& agent, const Handle<PropertySet>& moduleProperties);
bool WriteDefaultStyleProperties(ResourceConcreteLocation* location);

template <>
struct MetaTypeName<Style> {
    static constexpr auto kName = MetaName("Style");
};
template <>
struct MetaTypeSetUp<Style> {
    static void Describe(MetaTypeBuilder<Style>& b);
};
