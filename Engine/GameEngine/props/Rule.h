#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>

// A tree of tests or changes over property sets. A group with items is a leaf group: each item is a small
// property set whose keys name the properties to test or change and whose values are the operands, aimed
// at the rule's logic properties ("Game Logic") or at the property set of a named agent. A group without
// items combines its subgroups. Operators: 1 all, 2 any.
class LogicGroup {
public:
    enum Operator : int32_t { eAll = 1, eAny = 2 };
    // Comparisons of mKeyComparisonList: the target's value on the left, the item's on the right.
    enum Comparison : int32_t { eEqual = 0, eLess = 1, eGreater = 2, eLessOrEqual = 3, eGreaterOrEqual = 4 };
    // Actions of mKeyActionList.
    enum Action : int32_t { eSet = 0, eAdd = 1, eSubtract = 2 };

    class LogicItem : public PropertySet {
    public:
        LogicItem() : LogicItem(String()) {}
        explicit LogicItem(const String& name);
        LogicItem(const LogicItem& other);
        LogicItem& operator=(const LogicItem& other);

        // Items live on the engine heap, never in the property-set pool (they are larger than a set).
        static void* operator new(std::size_t size) noexcept;
        static void operator delete(void* item) noexcept;
        static void* operator new(std::size_t, void* place) noexcept { return place; }
        static void operator delete(void*, void*) noexcept {}

        // The item's own keys in ascending Symbol order, combined by the operator; a key the target lacks
        // makes the item false at once.
        bool Evaluate(const Handle<PropertySet>& logicProps, int32_t op);
        // Every own key applied to its target; false when a target agent or a target key is missing.
        bool PerformActions(const Handle<PropertySet>& logicProps);

        String mName;
        Map<Symbol, bool> mKeyNegateList;
        Map<Symbol, int> mKeyComparisonList;
        Map<Symbol, int> mKeyActionList;

    private:
        // The target set of the item (loaded), or null; agentMissing tells a missing agent apart.
        PropertySet* Target(const Handle<PropertySet>& logicProps, bool& agentMissing) const;
    };

    LogicGroup() { Reset(); }
    LogicGroup(int32_t op, int32_t type) : mOperator(op), mGroupOperator(op), mType(type), mName("0") {}

    void Reset();
    bool IsEmpty() const;
    bool Evaluate(const Handle<PropertySet>& logicProps);
    bool PerformActions(const Handle<PropertySet>& logicProps);
    void SetLogicProps(const Handle<PropertySet>& logicProps);
    void ClearLogicProps();
    LogicItem* FindItem(const String& name);
    // Drops the subgroups of every group (this one and below) that has items; true when any went.
    bool Normalize();

    int32_t mOperator = eAll;
    Map<String, LogicItem> mItems;
    DCArray<LogicGroup> mLogicGroups;
    int32_t mGroupOperator = eAll;
    int32_t mType = 1;
    String mName = "0";

private:
    bool EvaluateRecursive(const Handle<PropertySet>& logicProps);
};

// A rule: when its conditions hold it performs its actions, otherwise its else actions, against its logic
// properties (the game-logic set unless its owner gives another). A rule flagged to fire once deactivates
// itself through the key "Inactive" of its own runtime property set, so saved games carry that state.
class Rule {
public:
    enum Flag : uint32_t {
        eConstructedA = 0x1,
        eConstructedB = 0x2,
        eDeactivateAfterFiring = 0x20,
    };
    static constexpr const char* kInactiveKey = "Inactive";

    Rule();
    Rule(const Rule& other);
    Rule& operator=(const Rule& other);
    // Scripts that still hold the rule's table find no rule.
    ~Rule();

    void SetLogicProps(const Handle<PropertySet>& logicProps);
    void ResetConditionsAndActions();
    bool IsEmpty() const;
    bool TestConditions();
    bool PerformActions();
    bool PerformElse();
    void SetInactive();
    // Tests, then performs the actions or the else actions.
    void Execute();
    bool IsInactive();

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_ScriptRefAdd(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_ScriptRefRelease(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);

    String mName;
    String mRuntimePropName;
    Flags mFlags;
    LogicGroup mConditions;
    LogicGroup mActions{LogicGroup::eAll, 2};
    LogicGroup mElse{LogicGroup::eAll, 2};
    String mAgentCategory;

    // Not stored.
    Handle<PropertySet> mhLogicProps;
    int32_t mScriptRefCount = 0;
    Handle<PropertySet> mhRuntimeProps;

private:
    bool Perform(LogicGroup& group);
};

template <>
struct MetaTypeName<LogicGroup> {
    static constexpr auto kName = MetaName("LogicGroup");
};
template <>
struct MetaTypeSetUp<LogicGroup> {
    static void Describe(MetaTypeBuilder<LogicGroup>& b);
};
template <>
struct MetaTypeName<LogicGroup::LogicItem> {
    static constexpr auto kName = MetaName("LogicGroup::LogicItem");
};
template <>
struct MetaTypeSetUp<LogicGroup::LogicItem> {
    static void Describe(MetaTypeBuilder<LogicGroup::LogicItem>& b);
};
template <>
struct MetaTypeName<Rule> {
    static constexpr auto kName = MetaName("Rule");
};
template <>
struct MetaTypeSetUp<Rule> {
    static void Describe(MetaTypeBuilder<Rule>& b);
};

// The described containers of rules, instantiated once in Rule.cpp.
extern template MetaClassDescription* TypeDescriptionOf<Map<String, LogicGroup::LogicItem>>();
extern template MetaClassDescription* TypeDescriptionOf<DCArray<LogicGroup>>();
