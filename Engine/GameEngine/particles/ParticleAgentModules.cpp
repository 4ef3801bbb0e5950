/*
 * Ties two module names to functions that set up an agent from its module's property set, in one
 * table that Install and Remove both walk.
 */
#include "GameEngine/particles/ParticleAgentModules.h"

#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

namespace {

void AttachParticleEmitter(Agent& agent, const Handle<PropertySet>& moduleSet) {
    ParticleEmitter::SetupAgent(&agent, moduleSet);
}

void AttachParticleAffector(Agent& agent, const Handle<PropertySet>& moduleSet) {
    ParticleAffector::SetupAgent(&agent, moduleSet);
}

struct Row {
    const char* mModule;
    AgentModules::Attach mAttach;
};

const Row kRows[] = {
    {"ParticleEmitter", &AttachParticleEmitter},
    {"ParticleAffector", &AttachParticleAffector},
};

} // namespace

void ParticleAgentModules::Install() {
    for (const Row& row : kRows) AgentModules::InstallAttach(row.mModule, row.mAttach);
}

void ParticleAgentModules::Remove() {
    // A null function replaces the attach step under each name, so a row added to the table is
    // covered by both loops.
    for (const Row& row : kRows) AgentModules::InstallAttach(row.mModule, nullptr);
}
