/*
 * Fills the static class records of the dialog node and child kinds and lists them in two
 * registries that can be searched by id, and for nodes also by name. RegisterDlgClasses runs the
 * templates below once per kind; each writes the kind's record, attaches a prototype and appends a
 * pointer to the record. Node look-ups by id are remembered in a separate map, which has to be
 * emptied together with the registry. A second function set, apart from the registries, turns
 * script names into node type codes.
 */
#include "GameEngine/dlg/model/DlgClassRegistry.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"

#include <algorithm>
#include <new>

DCArray<Ptr<DlgNodeClassInfo>> DlgNodeClassInfo::msClasses;
DCArray<Ptr<DlgChildClassInfo>> DlgChildClassInfo::msClasses;
// The folder child comes with the dialog's folders; its record stays cleared and unregistered.

namespace {

// The registries grow by the larger of their capacity and 10.
template <class T>
void Append(DCArray<Ptr<T>>& registry, T* record) {
    // Storage grows only when full. From an empty array the capacities asked for are 10, 20, then
    // 40, so the 18 node kinds need two reservations if each gives exactly what is asked. When a
    // reservation fails the record is left out of the registry, though its fields are already
    // filled.
    if (registry.GetSize() == registry.GetCapacity() &&
        !registry.Reserve(registry.GetCapacity() + std::max(registry.GetCapacity(), 10)))
        return;
    registry.Push(Ptr<T>(record));
}

// Node records already found by id. Being a function-local static, it exists from its first use.
Map<int, Ptr<DlgNodeClassInfo>>& FoundByID() {
    static Map<int, Ptr<DlgNodeClassInfo>> sFound;
    return sFound;
}

// A kind's prototype: made once with the kind's defaults, never changed, never destroyed (it may outlive the
// heap its members came from, and nothing ever runs it).
template <class T>
T* Prototype() {
    // Raw static storage has no destructor to run at exit, which is what keeps the prototype alive
    // to the end. Each T gets its own storage and pointer, and later calls return the same object.
    alignas(T) static unsigned char sStorage[sizeof(T)];
    static T* spPrototype = new (sStorage) T();
    return spPrototype;
}

// Fills the record that Kind itself holds as a static, so the registry stores a pointer to it and
// not a copy. Append does not look for duplicates: registering twice without ClearDlgClasses in
// between would list the kind twice.
template <class Kind>
void RegisterDlgNodeClass(const char* name) {
    DlgNodeClassInfo& info = Kind::sClassInfo;
    info.mName = Symbol(name);
    info.mID = Kind::kClassID;
    info.mpFactory = Kind::GetFactory();
    {
        // The class flags are asked of an object, so a short-lived one is made and destroyed
        // within this block.
        const Kind probe;
        info.mClassFlags = probe.GetClassFlags();
    }
    info.mpPrototype = Prototype<Kind>();
    Append(DlgNodeClassInfo::msClasses, &info);
}

// Child records carry no factory or flags, but they name the node kind that holds them. Several
// child kinds may share a parent: Choice, Pre-Choice and Post-Choice all give the id of
// DlgNodeChoices.
template <class Kind>
void RegisterDlgChildClass(const char* name, int32_t parentNodeType) {
    DlgChildClassInfo& info = Kind::sClassInfo;
    info.mpPrototype = Prototype<Kind>();
    info.mName = Symbol(name);
    info.mID = Kind::kClassID;
    info.mParentNodeType = parentNodeType;
    Append(DlgChildClassInfo::msClasses, &info);
}

} // namespace

Ptr<DlgNodeClassInfo> DlgNodeClassInfo::FindByName(const Symbol& name) {
    for (const Ptr<DlgNodeClassInfo>& info : msClasses)
        if (info && info->mName == name) return info;
    return nullptr;
}

Ptr<DlgNodeClassInfo> DlgNodeClassInfo::FindByID(int32_t id) {
    Map<int, Ptr<DlgNodeClassInfo>>& found = FoundByID();
    if (auto it = found.find(id); it != found.end()) return it->second;
    for (const Ptr<DlgNodeClassInfo>& info : msClasses)
        if (info && info->mID == id) {
            // Remembering the result is optional. If the map cannot allocate, the record just
            // found is still returned and the next look-up scans again.
            try {
                found[id] = info;
            } catch (const std::bad_alloc&) {
            }
            return info;
        }
    // A miss is not remembered, so a kind registered later can still be found under this id.
    return nullptr;
}

