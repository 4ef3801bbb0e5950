#include "GameEngine/scene/AgentModules.h"

#include "GameEngine/animation/LipSync.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/MoviePlayer.h"
#include "GameEngine/render/RenderObjectInterface.h"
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
#include "GameEngine/text/RenderObject_Text.h"
#include "GameEngine/text/RenderObject_Text2.h"
#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundModules.h"
#include "GameEngine/sound/SoundMusicInterface.h"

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

void AttachLight(Agent& agent, const Handle<PropertySet>& moduleSet) {
    LightInstance::CreateLightModule(&agent, moduleSet);
}

void AttachMesh(Agent& agent, const Handle<PropertySet>& moduleSet) {
    RenderObject_Mesh::CreateMeshModule(&agent, moduleSet);
}

void AttachCamera(Agent& agent, const Handle<PropertySet>&) { Camera::AttachToAgent(&agent); }

void AttachNavCam(Agent& agent, const Handle<PropertySet>& moduleSet) { NavCam::SetupAgent(&agent, moduleSet); }

void AttachPathTo(Agent& agent, const Handle<PropertySet>& moduleSet) { PathTo::SetupAgent(&agent, moduleSet); }

void AttachSelectable(Agent& agent, const Handle<PropertySet>& moduleSet) {
    Selectable::SetupAgent(&agent, moduleSet);
}

void AttachTrigger(Agent& agent, const Handle<PropertySet>& moduleSet) { Trigger::SetupAgent(&agent, moduleSet); }

void AttachRollover(Agent& agent, const Handle<PropertySet>& moduleSet) { Rollover::SetupAgent(&agent, moduleSet); }

void AttachText(Agent& agent, const Handle<PropertySet>& moduleSet) {
    RenderObject_Text::AttachTextModule(&agent, moduleSet);
}

void AttachText2(Agent& agent, const Handle<PropertySet>& moduleSet) {
    RenderObject_Text2::AttachText2Module(&agent, moduleSet);
}

void AttachSkeleton(Agent& agent, const Handle<PropertySet>&) { SkeletonInstance::SetUpAgent(&agent); }

void AttachWalkAnimator(Agent& agent, const Handle<PropertySet>& moduleSet) {
    WalkAnimator::AttachToAgent(&agent, moduleSet);
}

void AttachViewport(Agent& agent, const Handle<PropertySet>& moduleSet) {
    RenderObject_Viewport::SetupAgent(&agent, moduleSet);
}

void AttachAfterEffect(Agent& agent, const Handle<PropertySet>& moduleSet) { AfterEffect::SetupAgent(&agent, moduleSet); }

