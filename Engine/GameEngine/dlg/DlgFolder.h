#pragma once

#include <cstdint>

#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/TaskOwner.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/props/PropertySet.h"

// The child kind folders hold: the head of one of the dialog's top-level chains.
class DlgFolderChild : public DlgChild {
public:
    static constexpr int32_t kClassID = 105;
    // Kept apart from the registry: folder children are never looked up by kind.
    static DlgChildClassInfo sClassInfo;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
    int32_t GetType() const override { return kClassID; }
    DlgChildClassInfo* GetClassInfo() const override;
    String GetDisplayPrefix() const override { return String("Chain:"); }
};

// A named set of folder children. Folders are never nested: the dialog keeps them in one flat array.
class DlgFolder : public DlgObjIDOwner, public DlgObjectPropsOwner, public DlgChildSet, public TaskOwner {
public:
    DlgFolder() = default;
    DlgFolder(const DlgFolder& other) = default;
    DlgFolder& operator=(const DlgFolder&) = delete;
    ~DlgFolder() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
    MetaClassDescription* GetChildTypeDescription() const override;
    void GetDefaultProps(int32_t kind, DCArray<Handle<PropertySet>>& defaults) override;

    Symbol mName;
    PropertySet mProdReportProps;
};

DLG_DESCRIBED(DlgFolderChild, "DlgFolderChild")
DLG_DESCRIBED(DlgFolder, "DlgFolder")
