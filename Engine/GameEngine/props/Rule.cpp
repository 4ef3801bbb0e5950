/*
 * Tests a rule's conditions and applies its actions or else-actions to property sets. A Rule
 * passes its logic properties to a tree of LogicGroups; a group walks its items if it has some,
 * otherwise its child groups. An item is itself a property set: its keys hold the operands, and
 * three side lists under the same keys say how to negate, compare or act on them in the target
 * set. A flag in the runtime properties switches a rule off. Streaming detaches the logic
 * properties from conditions and actions first and attaches them again at the end, on failure too.
 */
#include "GameEngine/props/Rule.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/PropertyValue.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/resource/ScriptAgentLink.h"

// LogicGroup holds its items and its child groups in these two container types, and its
// description further down names both members.
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(Map<String, LogicGroup::LogicItem>)
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<LogicGroup>)

namespace {

const Symbol& InactiveKey() {
    // Built on the first call, so the symbol does not depend on the start-up order of static
    // objects in other source files.
    static const Symbol key(Rule::kInactiveKey);
    return key;
}

// A key without an entry in a side list takes the fallback, so only keys that differ need one:
// absent means not negated, comparison 0 and action eSet.
template <class V>
V ListValue(const Map<Symbol, V>& list, const Symbol& key, V fallback) {
    auto it = list.find(key);
    return it == list.end() ? fallback : it->second;
}

// Negating a comparison swaps "less" with "greater or equal" and "greater" with "less or equal".
int32_t Negated(int32_t comparison) {
    switch (comparison) {
        case LogicGroup::eLess: return LogicGroup::eGreaterOrEqual;
        case LogicGroup::eGreaterOrEqual: return LogicGroup::eLess;
        case LogicGroup::eGreater: return LogicGroup::eLessOrEqual;
        case LogicGroup::eLessOrEqual: return LogicGroup::eGreater;
        // Codes other than the four ordered ones pass through and end in the default case of
        // Evaluate's switch. Equality does not come here: Evaluate flips that result itself.
        default: return comparison;
    }
}

// Both values must be of the given type; the callers compare the types first. The answer comes
// back in the data record, not in the return code of the operation.
bool ValuesEqual(void* left, const void* right, MetaClassDescription* type) {
    MetaEqualsData data;
    data.mpOther = right;
    MetaPerformOperation(left, type, nullptr, MetaOperation_Equals, &data);
    return data.mbResult;
}

// Whether the operation decides the walk: true under "any", false under "all".
bool Decides(bool result, int32_t op) { return (result && op == LogicGroup::eAny) || (!result && op == LogicGroup::eAll); }

} // namespace

// ---- Logic items -------------------------------------------------------------------------------------------

LogicGroup::LogicItem::LogicItem(const String& name) : mName(name) { AddFlags(eLogicGroupItemSet); }

// Members are listed by hand here and in operator=; one added to the item must go into both, or
// copies lose it.
LogicGroup::LogicItem::LogicItem(const LogicItem& other)
    : PropertySet(other),
      mName(other.mName),
      mKeyNegateList(other.mKeyNegateList),
      mKeyComparisonList(other.mKeyComparisonList),
      mKeyActionList(other.mKeyActionList) {}

LogicGroup::LogicItem& LogicGroup::LogicItem::operator=(const LogicItem& other) {
    if (this == &other) return *this;
    PropertySet::operator=(other);
    mName = other.mName;
    mKeyNegateList = other.mKeyNegateList;
    mKeyComparisonList = other.mKeyComparisonList;
    mKeyActionList = other.mKeyActionList;
    return *this;
}

// Since this is noexcept, a null result makes the new expression yield null without running the
// constructor, so whoever allocates an item must test the pointer.
void* LogicGroup::LogicItem::operator new(std::size_t size) noexcept { return EngineOperatorNew(size); }

void LogicGroup::LogicItem::operator delete(void* item) noexcept { EngineOperatorDelete(item); }

