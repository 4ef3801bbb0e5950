/*
 * Answers which agent plays an actor, and whether a name is an actor or an action actor, from one
 * of two sources: the older AgentMap when it loads and holds entries, else the map named by the
 * preferences. The source is chosen anew at each static call, so a changed preference counts from
 * the next call on. The style guide look-up uses the older map alone.
 */
#include "GameEngine/dlg/ActorAgentMapper.h"

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/EnginePreferences.h"

namespace {

int32_t DoNothing(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

// The loaded map in use, or null with a message naming what could not be had.
ActorAgentMapper* MapInUse() {
    Handle<ActorAgentMapper> map = ActorAgentMapper::GetMapHandle();
    if (ActorAgentMapper* mapper = map.GetObject()) return mapper;
    ConsoleMessage(2, "Dlg System", "The actor-to-agent map %s cannot be loaded", map.GetObjectName().AsString().c_str());
    return nullptr;
}

// The scene layer's older actor map, when it loads and holds entries: it answers before any ".aam" map.
AgentMap* OlderMapWithEntries() {
    Handle<AgentMap> map = GetActorAgentMap();
    AgentMap* older = map.GetObject();
    return older && older->HasAgents() ? older : nullptr;
}

} // namespace

void GetActorStyleGuideHandle(const String& actor, Handle<StyleGuide>& out, bool dashed) {
    // Emptied first, so that the early returns below leave no guide of an earlier call in it.
    out.Clear();
    if (actor.empty()) return;
    AgentMap* map = GetActorAgentMap().GetObject();
    if (!map) return;
    const String agent = map->ActorToAgent(actor);
    if (agent.empty()) return;
    out = dashed ? map->GetDashedStyleGuide(agent) : map->GetStyleGuide(agent);
}

Handle<ActorAgentMapper> ActorAgentMapper::GetMapHandle() {
    PropertySet* set = EnginePreferences().GetObject();
    String name;
    if (!set || !set->GetKeyValue<String>(Symbol("Actor to Agent Map"), name, PropertySet::eWithParents) ||
        name.empty())
        return Handle<ActorAgentMapper>();
    return Handle<ActorAgentMapper>(name);
}

String ActorAgentMapper::ActorToAgent(const String& actor) {
    // The older map's answer is final, even an empty one: the newer map is not asked for actors it
    // lacks.
    if (AgentMap* older = OlderMapWithEntries()) return older->ActorToAgent(actor);
    ActorAgentMapper* mapper = MapInUse();
    return mapper ? mapper->FindAgent(actor) : String();
}

bool ActorAgentMapper::IsActor(const String& actor) {
    if (AgentMap* older = OlderMapWithEntries()) return !older->ActorToAgent(actor).empty();
    ActorAgentMapper* mapper = MapInUse();
    return mapper && mapper->HasActor(actor);
}

bool ActorAgentMapper::IsActionActor(const String& name) {
    // The older map lists no action actors.
    if (OlderMapWithEntries()) return false;
    ActorAgentMapper* mapper = MapInUse();
    return mapper && mapper->ContainsActionActor(name);
}

String ActorAgentMapper::FindAgent(const String& actor) {
    String agent;
    // A miss is reported on the console, so a caller that is only curious should ask HasActor
    // first.
    if (!HasActor(actor) || !mActorAgentMap.GetKeyValue<String>(Symbol(actor), agent, PropertySet::eWithParents)) {
        ConsoleMessage(2, "Dlg System", "No agent plays the actor %s", actor.c_str());
        return String();
    }
    return agent;
}

bool ActorAgentMapper::HasActor(const String& actor) { return mActorAgentMap.ExistKey(Symbol(actor), false); }

bool ActorAgentMapper::ContainsActionActor(const String& name) const {
    // Walked instead of looked up, because the comparison ignores case: "Narrator" matches a
    // stored "narrator".
    for (const String& actor : mActionActors)
        if (actor.EqualsNoCase(std::string_view(name.c_str(), name.size()))) return true;
    return false;
}

void MetaTypeSetUp<ActorAgentMapper>::Describe(MetaTypeBuilder<ActorAgentMapper>& b) {
    b.Extension("aam");
    b.Member("mActorAgentMap", &ActorAgentMapper::mActorAgentMap);
    b.Member("mActionActors", &ActorAgentMapper::mActionActors);
    b.Operation(4, &DoNothing);
    b.Operation(16, &DoNothing);
    // The map has no member for a name, so naming it succeeds with nothing stored.
    b.Operation(MetaOperation_AssignName, &DoNothing);
}
