#include "GameEngine/scene/AgentModules.h"

#include "GameEngine/animation/LipSync.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LightProbe.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Rollover.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/Trigger.h"

#include <array>
#include <cstring>

namespace {

using Names = AgentModules;

const char* const kModuleSetNameTexts[Names::eModuleSetNameCount] = {
    "Properties\\Modules\\", "project_general.prop", "module_scene.prop", "module_scene_brush.prop",
    "module_scene_brushoutline.prop", "module_scene_dof.prop", "module_scene_vignette.prop", "module_scene_tonemap.prop",
    "module_scene_lightenv.prop", "module_camera.prop", "module_cursor.prop", "module_dialog.prop",
    "module_footsteps.prop", "module_footsteps2.prop", "module_voicespeaker.prop", "module_soundsnapshot.prop",
    "module_soundevent_emitter.prop", "module_sound_ambience_interface.prop", "module_sound_music_interface.prop",
    "module_sound_reverb_interface.prop", "module_sound_listener_interface.prop", "module_sound_sfx_interface.prop",
    "module_light.prop", "module_nav_cam.prop", "module_path_to.prop", "module_renderable.prop",
    "module_rollover.prop", "module_selectable.prop", "module_context_menu.prop", "module_skeleton.prop",
    "module_style.prop", "module_text.prop", "module_text2.prop", "module_trigger.prop", "module_dialog_choice.prop",
    "module_walk_animator.prop", "module_lipsync.prop", "module_after_effect.prop", "module_movieplayer.prop",
    "module_viewport.prop", "module_sound_3d.prop", "module_particleemitter.prop", "module_particleaffector.prop",
    "module_lightprobe.prop",
};

// The files whose sets are bound to handles, in the order they are bound.
const Names::ModuleSetName kModuleFiles[AgentModules::kModuleFileCount] = {
    Names::eSceneModule, Names::eLightModule, Names::eCameraModule, Names::eSelectableModule,
    Names::eSkeletonModule, Names::eRenderableModule, Names::ePathToModule, Names::eNavCamModule,
    Names::eTextModule, Names::eText2Module, Names::eRolloverModule, Names::eTriggerModule,
    Names::eDialogModule, Names::eFootstepsModule, Names::eFootsteps2Module, Names::eWalkAnimatorModule,
    Names::eStyleModule, Names::eLipSyncModule, Names::eMoviePlayerModule, Names::eSound3dModule,
    Names::eParticleEmitterModule, Names::eParticleAffectorModule, Names::eSoundSnapshotModule,
    Names::eSoundEventEmitterModule, Names::eSoundAmbienceModule, Names::eSoundListenerModule,
    Names::eSoundMusicModule, Names::eSoundReverbModule, Names::eSoundSfxModule, Names::eVoiceSpeakerModule,
    Names::eViewportModule, Names::eAfterEffectModule, Names::eLightProbeModule, Names::eCursorModule,
};

enum ModuleFile : int32_t {
    eScene, eLight, eCamera, eSelectable, eSkeleton, eRenderable, ePathTo, eNavCam, eText, eText2, eRollover,
    eTrigger, eDialog, eFootsteps, eFootsteps2, eWalkAnimator, eStyle, eLipSync, eMoviePlayer, eSound3d,
    eParticleEmitter, eParticleAffector, eSoundSnapshot, eSoundEventEmitter, eSoundAmbience, eSoundListener,
    eSoundMusic, eSoundReverb, eSoundSfx, eVoiceSpeaker, eViewport, eAfterEffect, eLightProbe, eCursor,
};
static_assert(eCursor + 1 == AgentModules::kModuleFileCount, "one handle per module file");

Handle<PropertySet>& ModuleSet(int32_t file) {
    static Handle<PropertySet> sets[AgentModules::kModuleFileCount];
    return sets[file];
}

// The lip-sync modules choose between their two forms by a preference; its callback comes with them.
void InstallLipSyncPreferenceCallback() {}

void AttachSceneListener(Agent& agent, const Handle<PropertySet>& moduleSet) {
    Scene::AttachPropertyListener(&agent, moduleSet);
}

void AttachCamera(Agent& agent, const Handle<PropertySet>&) { Camera::AttachToAgent(&agent); }

void AttachNavCam(Agent& agent, const Handle<PropertySet>& moduleSet) { NavCam::SetupAgent(&agent, moduleSet); }

void AttachPathTo(Agent& agent, const Handle<PropertySet>& moduleSet) { PathTo::SetupAgent(&agent, moduleSet); }

void AttachSelectable(Agent& agent, const Handle<PropertySet>& moduleSet) {
    Selectable::SetupAgent(&agent, moduleSet);
}

void AttachTrigger(Agent& agent, const Handle<PropertySet>& moduleSet) { Trigger::SetupAgent(&agent, moduleSet); }

void AttachRollover(Agent& agent, const Handle<PropertySet>& moduleSet) { Rollover::SetupAgent(&agent, moduleSet); }

void AttachSkeleton(Agent& agent, const Handle<PropertySet>&) { SkeletonInstance::SetUpAgent(&agent); }

void AttachWalkAnimator(Agent& agent, const Handle<PropertySet>& moduleSet) {
    WalkAnimator::AttachToAgent(&agent, moduleSet);
}

void AttachAfterEffect(Agent& agent, const Handle<PropertySet>& moduleSet) { AfterEffect::SetupAgent(&agent, moduleSet); }

void AttachLightProbe(Agent& agent, const Handle<PropertySet>& moduleSet) { LightProbe::SetupAgent(&agent, moduleSet); }

void AttachStyle(Agent& agent, const Handle<PropertySet>& moduleSet) {
    if (AgentModules::spAttachStyle) AgentModules::spAttachStyle(agent, moduleSet);
}

void AttachLipSync(Agent& agent, const Handle<PropertySet>& moduleSet) {
    LipSync::AttachLipSyncModule(&agent, moduleSet);
}

void AttachLipSync2(Agent& agent, const Handle<PropertySet>& moduleSet) {
    if (AgentModules::spAttachLipSync2) AgentModules::spAttachLipSync2(agent, moduleSet);
}

// The scene's own modules and those of animation are attached from here; the rows of the subsystems above
// (render, text, particles, sound) attach nothing until their subsystem fills them (InstallAttach).
AgentModules::Step kSteps[AgentModules::kStepCount] = {
    {eScene, "ScenePropertyListener", &AttachSceneListener},
    {eLight, "LightInstance", nullptr},
    {eCamera, "Camera", &AttachCamera},
    {eSelectable, "Selectable", &AttachSelectable},
    {eSkeleton, "SkeletonInstance", &AttachSkeleton},
    {eRenderable, "RenderObject_Mesh", nullptr},
    {ePathTo, "PathTo", &AttachPathTo},
    {eNavCam, "NavCam", &AttachNavCam},
    {eText, "RenderObject_Text", nullptr},
    {eText2, "RenderObject_Text2", nullptr},
    {eRollover, "Rollover", &AttachRollover},
    {eTrigger, "Trigger", &AttachTrigger},
    {eDialog, "", nullptr}, // the dialog set attaches nothing
    {eFootsteps, "FootSteps", nullptr},
    {eFootsteps2, "Footsteps2", nullptr},
    {eWalkAnimator, "WalkAnimator", &AttachWalkAnimator},
    {eStyle, "Style", &AttachStyle},
    {eLipSync, "LipSync", &AttachLipSync},
    {eLipSync, "LipSync2", &AttachLipSync2},
    {eMoviePlayer, "MoviePlayer", nullptr},
    {eSound3d, "Sound3dInstance", nullptr},
    {eParticleEmitter, "ParticleEmitter", nullptr},
    {eParticleAffector, "ParticleAffector", nullptr},
    {eSoundSnapshot, "SoundSnapshotInstance", nullptr},
    {eSoundEventEmitter, "SoundEventEmitterInstance", nullptr},
    {eSoundAmbience, "SoundAmbienceInterface", nullptr},
    {eSoundListener, "SoundListenerInterface", nullptr},
    {eSoundMusic, "SoundMusicInterface", nullptr},
    {eSoundReverb, "SoundReverbInterface", nullptr},
    {eSoundSfx, "SoundSfxInterface", nullptr},
    {eVoiceSpeaker, "VoiceSpeaker", nullptr},
    {eViewport, "RenderObject_Viewport", nullptr},
    {eAfterEffect, "AfterEffect", &AttachAfterEffect},
    {eLightProbe, "LightProbe", &AttachLightProbe},
};

// For each step, the first step from it on that can attach (its module filled and its file bound);
// kStepCount when none. Agents are set up by the thousand, mostly with a few modules or none: the walk visits
// only those steps. Kept by every change of a step or a handle.
using StepIndex = uint8_t;
static_assert(AgentModules::kStepCount < 255, "step indices fit a byte");
constexpr std::array<StepIndex, AgentModules::kStepCount + 1> NoLiveSteps() {
    std::array<StepIndex, AgentModules::kStepCount + 1> none{};
    none.fill(AgentModules::kStepCount);
    return none;
}
constinit std::array<StepIndex, AgentModules::kStepCount + 1> gNextLiveStep = NoLiveSteps();

void UpdateLiveSteps() {
    StepIndex next = AgentModules::kStepCount;
    gNextLiveStep[AgentModules::kStepCount] = next;
    for (int32_t i = AgentModules::kStepCount - 1; i >= 0; --i) {
        if (kSteps[i].mAttach && !ModuleSet(kSteps[i].mFile).IsEmpty()) next = StepIndex(i);
        gNextLiveStep[i] = next;
    }
}

} // namespace