// Null has two meanings: with agentMissing set, no agent of that name was found (or there is no
// agent link); with it clear, the set is not loaded. PerformActions counts only the first as a
// failure, Evaluate skips the key in both cases.
PropertySet* LogicGroup::LogicItem::Target(const Handle<PropertySet>& logicProps, bool& agentMissing) const {
    agentMissing = false;
    if (mName == GameLogic::kGameLogicName) return PropertySet::LoadedSet(logicProps);
    ScriptAgentLink* link = ScriptAgentLink::Get();
    void* agent = link ? link->FindAgent(Symbol(mName)) : nullptr;
    if (!agent) {
        agentMissing = true;
        return nullptr;
    }
    return PropertySet::LoadedSet(link->GetAgentProperties(agent));
}

// Joins the item's keys with the operator of its group and stops at the first key that decides.
// Under eAll, true then false stops with false; under eAny, false then true stops with true. If
// none decides, the last result stands. An item without keys, or with no target for them, gives
// false.
bool LogicGroup::LogicItem::Evaluate(const Handle<PropertySet>& logicProps, int32_t op) {
    bool result = false;
    for (KeyInfo& own : mKeyMap) {
        const Symbol key = own.mKeyName;
        bool agentMissing = false;
        PropertySet* target = Target(logicProps, agentMissing);
        if (!target) continue;
        KeyInfo* found = target->FindKeyInfo(key, eSearchParents);
        // Ends the whole item, not just this key: a name the target and its parents do not know,
        // or one without a value, gives false under either operator.
        if (!found || !found->GetValue()) return false;
        void* left = found->GetValue();
        const void* right = own.GetValue();
        MetaClassDescription* type = found->GetType();
        // Values of different types are never compared: an operation would read the other value as its own type.
        if (!right || type != own.GetType()) {
            // The negate list is not consulted here, so a mismatch is false whether or not the key
            // is negated.
            result = false;
        } else if (int32_t comparison = ListValue<int>(mKeyComparisonList, key, 0); comparison != eEqual) {
            // The comparison is swapped before the test instead of flipping the result after it.
            // If the operation reports mbLess, a negated eLess has become eGreaterOrEqual, looks
            // at mbGreater and mbEqual, and gives false. When no flag is set, the result is false
            // with or without negation.
            if (ListValue<bool>(mKeyNegateList, key, false)) comparison = Negated(comparison);
            MetaComparisonParams params;
            params.mpOther = right;
            MetaPerformOperation(left, type, nullptr, MetaOperation_Comparison, &params);
            switch (comparison) {
                case eLess: result = params.mbLess; break;
                case eGreater: result = params.mbGreater; break;
                case eLessOrEqual: result = params.mbLess || params.mbEqual; break;
                case eGreaterOrEqual: result = params.mbGreater || params.mbEqual; break;
                default: result = false; break;
            }
        } else {
            result = ValuesEqual(left, right, type);
            if (ListValue<bool>(mKeyNegateList, key, false)) result = !result;
        }
        if (Decides(result, op)) return result;
    }
    return result;
}

// Goes on after a failure: the remaining keys are still applied and changes already made stay.
// False means that at least one key could not be applied, not that nothing happened.
bool LogicGroup::LogicItem::PerformActions(const Handle<PropertySet>& logicProps) {
    bool result = true;
    for (KeyInfo& own : mKeyMap) {
        const Symbol key = own.mKeyName;
        bool agentMissing = false;
        PropertySet* target = Target(logicProps, agentMissing);
        if (!target) {
            if (agentMissing) result = false;
            continue;
        }
        // The key must already have a value in the target or one of its parents; an action does
        // not introduce a name unknown to both.
        KeyInfo* found = target->FindKeyInfo(key, eSearchParents);
        if (!found || !found->GetValue()) {
            result = false;
            continue;
        }
        MetaClassDescription* type = own.GetType();
        const void* operand = own.GetValue();
        if (!type || !operand) continue;
        const int32_t action = ListValue<int>(mKeyActionList, key, eSet);
        // Owns the computed value. newValue points into it, so it must stay in scope until
        // SetKeyValue has run.
        PropertyValue made;
        const void* newValue = nullptr;
        if (action == eSet) {
            newValue = operand;
        } else if (action == eAdd || action == eSubtract) {
            // Sums of values of different types are not made: the operation would misread one of them.
            if (found->GetType() != type) {
                result = false;
                continue;
            }
            // A null source makes a default value of the type, which gives the operation a
            // constructed place for its result. An int key at 10 with operand 3 under eAdd ends as
            // 13 in here.
            if (!made.SetData(nullptr, type)) continue;
            MetaArithmeticParams params;
            params.mOperation = action == eAdd ? eArithmeticAdd : eArithmeticSubtract;
            params.mpOther = operand;
            params.mpResult = made.GetData();
            MetaPerformOperation(found->GetValue(), type, nullptr, MetaOperation_Arithmetic, &params);
            newValue = made.GetData();
        } else {
            continue;
        }
        // An equal value is not written again, so the target is left untouched. The type test has
        // to come first, because ValuesEqual would read a value of another type wrongly.
        if (found->GetType() == type && ValuesEqual(found->GetValue(), newValue, type)) continue;
        target->SetKeyValue(key, newValue, type, true);
    }
    return result;
}

