/*
 * Ties the sound modules' own attach functions to the scene's module steps. Each adapter has the
 * signature that AgentModules::Attach expects and passes the agent's address and the module set on
 * to one module class. The table pairs each adapter with a module name, and Install and Remove
 * both walk that table, so the two cannot cover different modules.
 */
#include "GameEngine/sound/SoundAgentModules.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundModules.h"
#include "GameEngine/sound/SoundMusicInterface.h"

namespace {

// The two footstep modules go through CreateForAgent, while the other adapters call AttachIfUsed.
void AttachFootSteps(Agent& agent, const Handle<PropertySet>& moduleSet) {
    FootSteps::CreateForAgent(&agent, moduleSet);
}

void AttachFootsteps2(Agent& agent, const Handle<PropertySet>& moduleSet) {
    Footsteps2::CreateForAgent(&agent, moduleSet);
}

void AttachSound3d(Agent& agent, const Handle<PropertySet>& moduleSet) {
    Sound3dInstance::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundSnapshot(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundSnapshotInstance::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundEventEmitter(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundEventEmitterInstance::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundAmbience(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundAmbienceInterface::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundListener(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundListenerInterface::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundMusic(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundMusicInterface::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundReverb(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundReverbInterface::AttachIfUsed(&agent, moduleSet);
}

void AttachSoundSfx(Agent& agent, const Handle<PropertySet>& moduleSet) {
    SoundSfxInterface::AttachIfUsed(&agent, moduleSet);
}

void AttachVoiceSpeaker(Agent& agent, const Handle<PropertySet>& moduleSet) {
    VoiceSpeaker::AttachIfUsed(&agent, moduleSet);
}

struct Row {
    // The name is the key under which AgentModules files the step. It need not resemble the
    // adapter's name: "Sound3dInstance" goes with AttachSound3d.
    const char* mModule;
    AgentModules::Attach mAttach;
};

const Row kRows[] = {
    {"FootSteps", &AttachFootSteps},
    {"Footsteps2", &AttachFootsteps2},
    {"Sound3dInstance", &AttachSound3d},
    {"SoundSnapshotInstance", &AttachSoundSnapshot},
    {"SoundEventEmitterInstance", &AttachSoundEventEmitter},
    {"SoundAmbienceInterface", &AttachSoundAmbience},
    {"SoundListenerInterface", &AttachSoundListener},
    {"SoundMusicInterface", &AttachSoundMusic},
    {"SoundReverbInterface", &AttachSoundReverb},
    {"SoundSfxInterface", &AttachSoundSfx},
    {"VoiceSpeaker", &AttachVoiceSpeaker},
};

} // namespace

void SoundAgentModules::Install() {
    for (const Row& row : kRows) AgentModules::InstallAttach(row.mModule, row.mAttach);
}

void SoundAgentModules::Remove() {
    // Passing null under the same name takes the adapter out again, so a row added to kRows needs
    // no further change here.
    for (const Row& row : kRows) AgentModules::InstallAttach(row.mModule, nullptr);
}
