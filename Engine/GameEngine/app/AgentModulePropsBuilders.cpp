// The module-defaults pass and its builders, in the order they run. A module that publishes default keys adds
// its builder as one more line of kBuilders (and its header above); nothing else changes. The pass lives with
// the program because its builders come from every group (the cursor's is the program's own).

#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/animation/InverseKinematics.h"
#include "GameEngine/animation/LipSync.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/app/Cursor.h"
#include "GameEngine/chore/ActingRuntime.h"
#include "GameEngine/chore/IdleSlots.h"
#include "GameEngine/chore/LipSync2.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/chore/Style.h"
#include "GameEngine/chore/TransitionMap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Rollover.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/text/RenderObject_Text.h"
#include "GameEngine/scene/LightProbe.h"
#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundModules.h"
#include "GameEngine/sound/SoundMusicInterface.h"
#include "GameEngine/render/MoviePlayer.h"
#include "GameEngine/text/RenderObject_Text2.h"

namespace {

// Adapts the null module to the builder signature the table needs: one location in, one bool out.
// The set handed over is a fresh local with no keys put in, and the loader's answer is passed
// straight back as this builder's result.
bool CreateNullModuleProps(ResourceConcreteLocation* location) {
    PropertySet empty;
    return LoadPropertySetFromLocation(location, String(AgentModules::kNullModuleFile), empty);
}

// Entries run from top to bottom, so a builder whose set has parents must stand below the builders
// that make those parents. Each entry is called without a null check, so every line must name a
// real function taking the location and returning bool. The array's length comes from its
// initializer, so no count has to be kept in step.
const AgentModules::PropsBuilder kBuilders[] = {
    &CreateNullModuleProps,
    &Camera::CreateModuleProps,
    &CursorCreateModuleProperties,
    &PathTo::CreateModuleProps,
    &Rollover::CreateModuleProps,
    &Selectable::CreateModuleProps,
    &Trigger::CreateModuleProps,
    &AnimationModuleCreateProperties,
    &CreateDlgModulePropFiles,
    &CreateDlgChoicePresentationPropFile,
    &WalkAnimator::CreateModuleProps,
    &NavCam::CreateModuleProps,
    &DialogResource::WriteToolDefaults,
    &LightInstance::CreateModuleProps,
    &RenderObject_Mesh::CreateMeshModulePropertySet,
    &TransitionMap::CreateModuleProps,
    &RenderObject_Text::SetupTextModuleProperties,
    // After its parents, the selectable and text modules' sets: a first pass finds them made.
    &CreateDialogChoiceModuleProps,
    &SetupDialogModuleProperties,
    &LightProbe::CreateModuleProps,
    &AfterEffect::CreateModuleProps,
    &RenderObject_Viewport::CreateModuleProps,
    &DefaultSoundDataProperties,
    &Style::CreateModuleProps,
    &ActingRuntime::CreateProjectActingProps,
    &Procedural_LookAt::BuildModuleProperties,
    &InverseKinematicsAttach::BuildModuleProperties,
    &InverseKinematics::BuildModuleProperties,
    &WriteDefaultIdleProperties,
    &ParticleEmitter::CreateModuleProps,
    &ParticleAffector::CreateModuleProps,
    &WriteDefaultLipSync2Properties,
    &SoundSnapshotInstance::CreateModuleProps,
    &SoundEventEmitterInstance::CreateModuleProps,
    &VoiceSpeaker::CreateModuleProps,
    &MoviePlayer::CreateModuleProps,
    &RenderObject_Text2::SetupText2ModuleProperties,
    &SoundAmbienceInterface::CreateModuleProps,
    &SoundMusicInterface::CreateModuleProps,
    &FootSteps::RegisterModuleProperties,
    &Footsteps2::RegisterModuleProperties,
    &Sound3dInstance::CreateModuleProps,
    &SoundListenerInterface::CreateModuleProps,
    &SoundReverbInterface::CreateModuleProps,
    &SoundSfxInterface::CreateModuleProps,
    &LipSync::DefaultLipSyncProperties,
};

} // namespace

// Hands out a view of the table, not a copy. The array has static storage, so the span stays valid
// after the call, and its order is the running order.
std::span<const AgentModules::PropsBuilder> AgentModules::GetPropsBuilders() { return kBuilders; }

// Gives the same location to every builder in turn and sums up their answers. A failed builder
// does not stop the ones after it, and nothing done by earlier builders is rolled back here.
bool Agent::CreateModuleProps(ResourceConcreteLocation* location) {
    // Tested before the first builder runs, so a null location leaves the whole pass undone
    // instead of half done.
    if (!location) {
        ConsoleMessage(1, "Agent", "The module defaults need a location to write to");
        return false;
    }
    // Only ever lowered, so a later success cannot hide an earlier failure: answers of true,
    // false, true still run all three builders and give false.
    bool all = true;
    for (const AgentModules::PropsBuilder builder : AgentModules::GetPropsBuilders())
        if (!builder(location)) all = false;
    // False means at least one builder failed, without telling which; the only message logged here
    // is the one for a null location.
    return all;
}