// ---- Groups ----------------------------------------------------------------------------------------------

void LogicGroup::Reset() {
    mOperator = eAll;
    mGroupOperator = eAll;
    mType = 1;
    mItems.clear();
    mLogicGroups.Clear();
}

// Looks through the whole tree: a group whose child groups hold no items at any depth is empty
// too.
bool LogicGroup::IsEmpty() const {
    if (!mItems.empty()) return false;
    for (int32_t i = 0; i < mLogicGroups.GetSize(); ++i)
        if (!mLogicGroups[i].IsEmpty()) return false;
    return true;
}

// Entry point for the top of a tree. The logic properties must be loaded even if no item refers to
// them. Only here does an empty tree count as true; EvaluateRecursive starts from false, so an
// empty child group counts as false in its parent's walk.
bool LogicGroup::Evaluate(const Handle<PropertySet>& logicProps) {
    if (!PropertySet::LoadedSet(logicProps)) return false;
    if (IsEmpty()) return true;
    return EvaluateRecursive(logicProps);
}

bool LogicGroup::EvaluateRecursive(const Handle<PropertySet>& logicProps) {
    bool result = false;
    // Items take precedence: child groups are looked at only when there are none. mOperator joins
    // the items, and the keys inside each, while mGroupOperator joins the child groups.
    if (!mItems.empty()) {
        for (auto& [name, item] : mItems) {
            result = item.Evaluate(logicProps, mOperator);
            if (Decides(result, mOperator)) break;
        }
        return result;
    }
    for (int32_t i = 0; i < mLogicGroups.GetSize(); ++i) {
        result = mLogicGroups[i].EvaluateRecursive(logicProps);
        if (Decides(result, mGroupOperator)) break;
    }
    return result;
}

bool LogicGroup::PerformActions(const Handle<PropertySet>& logicProps) {
    bool result = true;
    if (!mItems.empty()) {
        // The &= runs the call whatever result already holds, so a failing item does not keep
        // later ones from acting; a short-circuiting && would.
        for (auto& [name, item] : mItems) result &= item.PerformActions(logicProps);
        return result;
    }
    for (int32_t i = 0; i < mLogicGroups.GetSize(); ++i) result &= mLogicGroups[i].PerformActions(logicProps);
    return result;
}

void LogicGroup::SetLogicProps(const Handle<PropertySet>& logicProps) {
    if (LogicItem* item = FindItem(GameLogic::kGameLogicName)) {
        // Old parents go first, so repeated calls do not pile up and the logic properties end as
        // the only parent. An empty handle just detaches.
        item->ClearParents();
        if (!logicProps.IsEmpty()) item->AddParent(logicProps, false, true, false, false);
        return;
    }
    // Reached only when this group has no item for the game logic; the search then goes on in the
    // child groups.
    for (int32_t i = 0; i < mLogicGroups.GetSize(); ++i) mLogicGroups[i].SetLogicProps(logicProps);
}

// Takes the same path through the tree as SetLogicProps, so it reaches the items that one
// attached.
void LogicGroup::ClearLogicProps() {
    if (LogicItem* item = FindItem(GameLogic::kGameLogicName)) {
        item->ClearParents();
        return;
    }
    for (int32_t i = 0; i < mLogicGroups.GetSize(); ++i) mLogicGroups[i].ClearLogicProps();
}

