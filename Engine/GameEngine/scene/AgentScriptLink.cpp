#include "GameEngine/scene/AgentScriptLink.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptAgentLink.h"

namespace {

class Link final : public ScriptAgentLink {
public:
    MetaClassDescription* GetAgentType() override { return TypeDescriptionOf<Agent>(); }
    void* FindAgent(const Symbol& name) override { return Agent::FindAgent(name); }
    HandleBase GetAgentProperties(void* agent) override {
        return agent ? HandleBase(static_cast<Agent*>(agent)->mhAgentProps) : HandleBase();
    }
};

Link& TheLink() {
    static Link link;
    return link;
}

} // namespace

namespace AgentScriptLink {

void Install() { ScriptAgentLink::Install(&TheLink()); }

void Uninstall() {
    if (ScriptAgentLink::Get() == &TheLink()) ScriptAgentLink::Install(nullptr);
}

} // namespace AgentScriptLink