const String& AgentModules::GetModuleSetName(ModuleSetName which) {
    // Built once, in the table's order, and kept to program exit.
    static const String* const names = [] {
        String* made = new String[eModuleSetNameCount];
        for (int32_t i = 0; i < eModuleSetNameCount; ++i) made[i] = String(kModuleSetNameTexts[i]);
        return made;
    }();
    static const String none;
    return which >= 0 && which < eModuleSetNameCount ? names[which] : none;
}

void AgentModules::LoadModuleSets() {
    for (int32_t file = 0; file < kModuleFileCount; ++file)
        ModuleSet(file) = Handle<PropertySet>(GetModuleSetName(kModuleFiles[file]));
    UpdateLiveSteps();
    InstallLipSyncPreferenceCallback();
}

void AgentModules::ClearModuleSets() {
    for (int32_t file = 0; file < kModuleFileCount; ++file) ModuleSet(file).Clear();
    UpdateLiveSteps();
}

const char* AgentModules::GetModuleFileName(int32_t file) {
    return file >= 0 && file < kModuleFileCount ? kModuleSetNameTexts[kModuleFiles[file]] : "";
}

const Handle<PropertySet>& AgentModules::GetModuleSet(int32_t file) {
    static const Handle<PropertySet> none;
    return file >= 0 && file < kModuleFileCount ? ModuleSet(file) : none;
}

