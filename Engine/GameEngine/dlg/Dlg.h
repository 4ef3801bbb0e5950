#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/TaskOwner.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

class DlgNode;

// The dialog-tree resource (".dlog"). Its folders, indexes and loading come with the dialog tree model; here
// it is a task owner that reports its own type, so that handles to it can be held, stored and read and its
// description can make one, and it holds its flat node table, searched in table order. A tree is never
// copied: the description has no copy.
class Dlg : public TaskOwner {
public:
    // The engine's descriptions make trees with the flag 0; what other values select comes with the model.
    explicit Dlg(int32_t flag = 0) { static_cast<void>(flag); }
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;

    ~Dlg() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // Takes the node; false (and the node deleted) when the table cannot grow.
    bool AddNode(DlgNode* node);
    int32_t GetNumNodes() const { return mDlgNodes.GetSize(); }
    DlgNode* FindNode(const DlgObjID& id) const;
    // The first node of the name, or null.
    DlgNode* FindNodeByName(const Symbol& name) const;
    // The node that holds the child of the id in one of its child sets; the none id when no node does.
    DlgObjID GetOwnerNodeID(const DlgObjID& childID) const;

    DCArray<DlgNode*> mDlgNodes;
};

template <>
struct MetaTypeName<Dlg> {
    static constexpr auto kName = MetaName("Dlg");
};
template <>
struct MetaTypeSetUp<Dlg> {
    static void Describe(MetaTypeBuilder<Dlg>& b);
};
