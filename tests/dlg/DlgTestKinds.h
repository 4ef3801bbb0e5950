#pragma once

// Small node, child and child-set kinds for the dialog model's tests, built like the real kinds: a child kind
// with a member of its own, a second child kind, a set of the first, and a node kind with one child set whose
// class flags a test chooses.

#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/meta/MetaRegistration.h"

namespace dlgtest {

class TestChild : public DlgChild {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
    int32_t GetType() const override { return 100; }
    DlgChildClassInfo* GetClassInfo() const override { return nullptr; }
    String GetDisplayPrefix() const override { return String("Choice:"); }

    int32_t mWeight = 0;
};

class TestCase : public DlgChild {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
    int32_t GetType() const override { return 104; }
    DlgChildClassInfo* GetClassInfo() const override { return nullptr; }
    String GetDisplayPrefix() const override { return String("Case:"); }
};

class TestChildSet : public DlgChildSet {
public:
    MetaClassDescription* GetChildTypeDescription() const override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
};

class TestNode : public DlgNode {
public:
    // The class flags of every TestNode, as a kind keeps one static word.
    static inline uint32_t sClassFlags = eDlgNodeClassAction | eDlgNodeClassHasChildren;
    static inline int32_t sType = 1;

    TestNode() { AddChildSet(Symbol("choices"), &mChoices); }
    TestNode(const TestNode& other) : DlgNode(other), mChoices(other.mChoices) {
        AddChildSet(Symbol("choices"), &mChoices);
    }

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
    Flags GetClassFlags() const override { return Flags(sClassFlags); }
    int32_t GetType() const override { return sType; }
    DlgNodeClassInfo* GetClassInfo() const override { return nullptr; }
    int32_t GetChildSets(DCArray<Ptr<DlgChildSet>>& sets) override {
        sets.Push(Ptr<DlgChildSet>(&mChoices));
        return sets.GetSize();
    }

    TestChildSet mChoices;
};

} // namespace dlgtest

DLG_DESCRIBED(dlgtest::TestChild, "DlgTestChild")
DLG_DESCRIBED(dlgtest::TestCase, "DlgTestCase")
DLG_DESCRIBED(dlgtest::TestChildSet, "DlgTestChildSet")
DLG_DESCRIBED(dlgtest::TestNode, "DlgTestNode")