void AttachSoundSnapshot(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundSnapshotInstance::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundEventEmitter(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundEventEmitterInstance::AttachIfUsed(&agent, moduleSet);
}

void AttachVoiceSpeaker(Agent& agent, const Handle<PropertySet>& moduleSet) {
    VoiceSpeaker::AttachIfUsed(&agent, moduleSet);
}

void AttachParticleEmitter(Agent& agent, const Handle<PropertySet>& moduleSet) {
    ParticleEmitter::SetupAgent(&agent, moduleSet);
}

void AttachParticleAffector(Agent& agent, const Handle<PropertySet>& moduleSet) {
    ParticleAffector::SetupAgent(&agent, moduleSet);
}

void AttachLightProbe(Agent& agent, const Handle<PropertySet>& moduleSet) { LightProbe::SetupAgent(&agent, moduleSet); }

void AttachMoviePlayer(Agent& agent, const Handle<PropertySet>& moduleSet) { MoviePlayer::SetupAgent(&agent, moduleSet); }

void AttachFootSteps(Agent& agent, const Handle<PropertySet>& moduleSet) { FootSteps::CreateForAgent(&agent, moduleSet); }

void AttachFootsteps2(Agent& agent, const Handle<PropertySet>& moduleSet) {
    Footsteps2::CreateForAgent(&agent, moduleSet);
}

void AttachSoundAmbience(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundAmbienceInterface::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundMusic(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundMusicInterface::AttachIfUsed(&agent, moduleSet);
}

void AttachSound3d(Agent& agent, const Handle<PropertySet>& moduleSet) {
    Sound3dInstance::AttachIfUsed(&agent, moduleSet);
}

// The sound-interface modules name their agent in one of the scene's five sound-agent slots.
void AttachSoundListener(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundListenerInterface::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundReverb(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundReverbInterface::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundSfx(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundSfxInterface::AttachIfUsed(&agent, moduleSet);
}

void AttachStyle(Agent& agent, const Handle<PropertySet>& moduleSet) {
    if (AgentModules::spAttachStyle) AgentModules::spAttachStyle(agent, moduleSet);
}

void AttachLipSync(Agent& agent, const Handle<PropertySet>& moduleSet) {
    LipSync::AttachLipSyncModule(&agent, moduleSet);
}

void AttachLipSync2(Agent& agent, const Handle<PropertySet>& moduleSet) {
    if (AgentModules::spAttachLipSync2) AgentModules::spAttachLipSync2(agent, moduleSet);
}

// Every row attaches its module but the dialog set's, which has none (mAttach null).
const AgentModules::Step kSteps[AgentModules::kStepCount] = {
    {eScene, "ScenePropertyListener", &AttachSceneListener},
    {eLight, "LightInstance", &AttachLight},
    {eCamera, "Camera", &AttachCamera},
    {eSelectable, "Selectable", &AttachSelectable},
    {eSkeleton, "SkeletonInstance", &AttachSkeleton},
    {eRenderable, "RenderObject_Mesh", &AttachMesh},
    {ePathTo, "PathTo", &AttachPathTo},
    {eNavCam, "NavCam", &AttachNavCam},
    {eText, "RenderObject_Text", &AttachText},
    {eText2, "RenderObject_Text2", &AttachText2},
    {eRollover, "Rollover", &AttachRollover},
    {eTrigger, "Trigger", &AttachTrigger},
    {eDialog, "", nullptr}, // the dialog set attaches nothing
    {eFootsteps, "FootSteps", &AttachFootSteps},
    {eFootsteps2, "Footsteps2", &AttachFootsteps2},
    {eWalkAnimator, "WalkAnimator", &AttachWalkAnimator},
    {eStyle, "Style", &AttachStyle},
    {eLipSync, "LipSync", &AttachLipSync},
    {eLipSync, "LipSync2", &AttachLipSync2},
    {eMoviePlayer, "MoviePlayer", &AttachMoviePlayer},
    {eSound3d, "Sound3dInstance", &AttachSound3d},
    {eParticleEmitter, "ParticleEmitter", &AttachParticleEmitter},
    {eParticleAffector, "ParticleAffector", &AttachParticleAffector},
    {eSoundSnapshot, "SoundSnapshotInstance", &AttachSoundSnapshot},
    {eSoundEventEmitter, "SoundEventEmitterInstance", &AttachSoundEventEmitter},
    {eSoundAmbience, "SoundAmbienceInterface", &AttachSoundAmbience},
    {eSoundListener, "SoundListenerInterface", &AttachSoundListener},
    {eSoundMusic, "SoundMusicInterface", &AttachSoundMusic},
    {eSoundReverb, "SoundReverbInterface", &AttachSoundReverb},
    {eSoundSfx, "SoundSfxInterface", &AttachSoundSfx},
    {eVoiceSpeaker, "VoiceSpeaker", &AttachVoiceSpeaker},
    {eViewport, "RenderObject_Viewport", &AttachViewport},
    {eAfterEffect, "AfterEffect", &AttachAfterEffect},
    {eLightProbe, "LightProbe", &AttachLightProbe},
};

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
    InstallLipSyncPreferenceCallback();
}

void AgentModules::ClearModuleSets() {
    for (int32_t file = 0; file < kModuleFileCount; ++file) ModuleSet(file).Clear();
}

const char* AgentModules::GetModuleFileName(int32_t file) {
    return file >= 0 && file < kModuleFileCount ? kModuleSetNameTexts[kModuleFiles[file]] : "";
}

const Handle<PropertySet>& AgentModules::GetModuleSet(int32_t file) {
    static const Handle<PropertySet> none;
    return file >= 0 && file < kModuleFileCount ? ModuleSet(file) : none;
}

const AgentModules::Step* AgentModules::GetSteps() { return kSteps; }

void AgentModules::AttachModules(Agent* agent) {
    if (!agent) return;
    for (const Step& step : kSteps) {
        if (!step.mAttach) continue;
        // The own set is looked up again for every step: a module may change the agent's sets.
        PropertySet* props = agent->GetAgentProps();
        const Handle<PropertySet>& moduleSet = ModuleSet(step.mFile);
        if (!props || moduleSet.IsEmpty()) continue;
        // A game need not have every module file: one it lacks is no failure, and an agent can still name it.
        moduleSet.GetObjectIfPresent();
        if (!props->HasParent(moduleSet, true)) continue;
        step.mAttach(*agent, moduleSet);
    }
}