LogicGroup::LogicItem* LogicGroup::FindItem(const String& name) {
    auto it = mItems.find(name);
    return it == mItems.end() ? nullptr : &it->second;
}

// Child groups beside items are never evaluated or performed, so they are dropped. True means
// something was removed at some level, which the streaming operation reports as a conversion.
bool LogicGroup::Normalize() {
    bool removed = false;
    for (int32_t i = 0; i < mLogicGroups.GetSize(); ++i) removed |= mLogicGroups[i].Normalize();
    if (!mItems.empty() && mLogicGroups.GetSize() > 0) {
        mLogicGroups.Clear();
        removed = true;
    }
    return removed;
}

// ---- Rules -----------------------------------------------------------------------------------------------

Rule::Rule() {
    mFlags.Set(eConstructedA | eConstructedB);
    SetLogicProps(GameLogic::GetPropertySetHandle());
}

// Delegating first gives a complete rule, which the assignment then overwrites.
Rule::Rule(const Rule& other) : Rule() { *this = other; }

// Runs before the members are destroyed, so scripts are told of the address while the rule is
// still whole.
Rule::~Rule() { ScriptServices::Get().ObjectDestroyed(this); }

Rule& Rule::operator=(const Rule& other) {
    if (this == &other) return *this;
    mhLogicProps = other.mhLogicProps;
    mName = other.mName;
    mRuntimePropName = other.mRuntimePropName;
    mAgentCategory = other.mAgentCategory;
    mFlags = other.mFlags;
    mScriptRefCount = other.mScriptRefCount;
    // Copies the handle, not the set: both rules share one runtime set, and switching one off
    // switches off the other.
    mhRuntimeProps = other.mhRuntimeProps;
    mConditions = other.mConditions;
    mActions = other.mActions;
    mElse = other.mElse;
    return *this;
}

void Rule::SetLogicProps(const Handle<PropertySet>& logicProps) {
    mhLogicProps = logicProps;
    mConditions.SetLogicProps(logicProps);
    mActions.SetLogicProps(logicProps);
}

void Rule::ResetConditionsAndActions() {
    mConditions.Reset();
    mActions.Reset();
}

bool Rule::IsEmpty() const { return mActions.IsEmpty() && mConditions.IsEmpty(); }

bool Rule::IsInactive() {
    PropertySet* runtime = PropertySet::LoadedSet(mhRuntimeProps);
    bool inactive = false;
    // A rule whose runtime set is not loaded, or has no such key, counts as active.
    return runtime && runtime->GetKeyValue<bool>(InactiveKey(), inactive, PropertySet::eWithParents) && inactive;
}

bool Rule::TestConditions() {
    if (IsInactive()) return false;
    return mConditions.Evaluate(mhLogicProps);
}

bool Rule::Perform(LogicGroup& group) {
    // An inactive rule reports success without touching a property.
    if (IsInactive()) return true;
    const bool result = group.PerformActions(mhLogicProps);
    // Only a full success switches the rule off. If one key failed, the rule stays active and can
    // fire again, repeating the actions that did work.
    if (result && mFlags.Test(eDeactivateAfterFiring)) SetInactive();
    return result;
}

bool Rule::PerformActions() { return Perform(mActions); }

bool Rule::PerformElse() { return Perform(mElse); }

void Rule::SetInactive() {
    // Without a loaded runtime set nothing is recorded and the rule remains active.
    if (PropertySet* runtime = PropertySet::LoadedSet(mhRuntimeProps)) runtime->SetKeyValue<bool>(InactiveKey(), true, true);
}

// For an inactive rule TestConditions gives false and control goes to PerformElse, which returns
// before acting, so neither branch changes a property.
void Rule::Execute() {
    if (TestConditions())
        PerformActions();
    else
        PerformElse();
}

