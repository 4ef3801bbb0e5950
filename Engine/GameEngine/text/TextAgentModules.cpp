/*
 * Registers the attach functions of the text modules by module name, and withdraws them by
 * installing null under the same names. Both directions walk one table, so they cannot cover
 * different modules.
 */
#include "GameEngine/text/TextAgentModules.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/text/RenderObject_Text.h"
#include "GameEngine/text/RenderObject_Text2.h"

namespace {

void AttachText(Agent& agent, const Handle<PropertySet>& moduleSet) {
    RenderObject_Text::AttachTextModule(&agent, moduleSet);
}

void AttachText2(Agent& agent, const Handle<PropertySet>& moduleSet) {
    RenderObject_Text2::AttachText2Module(&agent, moduleSet);
}

struct Row {
    const char* mModule;
    AgentModules::Attach mAttach;
};

// A further module needs only a row here and a function of the Attach signature.
const Row kRows[] = {
    {"RenderObject_Text", &AttachText},
    {"RenderObject_Text2", &AttachText2},
};

} // namespace

void TextAgentModules::Install() {
    for (const Row& row : kRows) AgentModules::InstallAttach(row.mModule, row.mAttach);
}

void TextAgentModules::Remove() {
    for (const Row& row : kRows) AgentModules::InstallAttach(row.mModule, nullptr);
}
