#include "GameEngine/scene/AgentScriptLink.h"

#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Selectable.h"

namespace {

class EngineAgentLink final : public ScriptAgentLink {
public:
    MetaClassDescription* GetAgentType() override { return TypeDescriptionOf<Agent>(); }
    void* FindAgent(const Symbol& name) override { return Agent::FindAgent(name); }
    HandleBase GetAgentProperties(void* agent) override { return static_cast<Agent*>(agent)->mhAgentProps; }
    void* GetAgentScene(void* agent) override { return static_cast<Agent*>(agent)->GetScene(); }
    bool GetSelectionBox(void* agent, BoundingBox& box) override {
        const Selectable* selectable = Selectable::GetAgentSelectable(static_cast<Agent*>(agent));
        if (!selectable) return false;
        box = selectable->GetBoundingBox();
        return true;
    }
};

EngineAgentLink& Link() {
    static EngineAgentLink sLink;
    return sLink;
}

} // namespace

void InstallAgentScriptLink() { ScriptAgentLink::Install(&Link()); }

void RemoveAgentScriptLink() {
    if (ScriptAgentLink::Get() == &Link()) ScriptAgentLink::Install(nullptr);
}
