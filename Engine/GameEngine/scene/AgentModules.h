#pragma once

#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>
#include <span>

class Agent;
class ResourceConcreteLocation;

// The module property sets that give agents their modules. Each module kind has a file "module_<name>.prop";
// an agent gets the module when its own property set inherits that file's set anywhere along its parents.
// The steps run in a fixed order when the agent is set up. The table and its order are the scene's; the steps
// of modules that belong to the subsystems above the scene (render, text, particles, sound) are filled by
// those subsystems at start-up (InstallAttach). A step that is not filled attaches nothing (the agent still
// inherits the module's keys).
class AgentModules {
public:
    // The names of the module property files (and the two texts built with them), in the order they are
    // built. Module names are file names; keys are matched by the CRC of their text, so the texts are data.
    enum ModuleSetName : int32_t {
        eModulesFolder, eProjectGeneral, eSceneModule, eSceneBrush, eSceneBrushOutline, eSceneDof, eSceneVignette,
        eSceneTonemap, eSceneLightEnv, eCameraModule, eCursorModule, eDialogModule, eFootstepsModule,
        eFootsteps2Module, eVoiceSpeakerModule, eSoundSnapshotModule, eSoundEventEmitterModule,
        eSoundAmbienceModule, eSoundMusicModule, eSoundReverbModule, eSoundListenerModule, eSoundSfxModule,
        eLightModule, eNavCamModule, ePathToModule, eRenderableModule, eRolloverModule, eSelectableModule,
        eContextMenuModule, eSkeletonModule, eStyleModule, eTextModule, eText2Module, eTriggerModule,
        eDialogChoiceModule, eWalkAnimatorModule, eLipSyncModule, eAfterEffectModule, eMoviePlayerModule,
        eViewportModule, eSound3dModule, eParticleEmitterModule, eParticleAffectorModule, eLightProbeModule,
        eModuleSetNameCount,
    };
    static const String& GetModuleSetName(ModuleSetName which);

    // The defaults pass writes this one too, as an empty set; no module reads it.
    static constexpr const char* kNullModuleFile = "module_null.prop";

    // A module's defaults builder: publishes the module's default property set in the location (through
    // LoadPropertySetFromLocation). False when it could not.
    using PropsBuilder = bool (*)(ResourceConcreteLocation* location);
    // The builders of the defaults pass, in the order they run (Agent::CreateModuleProps); the program lists
    // them (app/AgentModulePropsBuilders.cpp), since they come from every group.
    static std::span<const PropsBuilder> GetPropsBuilders();

    // The module files, in the order their handles are bound. The cursor's set is bound with the others but
    // tested by no step.
    static constexpr int32_t kModuleFileCount = 34;
    static constexpr int32_t kStepCount = 34;

    using Attach = void (*)(Agent& agent, const Handle<PropertySet>& moduleSet);
    struct Step {
        int32_t mFile;        // index into the module files
        const char* mModule;  // the class attached
        // Attaches the module to the agent; null while the module waits for its subsystem.
        Attach mAttach;
    };

    // Binds every handle to its file (the sets load on first use). Engine start-up.
    static void LoadModuleSets();
    // Lets go of every handle. Engine shutdown.
    static void ClearModuleSets();

    static const char* GetModuleFileName(int32_t file);
    static const Handle<PropertySet>& GetModuleSet(int32_t file);
    static const Step* GetSteps();
    // Fills the step of that module class with the subsystem's attachment; null empties it again (shutdown).
    // False when no step names the class. The program's start-up, before any agent is set up.
    static bool InstallAttach(const char* module, Attach attach);

    // Runs every step for the agent, in order. Steps never remove a module: attaching twice attaches twice.
    static void AttachModules(Agent* agent);

    // The style module's attachment, from the acting runtime (a group above this one); none until installed.
    static inline void (*spAttachStyle)(Agent& agent, const Handle<PropertySet>& moduleSet) = nullptr;
    // The lip-sync 2 module's attachment, from the chore group (above this one); none until installed.
    static inline void (*spAttachLipSync2)(Agent& agent, const Handle<PropertySet>& moduleSet) = nullptr;
};