int32_t Rule::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                          void* userData) {
    auto* rule = static_cast<Rule*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    // No parent link of the logic properties is ever written.
    rule->mConditions.ClearLogicProps();
    rule->mActions.ClearLogicProps();
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != 1) {
        // The links were cleared above, so the failure path has to attach them again too;
        // otherwise the items would lose the logic properties for good.
        rule->SetLogicProps(GameLogic::GetPropertySetHandle());
        return result;
    }
    // Runs after the members are streamed, so groups just read are covered. The second call is a
    // separate statement because both trees must be normalized, whatever the first returned.
    bool removed = rule->mConditions.Normalize();
    removed |= rule->mActions.Normalize();
    if (removed && stream) stream->mRuntimeFlags |= MetaStreamFlag_MemberConverted;
    if (stream && stream->mMode == eMetaStream_Read) {
        // The set is found by the name just read, so this has to follow the member streaming.
        rule->mhRuntimeProps = GetOrCreateCachePropertySet(Symbol(rule->mRuntimePropName));
        if (PropertySet* runtime = PropertySet::LoadedSet(rule->mhRuntimeProps)) {
            // The key is made only when absent: a rule already switched off in the cached set
            // stays off when it is read again.
            if (!runtime->ExistKey(InactiveKey(), false)) {
                runtime->CreateKey(InactiveKey(), TypeDescriptionOf<bool>());
                runtime->SetKeyValue<bool>(InactiveKey(), false, true);
            }
        }
    }
    rule->SetLogicProps(GameLogic::GetPropertySetHandle());
    return 1;
}

int32_t Rule::MetaOperation_ScriptRefAdd(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    // Only counts: neither this nor the release frees the rule, not even at zero.
    ++static_cast<Rule*>(object)->mScriptRefCount;
    return 1;
}

int32_t Rule::MetaOperation_ScriptRefRelease(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    --static_cast<Rule*>(object)->mScriptRefCount;
    return 1;
}

// ---- Descriptions ----------------------------------------------------------------------------------------

void MetaTypeSetUp<LogicGroup::LogicItem>::Describe(MetaTypeBuilder<LogicGroup::LogicItem>& b) {
    b.Base<PropertySet>();
    b.Member("mName", &LogicGroup::LogicItem::mName);
    b.Member("mKeyNegateList", &LogicGroup::LogicItem::mKeyNegateList);
    b.Member("mKeyComparisonList", &LogicGroup::LogicItem::mKeyComparisonList);
    b.Member("mKeyActionList", &LogicGroup::LogicItem::mKeyActionList);
}

void MetaTypeSetUp<LogicGroup>::Describe(MetaTypeBuilder<LogicGroup>& b) {
    b.Member("mOperator", &LogicGroup::mOperator);
    b.Member("mItems", &LogicGroup::mItems);
    b.Member("mLogicGroups", &LogicGroup::mLogicGroups);
    b.Member("mGroupOperator", &LogicGroup::mGroupOperator);
    b.Member("mType", &LogicGroup::mType);
    b.Member("mName", &LogicGroup::mName);
}

void MetaTypeSetUp<Rule>::Describe(MetaTypeBuilder<Rule>& b) {
    // 0x800: every push of a rule to Lua gets a fresh script object, so a script never keeps a stale one.
    b.AddFlags(0x804);
    // The logic and runtime handles and the script count are not described as members. The
    // streaming operation sets the handles again: the logic one each time, the runtime one on
    // reading.
    b.Member("mName", &Rule::mName);
    b.Member("mRuntimePropName", &Rule::mRuntimePropName);
    b.Member("mFlags", &Rule::mFlags);
    b.Member("mConditions", &Rule::mConditions);
    b.Member("mActions", &Rule::mActions);
    b.Member("mElse", &Rule::mElse);
    b.Member("mAgentCategory", &Rule::mAgentCategory);
    // This operation wraps the default member streaming, which it calls itself between detaching
    // and attaching the logic properties.
    b.Operation(MetaOperation_StreamMembers, &Rule::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &MetaDefaultStreamFinish);
    b.Operation(MetaOperation_ScriptRefAdd, &Rule::MetaOperation_ScriptRefAdd);
    b.Operation(MetaOperation_ScriptRefRelease, &Rule::MetaOperation_ScriptRefRelease);
}
