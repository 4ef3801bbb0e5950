/*
 * Holds the one installed agent link, null until Install; replacing or clearing it deletes
 * nothing.
 */
#include "GameEngine/resource/ScriptAgentLink.h"

namespace {

ScriptAgentLink*& InstalledAgentLink() {
    static ScriptAgentLink* spLink = nullptr;
    return spLink;
}

} // namespace

ScriptAgentLink* ScriptAgentLink::Get() { return InstalledAgentLink(); }
void ScriptAgentLink::Install(ScriptAgentLink* link) { InstalledAgentLink() = link; }
