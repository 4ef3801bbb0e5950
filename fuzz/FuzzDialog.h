#pragma once

// The dialog parts target's own child kind (the node and child kinds come later), shared with its seeds.

#include "GameEngine/dlg/model/DlgNode.h"

#include <cstdint>

inline constexpr uint8_t kFuzzDlgPartChoices = 8;

class FuzzDlgChild : public DlgChild {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
    int32_t GetType() const override { return 100; }
    DlgChildClassInfo* GetClassInfo() const override { return nullptr; }
    String GetDisplayPrefix() const override { return String("Choice:"); }

    int32_t mWeight = 0;
};

class FuzzDlgChildSet : public DlgChildSet {
public:
    MetaClassDescription* GetChildTypeDescription() const override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
};

DLG_DESCRIBED(FuzzDlgChild, "FuzzDlgChild")
DLG_DESCRIBED(FuzzDlgChildSet, "FuzzDlgChildSet")
