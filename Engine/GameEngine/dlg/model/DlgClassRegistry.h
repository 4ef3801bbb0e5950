#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaFlags.h"

class DlgNode;
class DlgChild;

// Makes nodes of one kind: one factory class per kind, one instance each.
class DlgNodeFactory {
public:
    virtual ~DlgNodeFactory() = default;
    // A new node of the kind with its defaults resolved into `out`; empty when the heap refuses.
    virtual void Create(Ptr<DlgNode>& out) const = 0;
};

// The record of a node kind. Each kind keeps one, cleared until the dialog system's start-up fills it.
struct DlgNodeClassInfo {
    Symbol mName;
    int32_t mID = 0;
    Flags mClassFlags;
    DlgNodeFactory* mpFactory = nullptr;
    // A node of the kind made once with its defaults; never changed, never run.
    DlgNode* mpPrototype = nullptr;

    // The registry: the records of the registered kinds, in registration order (not owned).
    static DCArray<Ptr<DlgNodeClassInfo>> msClasses;

    static Ptr<DlgNodeClassInfo> FindByName(const Symbol& name);
    // Remembers what it found, so that repeated look-ups skip the scan.
    static Ptr<DlgNodeClassInfo> FindByID(int32_t id);
    // Empties the registry (the storage stays) and forgets the remembered look-ups.
    static void ClearAll();
};

// The record of a child kind.
struct DlgChildClassInfo {
    DlgChild* mpPrototype = nullptr;
    Symbol mName;
    int32_t mID = 0;
    // The node class id of the kind that holds such children; 20 for folder children.
    int32_t mParentNodeType = 0;

    static DCArray<Ptr<DlgChildClassInfo>> msClasses;

    static Ptr<DlgChildClassInfo> FindByID(int32_t id);
    static void ClearAll();
};

// The node type code of a kind name given by a script, ignoring case: 1 to 18 the node class ids, 21 every
// kind ("all"), 22 and 23 the children of Choices and Conditional nodes; 20 for any other name.
int32_t DlgNodeTypeFromName(const String& name);
inline constexpr int32_t kDlgNodeTypeNone = 20;

// Fills and registers the records of the 18 node kinds, then the 6 child kinds, in their fixed order. The
// folder child's record is left as it is: folder children are never looked up by kind.
void RegisterDlgClasses();
// Empties both registries.
void ClearDlgClasses();
