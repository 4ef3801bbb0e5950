#pragma once

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Periodic.h"

#include <map>
#include <utility>
#include <vector>

class Agent;
class Chore;
class PlaybackController;
class ResourceConcreteLocation;

// The switch "Enable LipSync 2.0" of the preferences sets: off until the preferences say otherwise.
bool IsLipSync2Enabled();
void SetLipSync2Enabled(bool enabled);
// Makes the switch follow the preference key.
void RegisterLipSync2Preference();
// "project_lipsync2.prop" with the switch on, into the location (keys the file lacks are added).
bool WriteDefaultLipSync2Properties(ResourceConcreteLocation* location);

// Lip sync through chores: a spoken line's phoneme track becomes a chore of the agent's phoneme table (one
// resource per key, its "contribution" curve the key's fade-in, hold and fade-out, the resting mouth
// underneath), played on a child of the line's controller so the mouth keeps to the voice. A table change
// while the agent speaks cross-fades to a chore of the new table.
class LipSync2 : public Periodic {
public:
    // One line being spoken.
    class PhonemeAnimationData {
    public:
        PhonemeAnimationData() = default;
        // A copy shares the line's controller and the table controllers (each counted once more) and hears the
        // line's end on its own.
        PhonemeAnimationData(const PhonemeAnimationData& other);
        PhonemeAnimationData& operator=(const PhonemeAnimationData& other);
        ~PhonemeAnimationData();

        void Init(Agent* agent, PlaybackController* lineController, const Handle<Animation>& animation);
        void OnLineStopped(PlaybackController*& controller);
        // Ends the line: its phoneme chores go, and the record forgets the line (a controller reused for the
        // next line starts afresh).
        void Clear();
        void UpdateFades(float dt);
        void SwitchTable(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to);
        Ptr<PlaybackController> PlayPhonemeTable(const Handle<PhonemeTable>& table);
        // The chore of this line's animation and the table, built once and kept in the handle table under its
        // name; the remap gets "default" for an agent the chore plays the speaker under.
        Handle<Chore> BuildPhonemeChore(const Handle<PhonemeTable>& table, Map<String, String>& remap);
        PlaybackController* FindTableController(const Handle<PhonemeTable>& table) const;

        WeakPtr<Agent> mpAgent;
        Ptr<PlaybackController> mpLineController;
        Handle<Animation> mhAnimation;
        Map<Handle<PhonemeTable>, Ptr<PlaybackController>> mTableControllers;
    };

    LipSync2() = default;
    // A copy takes the agent, the table and every line being spoken, and hears no table key of its own.
    LipSync2(const LipSync2& other);
    LipSync2& operator=(const LipSync2&) = delete;
    ~LipSync2() override;

    void SetAgent(Agent* agent);
    void ClearAgent();
    void OnPhonemeTableChanged(const Handle<PhonemeTable>& table);
    void PlayLine(const Handle<Animation>& animation, PlaybackController* lineController);
    void Update() override;

    // The name of the chore of a line animation and a table.
    static String PhonemeChoreName(const Symbol& animation, const Symbol& table);

    WeakPtr<Agent> mpAgent;
    Handle<PhonemeTable> mhPhonemeTable;
    Map<PlaybackController*, PhonemeAnimationData> mPhonemeAnimations;

private:
    void OnTableKey(Handle<PhonemeTable>& table) { OnPhonemeTableChanged(table); }
};

// Gives the agent a lip-sync module when its properties inherit the module set.
void AttachLipSync2Module(Agent* agent, const Handle<PropertySet>& module);

// A chore mouth shape of a phoneme table: the chore plays on the phoneme's controller for the agent (its chore
// agent of the agent's name, else "default"); answers that chore agent's animation, null when there is none.
Animation* PlayPhonemeChore(const Handle<Chore>& chore, Agent* agent, PlaybackController* controller);

// Engine start-up: agents set up from now on get the module, and chore mouth shapes can play, and the switch follows the preferences.
// Shutdown undoes both.
void InstallLipSync2();
void UninstallLipSync2();

// The line player's lip-sync step: with the switch on and a module on the agent, the module mouths the line
// under its controller. False when the line is left to the older path.
bool PlayLipSync2Line(Agent* agent, const Handle<Animation>& animation, PlaybackController* lineController);

template <>
struct MetaTypeName<LipSync2> {
    static constexpr auto kName = MetaName("LipSync2");
};
template <>
struct MetaTypeSetUp<LipSync2> {
    static void Describe(MetaTypeBuilder<LipSync2>& b);
};
template <>
struct MetaTypeName<LipSync2::PhonemeAnimationData> {
    static constexpr auto kName = MetaName("LipSync2::PhonemeAnimationData");
};
template <>
struct MetaTypeSetUp<LipSync2::PhonemeAnimationData> {
    static void Describe(MetaTypeBuilder<LipSync2::PhonemeAnimationData>& b);
};

extern template MetaClassDescription* TypeDescriptionOf<Map<PlaybackController*, LipSync2::PhonemeAnimationData>>();
extern template MetaClassDescription* TypeDescriptionOf<Map<Handle<PhonemeTable>, Ptr<PlaybackController>>>();