const AgentModules::Step* AgentModules::GetSteps() { return kSteps; }

bool AgentModules::InstallAttach(const char* module, Attach attach) {
    if (!module || !*module) return false;
    for (Step& step : kSteps) {
        if (std::strcmp(step.mModule, module) != 0) continue;
        step.mAttach = attach;
        UpdateLiveSteps();
        return true;
    }
    return false;
}

void AgentModules::AttachModules(Agent* agent) {
    if (!agent) return;
    // Steps that cannot attach (module not filled, file never bound) are passed over before the agent's set
    // is reached. The next step is looked up after each one runs, so a step filled or emptied meanwhile
    // counts from the following step on, as a walk over every step would see it.
    for (int32_t i = gNextLiveStep[0]; i < kStepCount; i = gNextLiveStep[i + 1]) {
        const Step& step = kSteps[i];
        if (!step.mAttach) continue;
        const Handle<PropertySet>& moduleSet = ModuleSet(step.mFile);
        if (moduleSet.IsEmpty()) continue;
        // The own set is looked up again for every step: a module may change the agent's sets.
        PropertySet* props = agent->GetAgentProps();
        if (!props) continue;
        // A game need not have every module file: one it lacks is no failure, and an agent can still name it.
        moduleSet.GetObjectIfPresent();
        if (!props->HasParent(moduleSet, true)) continue;
        step.mAttach(*agent, moduleSet);
    }
}
