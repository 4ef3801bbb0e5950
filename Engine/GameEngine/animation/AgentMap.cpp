/*
 * Looks up agents, their actors, models and style guides in one sorted map, and gets the map that
 * the preferences name. The agent look-ups go through FindEntry, a linear scan over the entries'
 * own names that ignores case, so key order decides between names that differ only in case. The
 * two cursor look-ups keep no state in the map: the caller holds the position and passes it back.
 * The only shared state is the flag behind GetActorAgentMap, which limits the forced load to one
 * attempt until it is reset.
 */
#include "GameEngine/animation/AgentMap.h"

#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/stream/ResourceAddress.h"

namespace {

bool sMapLoadForced = false;

bool EqualsNoCase(const String& a, const String& b) { return a.EqualsNoCase(std::string_view(b.c_str(), b.size())); }

bool HoldsNoCase(const Set<String>& names, const String& name) {
    for (const String& entry : names)
        if (EqualsNoCase(entry, name)) return true;
    return false;
}

// Takes the first guide in set order whose name has a dash or lacks one, as asked. With guides
// "bob" and "bob-alt", false gives "bob.style" and true gives "bob-alt.style". No entry or no
// matching guide gives an empty handle.
Handle<StyleGuide> GuideHandle(const AgentMap& map, const String& agent, bool dashed) {
    const AgentMap::AgentMapEntry* entry = map.FindEntry(agent);
    if (!entry) return Handle<StyleGuide>();
    for (const String& guide : entry->mazGuides) {
        if ((guide.find('-') != String::npos) != dashed) continue;
        String name = guide;
        name.SetExtension("style");
        return Handle<StyleGuide>(name);
    }
    return Handle<StyleGuide>();
}

} // namespace

const AgentMap::AgentMapEntry* AgentMap::FindEntry(const String& agent) const {
    for (const auto& [key, entry] : maAgents)
        if (EqualsNoCase(entry.mzName, agent)) return &entry;
    return nullptr;
}

String AgentMap::AgentToActor(const String& agent) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry ? entry->mzActor : String();
}

String AgentMap::ActorToAgent(const String& actor) const {
    for (const auto& [key, entry] : maAgents)
        if (EqualsNoCase(entry.mzActor, actor)) return entry.mzName;
    return String();
}

// The cursor moves only when a model is returned, so at the end it stays put and further calls
// keep answering empty. With two models the calls leave it at 1, 2 and then 2.
String AgentMap::AgentToModel(const String& agent, int32_t& cursor) const {
    const AgentMapEntry* entry = FindEntry(agent);
    if (!entry || cursor < 0) return String();
    int32_t position = 0;
    for (const String& model : entry->mazModels)
        if (position++ == cursor) {
            ++cursor;
            return model;
        }
    return String();
}

String AgentMap::ModelToAgent(const String& model, int32_t& cursor) const {
    if (cursor < 0) return String();
    int32_t position = 0;
    for (const auto& [key, entry] : maAgents) {
        // Position is already one past the entry when the body goes on, so it can be stored as the
        // next start. A match in the second entry stores 2, and the next call skips entries 0 and
        // 1.
        if (position++ < cursor) continue;
        if (HoldsNoCase(entry.mazModels, model)) {
            cursor = position;
            return entry.mzName;
        }
    }
    cursor = position;
    return String();
}

void AgentMap::GetAgents(Set<String>& agents) const {
    for (const auto& [key, entry] : maAgents) agents.insert(key);
}

void AgentMap::SetActor(const String& actor, const String& agent) {
    // Searched by name ignoring case before the map is indexed, because indexing with another
    // spelling would add a second entry for the same agent.
    for (auto& [key, entry] : maAgents)
        if (EqualsNoCase(entry.mzName, agent)) {
            entry.mzActor = actor;
            return;
        }
    AgentMapEntry& entry = maAgents[agent];
    // The look-ups compare mzName and not the key, so a new entry can't be found until its name is
    // filled in.
    entry.mzName = agent;
    entry.mzActor = actor;
}

Handle<StyleGuide> AgentMap::GetStyleGuide(const String& agent) const { return GuideHandle(*this, agent, false); }

Handle<StyleGuide> AgentMap::GetDashedStyleGuide(const String& agent) const { return GuideHandle(*this, agent, true); }

Handle<AgentMap> GetActorAgentMap() {
    PropertySet* preferences = EnginePreferences().GetObject();
    String name;
    if (!preferences || !preferences->GetKeyValue<String>(Symbol("Agent Map"), name, PropertySet::eWithParents) ||
        name.empty())
        return Handle<AgentMap>();
    Handle<AgentMap> map(name);
    if (!sMapLoadForced) {
        // Set before the load is tried, so a load that fails is not forced again by later calls. A
        // missing preference returns earlier and leaves the flag clear.
        sMapLoadForced = true;
        if (HandleObjectInfo* record = map.GetHandleObjectInfo()) {
            record->SetFrameUsed(EngineCounters::FrameCounter());
            if (!record->IsLoaded() && record->HasFlags(HandleObjectInfo::eLoadOnDemand)) record->Load();
        }
    }
    return map;
}

// Clears only the flag; the map's record and its loaded state are not touched.
void ResetActorAgentMapLoad() { sMapLoadForced = false; }

void MetaTypeSetUp<AgentMap::AgentMapEntry>::Describe(MetaTypeBuilder<AgentMap::AgentMapEntry>& b) {
    using Entry = AgentMap::AgentMapEntry;
    b.Member("mzName", &Entry::mzName);
    b.Member("mzActor", &Entry::mzActor);
    b.Member("mazModels", &Entry::mazModels);
    b.Member("mazGuides", &Entry::mazGuides);
}

void MetaTypeSetUp<AgentMap>::Describe(MetaTypeBuilder<AgentMap>& b) {
    b.Extension("amap");
    b.Member("maAgents", &AgentMap::maAgents);
}
