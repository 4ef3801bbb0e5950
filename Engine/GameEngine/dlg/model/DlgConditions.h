#pragma once

#include <array>
#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/dlg/model/DlgDescribed.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/props/Rule.h"

class DlgConditionInstance;

// A condition of a choice or a Wait node: rule, time or input. The run time evaluates its instances.
class DlgCondition : public WeakPointerID, public DlgObjIDOwner {
public:
    DlgCondition() = default;
    DlgCondition(const DlgCondition& other) : WeakPointerID(other), DlgObjIDOwner(other) {}
    ~DlgCondition() override = default;

    // The run-time instance of the condition; each kind makes its own, the base none.
    virtual DlgConditionInstance* CreateInstance() { return nullptr; }
};

class DlgConditionRule : public DlgCondition {
public:
    DlgConditionInstance* CreateInstance() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    Rule mRule;
};

class DlgConditionTime : public DlgCondition {
public:
    DlgConditionInstance* CreateInstance() override;
    enum DurationClass : int32_t {
        eTimed = 1,
        eIndefinitely = 2,
    };

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    float mSeconds = 1.0f;
    int32_t mDurationClass = eTimed;
};

class DlgConditionInput : public DlgCondition {
public:
    DlgConditionInstance* CreateInstance() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
};

// An owning list of conditions: the base of choices and of the Wait node. Copies clone the conditions.
class DlgConditionSet {
public:
    DlgConditionSet() = default;
    DlgConditionSet(const DlgConditionSet& other);
    DlgConditionSet& operator=(const DlgConditionSet& other);
    virtual ~DlgConditionSet() { Clear(); }

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    // Takes the condition; false (and the condition deleted) when the list cannot grow.
    bool AddCondition(DlgCondition* condition);
    int32_t GetNumConditions() const { return mConditions.GetSize(); }
    DlgCondition* GetCondition(int32_t index) const { return mConditions[index].Get(); }
    void Clear();

    // Id 74: an int32 count, then each condition with its class (reading replaces the list; a condition that
    // is unknown or fails fails the set, keeping the ones before it). Id 75 and 31 reach every condition.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_ClearDlgObjIDs(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData);

    DCArray<Ptr<DlgCondition>> mConditions;
};

// The downstream part of a visibility test: which node kinds below the object count, and the budget.
struct DlgDownstreamVisibilityConditions {
    Flags mNodeTypeFlags;
    int32_t mMaxNumNodeEvals = -999;
};

// Whether a node or child is visible at run time: an optional rule, dies-off, a downstream test and a script
// expression. The rule is made on first need and owned; copies clone it.
class DlgVisibilityConditions : public WeakPointerID {
public:
    enum : uint32_t { eHasRule = 0x1 };

    DlgVisibilityConditions() = default;
    DlgVisibilityConditions(const DlgVisibilityConditions& other);
    DlgVisibilityConditions& operator=(const DlgVisibilityConditions& other);
    ~DlgVisibilityConditions() override;

    bool HasRule(bool requireNonEmpty) const;
    // The rule, made when missing: empty, bound to the game-logic set.
    Rule* GetRule();

    // Id 74: an empty rule is never stored (the object itself is left as it was); a stored rule follows the
    // members. Ids 75 and 15 treat the rule the same way.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    Rule* mpRule = nullptr;
    Flags mFlags;
    DlgDownstreamVisibilityConditions mDownstreamVisCond;
    bool mbDiesOff = false;
    String mScriptVisCond;
};

// The base through which nodes and children carry their visibility.
struct DlgVisibilityConditionsOwner {
    DlgVisibilityConditions mVisCond;
};

// Bit of each node class id (1 to 18) in mNodeTypeFlags; every other entry selects nothing.
inline constexpr std::array<uint32_t, 32> gDlgNodeClassBits = [] {
    std::array<uint32_t, 32> bits{};
    for (int32_t k = 1; k <= 18; ++k) bits[k] = 1u << (k - 1);
    return bits;
}();

DLG_DESCRIBED(DlgCondition, "DlgCondition")
DLG_DESCRIBED(DlgConditionRule, "DlgConditionRule")
DLG_DESCRIBED(DlgConditionTime, "DlgConditionTime")
DLG_DESCRIBED(DlgConditionInput, "DlgConditionInput")
DLG_DESCRIBED(DlgConditionSet, "DlgConditionSet")
DLG_DESCRIBED(DlgDownstreamVisibilityConditions, "DlgDownstreamVisibilityConditions")
DLG_DESCRIBED(DlgVisibilityConditions, "DlgVisibilityConditions")
DLG_DESCRIBED(DlgVisibilityConditionsOwner, "DlgVisibilityConditionsOwner")
