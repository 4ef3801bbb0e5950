/*
 * Creates selectables, ties them to their agent's property keys and keeps the global list in
 * picking order. SetupAgent makes an object through the type's New, lets SetAgent bind and apply
 * the keys, then hands it to the agent's node; the destructor takes back the bindings and the list
 * entry. In between, property changes arrive through the key callbacks, and SetGameSelectable
 * links the entry anew when its flag flips. The list order has to hold, because picking stops at
 * the first non-selectable entry.
 */
#include "GameEngine/scene/Selectable.h"

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/Agent.h"

#include <algorithm>
#include <cstring>

namespace {

const char kBlockerPrefix[] = "blocker";
constexpr float kMinThickness = 0.001f;

// Built on first use and then shared, so the module defaults and the binding in SetAgent name the
// same key.
const Symbol& ExtentsMinKey() {
    static const Symbol key("Extents Min");
    return key;
}
const Symbol& ExtentsMaxKey() {
    static const Symbol key("Extents Max");
    return key;
}
const Symbol& GameSelectableKey() {
    static const Symbol key("Game Selectable");
    return key;
}

} // namespace

Selectable::Selectable() { LinkGameSelectable(); }

Selectable::~Selectable() {
    // The callbacks point at this object, so they have to go before its memory returns to the
    // pool. The agent may already be gone, and then there is no set to reach.
    if (Agent* agent = mpAgent.Get())
        if (PropertySet* props = agent->GetAgentProps()) props->RemoveAllKeyCallbacks(this);
    sList.Remove(this);
    mpAgent = nullptr;
}

// ---- Module ---------------------------------------------------------------------------------------------

void Selectable::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<Vector3>(ExtentsMinKey(), Vector3(-0.5f, -0.5f, -0.5f), true);
    set.SetKeyValue<Vector3>(ExtentsMaxKey(), Vector3(0.5f, 0.5f, 0.5f), true);
    set.SetKeyValue<Color>(Symbol("Selection Color"), Color(1.0f, 1.0f, 0.0f, 1.0f), true);
    set.SetKeyValue<bool>(GameSelectableKey(), true, true);
    set.SetKeyValue<bool>(Symbol("Selectable force draw"), false, true);
}

bool Selectable::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String("module_selectable.prop"), set);
}

void Selectable::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    if (!agent || !agent->GetNode() || moduleSet.IsEmpty()) return;
    PropertySet* props = agent->GetAgentProps();
    if (!props || !props->HasParent(moduleSet, true)) return;
    MetaClassDescription* type = TypeDescriptionOf<Selectable>();
    auto* selectable = static_cast<Selectable*>(type->New());
    if (!selectable) return;
    selectable->SetAgent(agent);
    // Without the node nothing would own the object. Delete runs the destructor, which undoes what
    // SetAgent and the constructor did, and gives the memory back to the pool it came from.
    if (!agent->GetNode()->AddObjData(selectable, type, Symbol())) type->Delete(selectable);
}

Selectable* Selectable::GetAgentSelectable(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<Selectable>(Symbol()) : nullptr;
}

Selectable* Selectable::FindOnList(const Agent* agent) {
    if (!agent) return nullptr;
    for (Selectable* s = sList.GetHead(); s; s = s->mpNext)
        if (s->mpAgent.Get() == agent) return s;
    return nullptr;
}

void Selectable::SetAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props) {
        props->AddKeyCallback(ExtentsMinKey(), NewMethod(this, &Selectable::SetExtentsMin));
        props->AddKeyCallback(ExtentsMaxKey(), NewMethod(this, &Selectable::SetExtentsMax));
        props->AddKeyCallback(GameSelectableKey(), NewMethod(this, &Selectable::SetGameSelectable));
        // Runs the callbacks just added with the current values, so the box is filled before its
        // thickness is checked below.
        props->CallAllKeyCallbacks(static_cast<const void*>(this));
    }
    // A flat or inverted box would never be crossed; only the first setting is mended, later key changes
    // are taken as they come.
    BoundingBox& box = mBoundingBox;
    // Only the max side moves: a min of 0.5 with a max of -0.5 becomes 0.5 to 0.501.
    box.mMax.x = std::max(box.mMax.x, box.mMin.x + kMinThickness);
    box.mMax.y = std::max(box.mMax.y, box.mMin.y + kMinThickness);
    box.mMax.z = std::max(box.mMax.z, box.mMin.z + kMinThickness);
}

void Selectable::SetGameSelectable(bool selectable) {
    if (selectable == mbGameSelectable) return;
    mbGameSelectable = selectable;
    // Unlinked before LinkGameSelectable walks the list, so the entry cannot turn up as its own
    // insertion point.
    sList.Remove(this);
    if (selectable)
        LinkGameSelectable();
    else
        sList.PushBack(this);
}

// ---- The list -------------------------------------------------------------------------------------------

bool Selectable::IsBlockerEntry() const {
    if (!mbGameSelectable) return false;
    const Agent* agent = mpAgent.Get();
    // Compares the first 7 characters, case included: "blocker" and "blocker_door" match,
    // "Blocker" does not.
    return agent && std::strncmp(agent->mName.c_str(), kBlockerPrefix, sizeof(kBlockerPrefix) - 1) == 0;
}

// Right after the leading run of game-selectable blockers.
void Selectable::LinkGameSelectable() {
    // A new blocker extends the run at its end, while an ordinary entry lands ahead of the older
    // ordinary ones. The constructor comes here before an agent is set, which does not matter: the
    // place is the same for both kinds.
    Selectable* at = sList.GetHead();
    while (at && at->IsBlockerEntry()) at = at->mpNext;
    sList.InsertBefore(this, at);
}

MemoryPool& Selectable::Pool() {
    static PersistentMemoryPool pool(TypePoolSettings("Selectable", sizeof(Selectable)));
    return pool.Get();
}

namespace {
// New and Delete go through the pool; construct, copy-construct and destroy are the generic
// entries taken over unchanged.
constexpr MetaLifetimeTable kSelectableLifetime{
    &MetaPoolLifetime<Selectable, &Selectable::Pool>::New,
    &MetaPoolLifetime<Selectable, &Selectable::Pool>::Delete,
    MetaLifetime<Selectable>::kTable.mConstruct,
    MetaLifetime<Selectable>::kTable.mCopyConstruct,
    MetaLifetime<Selectable>::kTable.mDestroy,
    nullptr,
};
} // namespace

void MetaTypeSetUp<Selectable>::Describe(MetaTypeBuilder<Selectable>& b) {
    b.Lifetime(&kSelectableLifetime);
    b.Member("mbGameSelectable", &Selectable::mbGameSelectable);
    b.Member("mSelectionOrder", &Selectable::mSelectionOrder);
    b.Member("mBoundingBox", &Selectable::mBoundingBox);
}
