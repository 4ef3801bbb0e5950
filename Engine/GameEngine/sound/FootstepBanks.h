#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Periodic.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundFootsteps.h"

#include <vector>

class Agent;
class Node;
class PropertySet;
class ResourceConcreteLocation;

// The footstep agent modules watch a few skeleton nodes of their agent (the feet): a foot that rises above
// the max height and then falls below the min height (in the agent's frame) has landed. The floor material
// comes from the scene's footstep walk boxes under the agent.
//
// Lifecycle: attached when the agent's set inherits the module set -> one Update per frame (Periodic) ->
// destroyed with the agent's node, taking its key callbacks off the agent's set.

// The older module: sound files per material, played round robin, not positional, on a chosen bus.
class FootSteps : public Periodic {
public:
    struct FootstepBank {
        DCArray<Handle<SoundData>> mSounds;
        Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>> mMaterialFootsteps;
        // Run-time state, never stored: the round-robin position of the default files and of each material's.
        int32_t mNextSound = 0;
        Map<SoundFootsteps::EnumMaterial, int32_t> mNextMaterialSound;

        // Takes the lists and starts every material's position at 0.
        void SetMaterialFootsteps(const Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>& lists);
        // Every file that loads, the default ones first, has the audio thread hold it / let it go.
        void Preload();
        void Unload();
    };
    struct FootStepMonitor {
        Ptr<Node> mpFootNode;
        float mMinHeight = 0.05f;
        float mMaxHeight = 0.075f;
        bool mbDown = true;

        void Init(Node* node, float minHeight, float maxHeight);
        // True when the foot landed this frame.
        bool Update(FootSteps& module);
    };

    static constexpr const char* kModuleFile = "module_footsteps.prop";

    FootSteps() = default;
    // A copy starts not preloaded: only the module that asked for preloading lets its files go.
    FootSteps(const FootSteps& other);
    FootSteps& operator=(const FootSteps&) = delete;
    ~FootSteps() override;

    static void AddModuleDefaults(PropertySet& set);
    static bool RegisterModuleProperties(ResourceConcreteLocation* location);
    static FootSteps* CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleSet);

    void SetAgent(Agent* agent);
    void SetSoundFiles(const DCArray<Handle<SoundData>>& files);
    void SetMaterialSoundFiles(const Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>& files);
    void SetVolumeAdjust(float volume) { mVolumeAdjust = volume; }
    void SetMinHeight(float height);
    void SetMaxHeight(float height);
    void SetUseWalkAnimator(bool use) { mbUseWalkAnimator = use; }
    void SetPreload(bool preload);
    void OnFootNodesChanged(const DCArray<String>& names);
    void SetBus(const Symbol& bus) { mBus = bus; }
    void SetSelectedBank(const Symbol& bank) { mSelectedBank = bank; }
    void SetBanks(const Map<Symbol, FootstepBank>& banks);

    void Update() override;
    void PlayFootstep();
    void PlayFootstepFromBank(const Symbol& bank, SoundFootsteps::EnumMaterial material);

    Ptr<Agent> mpAgent;
    bool mbUseWalkAnimator = true;
    bool mbPreload = false;
    bool mbPreloaded = false;
    Symbol mBus;
    float mVolumeAdjust = 0.9f;
    float mMinHeight = 0.05f;
    float mMaxHeight = 0.075f;
    DCArray<String> mFootNodeNames;
    FootstepBank mDefaultBank;
    Symbol mSelectedBank;
    Map<Symbol, FootstepBank> mBanks;
    DCArray<FootStepMonitor> mFootMonitors;

private:
    // Follows every named foot that can be found; the rest are looked for again at the next update.
    void FindFootNodes();

    bool mbFeetMissing = false;
    PropertySet* mpBoundProps = nullptr;
};

// The newer module: a sound event per material from the selected bank, placed at the landing foot.
class Footsteps2 : public Periodic {
public:
    struct FootstepBank {
        SoundEventName<0> mEventName;
        Map<SoundFootsteps::EnumMaterial, SoundEventName<0>> mMaterialMap;
    };
    struct FootMonitor {
        Ptr<Node> mpFootNode;
        bool mbDown = true;

        void Update(Footsteps2& module);
    };

    static constexpr const char* kModuleFile = "module_footsteps2.prop";

    Footsteps2() = default;
    Footsteps2(const Footsteps2&) = delete;
    Footsteps2& operator=(const Footsteps2&) = delete;
    ~Footsteps2() override;

    static void AddModuleDefaults(PropertySet& set);
    static bool RegisterModuleProperties(ResourceConcreteLocation* location);
    static Footsteps2* CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleSet);

    void SetAgent(Agent* agent);
    void SetMinHeight(float height) { mMinHeight = height; }
    void SetMaxHeight(float height) { mMaxHeight = height; }
    void SetVolume(float volume) { mVolume = volume; }
    void SetSelectedBank(const Symbol& bank) { mSelectedBank = bank; }
    void SetDefaultBank(const FootstepBank& bank) { mDefaultBank = bank; }
    void SetBanks(const Map<Symbol, FootstepBank>& banks) { mBanks = banks; }
    void OnFootNodesChanged(const DCArray<Symbol>& names);

    void Update() override;
    void PlayFootstep(const Vector3& position);
    void PlayFootstepFromBank(const Vector3& position, const Symbol& bank, SoundFootsteps::EnumMaterial material);

    // The material of the footstep walk triangle under the agent's origin; "Default" when there is none.
    static SoundFootsteps::EnumMaterial FindFootstepMaterial(Agent& agent);
    // The foot's height in the agent's frame, or false when no step can be judged this frame (no time passes).
    static bool FootHeight(Agent& agent, Node& foot, float& height);

    Ptr<Agent> mpAgent;
    float mMinHeight = 0.05f;
    float mMaxHeight = 0.075f;
    float mVolume = 1.0f;
    Symbol mSelectedBank;
    DCArray<Symbol> mFootNodeNames;
    FootstepBank mDefaultBank;
    Map<Symbol, FootstepBank> mBanks;
    std::vector<FootMonitor> mFootMonitors;

private:
    // Follows every named foot that can be found; the rest are looked for again at the next update.
    void FindFootNodes();

    bool mbFeetMissing = false;
    PropertySet* mpBoundProps = nullptr;
};

template <>
struct MetaTypeName<FootSteps::FootstepBank> {
    static constexpr auto kName = MetaName("FootSteps::FootstepBank");
};
template <>
struct MetaTypeSetUp<FootSteps::FootstepBank> {
    static void Describe(MetaTypeBuilder<FootSteps::FootstepBank>& b);
};
template <>
struct MetaTypeName<Footsteps2::FootstepBank> {
    static constexpr auto kName = MetaName("Footsteps2::FootstepBank");
};
template <>
struct MetaTypeSetUp<Footsteps2::FootstepBank> {
    static void Describe(MetaTypeBuilder<Footsteps2::FootstepBank>& b);
};
template <>
struct MetaTypeName<FootSteps> {
    static constexpr auto kName = MetaName("FootSteps");
};
template <>
struct MetaTypeSetUp<FootSteps> {
    static void Describe(MetaTypeBuilder<FootSteps>& b);
};
template <>
struct MetaTypeName<Footsteps2> {
    static constexpr auto kName = MetaName("Footsteps2");
};
template <>
struct MetaTypeSetUp<Footsteps2> {
    static void Describe(MetaTypeBuilder<Footsteps2>& b);
};