void DlgNodeClassInfo::ClearAll() {
    for (Ptr<DlgNodeClassInfo>& info : msClasses) info = nullptr;
    msClasses.Resize(0);
    // Without this, FindByID would go on answering from the map for kinds that are no longer
    // registered.
    FoundByID().clear();
}

Ptr<DlgChildClassInfo> DlgChildClassInfo::FindByID(int32_t id) {
    for (const Ptr<DlgChildClassInfo>& info : msClasses)
        if (info && info->mID == id) return info;
    return nullptr;
}

void DlgChildClassInfo::ClearAll() {
    for (Ptr<DlgChildClassInfo>& info : msClasses) info = nullptr;
    msClasses.Resize(0);
}

int32_t DlgNodeTypeFromName(const String& name) {
    // The codes do not follow the order of the rows, so each row spells out its own. "PARALLEL"
    // gives 16, "all" gives 21, and a name that matches no row falls through to 20.
    static const struct {
        const char* mText;
        int32_t mCode;
    } kCodes[] = {
        {"choices", 1},   {"conditional", 2},     {"chore", 3},        {"exchange", 4},
        {"exit", 5},      {"idle", 6},            {"jump", 7},         {"logic", 8},
        {"script", 9},    {"sequence", 10},       {"all", 21},         {"parallel", 16},
        {"start", 11},    {"text", 12},           {"wait", 13},        {"cancel choices", 15},
        {"notes", 14},    {"marker", 17},         {"storyboard", 18},  {"choices child", 22},
        {"conditional child", 23},
    };
    for (const auto& code : kCodes)
        if (name.EqualsNoCase(code.mText)) return code.mCode;
    return kDlgNodeTypeNone;
}

void RegisterDlgClasses() {
    RegisterDlgNodeClass<DlgNodeCancelChoices>("Cancel Choices");
    RegisterDlgNodeClass<DlgNodeChoices>("Choices");
    RegisterDlgNodeClass<DlgNodeConditional>("Conditional");
    RegisterDlgNodeClass<DlgNodeChore>("Chore");
    RegisterDlgNodeClass<DlgNodeExchange>("Exchange");
    RegisterDlgNodeClass<DlgNodeExit>("Exit");
    RegisterDlgNodeClass<DlgNodeIdle>("Idle");
    RegisterDlgNodeClass<DlgNodeJump>("Jump");
    RegisterDlgNodeClass<DlgNodeLogic>("Logic");
    RegisterDlgNodeClass<DlgNodeNotes>("Notes");
    RegisterDlgNodeClass<DlgNodeMarker>("Marker");
    RegisterDlgNodeClass<DlgNodeScript>("Script");
    RegisterDlgNodeClass<DlgNodeSequence>("Sequence");
    RegisterDlgNodeClass<DlgNodeParallel>("Parallel");
    RegisterDlgNodeClass<DlgNodeStart>("Start");
    RegisterDlgNodeClass<DlgNodeText>("Text");
    RegisterDlgNodeClass<DlgNodeWait>("Wait");
    RegisterDlgNodeClass<DlgNodeStoryBoard>("StoryBoard");

    RegisterDlgChildClass<DlgChoice>("Choice", DlgNodeChoices::kClassID);
    RegisterDlgChildClass<DlgChoicesChildPre>("Pre-Choice", DlgNodeChoices::kClassID);
    RegisterDlgChildClass<DlgChoicesChildPost>("Post-Choice", DlgNodeChoices::kClassID);
    RegisterDlgChildClass<DlgConditionalCase>("Case", DlgNodeConditional::kClassID);
    RegisterDlgChildClass<DlgNodeSequence::Element>("Element", DlgNodeSequence::kClassID);
    RegisterDlgChildClass<DlgNodeParallel::PElement>("PElement", DlgNodeParallel::kClassID);
}

// Only the lists and remembered look-ups go; the records keep their contents and the prototypes
// stay built, so RegisterDlgClasses can fill the registries again.
void ClearDlgClasses() {
    DlgNodeClassInfo::ClearAll();
    DlgChildClassInfo::ClearAll();
}
