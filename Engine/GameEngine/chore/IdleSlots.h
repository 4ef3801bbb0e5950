#pragma once

#include "GameEngine/containers/DCArray.h"
#include <map>
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/props/IdleSlotDefaults.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Periodic.h"

#include <cstdint>
#include <memory>

class Chore;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;

// Transition styles of idle slots (1 asks for the slot's setting).
enum IdleTransitionStyle : int32_t {
    eIdleTransitionUseDefault = 1,
    eIdleTransitionImmediate = 2,
    eIdleTransitionLinear = 3,
    eIdleTransitionEase = 4,
};

// One slot of an idle group: plays one looping idle chore at a time. A new idle fades in one priority step
// above what the slot plays and takes over when its fade completes; a stopped slot fades its idles out.
// Settings come from the per-instance overrides, then the slot's preferences, then 0.25 s, ease, 100.
// Main thread only.
class IdleInstance {
public:
    explicit IdleInstance(int32_t slot);
    ~IdleInstance();
    IdleInstance(const IdleInstance&) = delete;
    IdleInstance& operator=(const IdleInstance&) = delete;

    bool IsActive() const;
    // A time of -1 and a style of 1 ask for the slot's setting; a time of 0 switches at once.
    void Play(const Handle<Chore>& idle, int32_t style, float time);
    void Stop(int32_t style, float time);
    // Ends everything at once.
    void Clear();

    void OnFadeInComplete(PlaybackController*& controller);
    void OnFadeOutComplete(PlaybackController*& controller);

    IdleSlotDefaults* GetSlotDefaults() const;
    void DropFadeInCallbacks();
    float GetTransitionInTime() const;
    float GetTransitionTime() const;
    float GetTransitionOutTime() const;
    int32_t GetTransitionInStyle() const;
    int32_t GetTransitionStyle() const;
    int32_t GetTransitionOutStyle() const;
    int32_t GetBasePriority() const;

    IdleSlotDefaults mOverrides;
    Ptr<PlaybackController> mpCurrent;
    DCArray<Ptr<PlaybackController>> mFadingIn;
    DCArray<Ptr<PlaybackController>> mFadingOut;
    int32_t mNextPriority = 100;
    int32_t mSlot = 0;

private:
    float ResolveTime(IdleTransitionSettings IdleSlotDefaults::*which) const;
    int32_t ResolveStyle(IdleTransitionSettings IdleSlotDefaults::*which) const;
    Ptr<PlaybackController> StartController(Chore* chore);
    static void StopAndKill(PlaybackController* controller);
};

// The slots of one caller (a dialog context), by slot number (1 the background slot, 2 to 11 idle slots
// 1 to 10). Destroying the group ends its idles at once.
class IdleGroup {
public:
    IdleGroup() = default;
    ~IdleGroup();
    IdleGroup(const IdleGroup&) = delete;
    IdleGroup& operator=(const IdleGroup&) = delete;

    IdleInstance* FindInstance(int32_t slot) const;
    IdleInstance* FindOrCreateInstance(int32_t slot, bool create);
    // Starts the idle in the slot (made when missing); false when the slot cannot be had.
    bool Play(int32_t slot, const Handle<Chore>& idle, int32_t style, float time);
    // Stops one slot; false when the group has no such slot.
    bool Stop(int32_t slot, int32_t style, float time);
    void StopAll(int32_t style, float time);
    int32_t CountActiveInstances() const;

    std::map<int32_t, std::unique_ptr<IdleInstance>> mInstances;
};

// Keeps the idle groups under their keys; frees a group at the first update that finds none of its slots
// active. Made by engine start-up and cleared at shutdown.
class IdleManager : public Periodic {
public:
    IdleManager() = default;
    ~IdleManager() override;

    static IdleManager* Get() { return spInstance; }
    // Start-up makes the one manager; shutdown destroys it (its groups end their idles at once).
    static IdleManager* Create();
    static void Destroy();

    IdleGroup* FindGroup(const Symbol& key) const;
    // Null, creating nothing, when the key already has a group.
    IdleGroup* CreateGroup(const Symbol& key);
    IdleGroup* FindOrCreateGroup(const Symbol& key, bool create);
    bool RemoveGroup(const Symbol& key);
    void Clear();
    void Update() override;
    int32_t GetGroupCount() const { return int32_t(mGroups.size()); }

private:
    std::map<Symbol, std::unique_ptr<IdleGroup>> mGroups;
    static inline IdleManager* spInstance = nullptr;
};

// The default settings of every slot (priority -998, 0.25 s eased transitions, the slots' names) into a set,
// and as "project_idle.prop" in a location (keys its copy there lacks are added).
void FillDefaultIdleProperties(PropertySet& set);
bool WriteDefaultIdleProperties(ResourceConcreteLocation* location);
