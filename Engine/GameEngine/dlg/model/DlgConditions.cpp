/*
 * Implements the conditions of dialog objects: sets that own conditions of differing concrete
 * kinds, and visibility records that may own a rule. Both hold their contents through pointers
 * that the member descriptions do not cover, so they supply their own stream operations,
 * registered in the Describe functions at the end. A set writes a count and then each condition
 * with its type; a visibility record handles its described members first and then the rule, if its
 * flag says there is one. An empty rule counts as absent when written or checksummed.
 */
#include "GameEngine/dlg/model/DlgConditions.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/model/DlgPolymorphic.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/props/Rule.h"

#include <algorithm>
#include <optional>

namespace {

// A rule of a dialog object: empty, bound to the game-logic set, marked as the dialog system's own.
Rule* NewDialogRule() {
    // May return null when the heap refuses, and GetRule passes that null on to its caller.
    Rule* rule = EngineNew<Rule>();
    if (!rule) return nullptr;
    rule->mFlags.Clear(0x2);
    rule->mFlags.Set(0x4);
    return rule;
}

} // namespace

// ---- Conditions ---------------------------------------------------------------------------------------------

MetaClassDescription* DlgConditionRule::GetMetaClassDescription() const { return TypeDescriptionOf<DlgConditionRule>(); }
// The set code holds conditions as DlgCondition pointers and asks each for its type, so each
// concrete kind must answer with its own description. Otherwise cloning and streaming would treat
// it as another type.
MetaClassDescription* DlgConditionTime::GetMetaClassDescription() const { return TypeDescriptionOf<DlgConditionTime>(); }
MetaClassDescription* DlgConditionInput::GetMetaClassDescription() const {
    return TypeDescriptionOf<DlgConditionInput>();
}

// ---- Condition sets -----------------------------------------------------------------------------------------

DlgConditionSet::DlgConditionSet(const DlgConditionSet& other) { *this = other; }

// Makes a deep copy: each condition is cloned through its concrete type, so the two sets share
// nothing they would both delete. The set's previous conditions are deleted first.
DlgConditionSet& DlgConditionSet::operator=(const DlgConditionSet& other) {
    if (&other == this) return *this;
    Clear();
    MetaClassDescription* base = TypeDescriptionOf<DlgCondition>();
    // If the storage cannot be had, the set stays empty, since the old conditions are already
    // gone.
    if (!mConditions.Reserve(other.mConditions.GetSize())) return *this;
    for (const Ptr<DlgCondition>& condition : other.mConditions) {
        auto* copy = static_cast<DlgCondition*>(
            DlgCloneObject(condition->GetObjectPointer(), condition->GetMetaClassDescription(), base));
        // A condition that could not be cloned is skipped, so the copy can be shorter than the
        // source, but it holds no null entries. The loops in this file that call through the
        // entries rely on that.
        if (copy) mConditions.Push(Ptr<DlgCondition>(copy));
    }
    return *this;
}

MetaClassDescription* DlgConditionSet::GetMetaClassDescription() const { return TypeDescriptionOf<DlgConditionSet>(); }

// Takes ownership of the condition, which must come from the engine heap because Clear releases it
// with EngineDelete. Null is refused.
bool DlgConditionSet::AddCondition(DlgCondition* condition) {
    if (!condition) return false;
    // Grows only when full, by the larger of the size and 10: 0 to 10, 10 to 20, 20 to 40.
    if (mConditions.GetSize() == mConditions.GetCapacity() &&
        !mConditions.Reserve(mConditions.GetCapacity() + std::max(mConditions.GetSize(), 10))) {
        // The caller has already given the condition away, so it is deleted here and must not be
        // used after a false result.
        EngineDelete(condition);
        return false;
    }
    return mConditions.Push(Ptr<DlgCondition>(condition));
}

void DlgConditionSet::Clear() {
    // The array holds plain pointers to owned objects, so they are deleted before the entries are
    // dropped.
    for (Ptr<DlgCondition>& condition : mConditions) EngineDelete(condition.Get());
    mConditions.Clear();
}

// Writes or reads the whole set. The layout is a 32-bit count followed by that many conditions,
// each stored with what is needed to make its concrete type again.
int32_t DlgConditionSet::MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                     void* userData) {
    auto* set = static_cast<DlgConditionSet*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool writing = stream.mMode == eMetaStream_Write;
    int32_t count = writing ? set->mConditions.GetSize() : 0;
    if (!stream.Value32(&count)) return eMetaOp_Fail;
    if (writing) {
        for (Ptr<DlgCondition>& condition : set->mConditions) DlgWritePolymorphicObject(stream, condition.Get());
        return eMetaOp_Succeed;
    }
    // The old conditions go only after the count has been read, so a failure on the count leaves
    // the set as it was. Any later failure leaves it empty or partly filled.
    set->Clear();
    MetaClassDescription* base = TypeDescriptionOf<DlgCondition>();
    // The count comes from the stream, so it is checked against the least space that many
    // conditions could take before memory is reserved for it.
    if (!DlgStoredCountFits(stream, count, kDlgPolymorphicMinBytes, TypeDescriptionOf<DlgConditionSet>()))
        return eMetaOp_Fail;
    if (!set->mConditions.Reserve(count)) return 3;
    for (int32_t i = 0; i < count; ++i) {
        void* condition = nullptr;
        const int32_t result = DlgReadPolymorphicObject(stream, base, &condition);
        // Conditions read before the failure stay in the set, which owns them and deletes them on
        // the next Clear.
        if (result != eMetaOp_Succeed) return eMetaOp_Fail;
        set->mConditions.Push(Ptr<DlgCondition>(static_cast<DlgCondition*>(condition)));
    }
    return eMetaOp_Succeed;
}

// Runs the finishing step on each condition through its concrete type. One failure does not stop
// the loop: the others are still finished, and the answer is a failure at the end.
int32_t DlgConditionSet::MetaOperation_StreamFinish(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                    void* userData) {
    int32_t answer = eMetaOp_Succeed;
    for (Ptr<DlgCondition>& condition : static_cast<DlgConditionSet*>(object)->mConditions) {
        MetaClassDescription* type = condition->GetMetaClassDescription();
        // Uses the operation the type registered for itself, or the default one when it has none.
        const int32_t result = DlgOperationOrDefault(type, MetaOpId::MetaOperation_StreamFinish, &MetaDefaultStreamFinish)(
            condition->GetObjectPointer(), type, nullptr, userData);
        if (result != eMetaOp_Succeed) answer = eMetaOp_Fail;
    }
    return answer;
}

// Passes the clearing of ids on to the conditions, which the default member walk cannot reach
// because the set describes no members. Failures are gathered as in the finishing step.
int32_t DlgConditionSet::MetaOperation_ClearDlgObjIDs(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                      void* userData) {
    int32_t answer = eMetaOp_Succeed;
    for (Ptr<DlgCondition>& condition : static_cast<DlgConditionSet*>(object)->mConditions) {
        MetaClassDescription* type = condition->GetMetaClassDescription();
        const int32_t result = DlgOperationOrDefault(type, MetaOpId::MetaOperation_ClearDlgObjIDs, &MetaDefaultClearDlgObjIDs)(
            condition->GetObjectPointer(), type, nullptr, userData);
        if (result != eMetaOp_Succeed) answer = eMetaOp_Fail;
    }
    return answer;
}

// ---- Visibility ---------------------------------------------------------------------------------------------

DlgVisibilityConditions::DlgVisibilityConditions(const DlgVisibilityConditions& other) : WeakPointerID(other) {
    *this = other;
}

DlgVisibilityConditions& DlgVisibilityConditions::operator=(const DlgVisibilityConditions& other) {
    if (&other == this) return *this;
    // The old rule is released before the pointer is replaced; the self-assignment test above
    // keeps this from deleting the rule about to be copied.
    EngineDelete(mpRule);
    mpRule = other.mpRule ? EngineNew<Rule>(*other.mpRule) : nullptr;
    mFlags = other.mFlags;
    // The copied flags may claim a rule that is not here, either because the source had the flag
    // without a rule or because the allocation failed. Clearing the bit keeps flag and pointer in
    // step.
    if (!mpRule) mFlags.Clear(eHasRule);
    mDownstreamVisCond = other.mDownstreamVisCond;
    mbDiesOff = other.mbDiesOff;
    mScriptVisCond = other.mScriptVisCond;
    return *this;
}

DlgVisibilityConditions::~DlgVisibilityConditions() {
    EngineDelete(mpRule);
    mpRule = nullptr;
    mFlags.Clear(eHasRule);
}

// The flag decides first. With the flag set and a missing or empty rule, the answer is true when
// requireNonEmpty is false and false when it is true.
bool DlgVisibilityConditions::HasRule(bool requireNonEmpty) const {
    if (!mFlags.Test(eHasRule)) return false;
    return !requireNonEmpty || (mpRule && !mpRule->IsEmpty());
}

// Makes the rule on first request, so merely asking changes the record: it sets the flag and may
// leave an empty rule. Code that only wants to know whether there is a rule should call HasRule.
// Null comes back only when the rule could not be allocated.
Rule* DlgVisibilityConditions::GetRule() {
    if (!mpRule) mpRule = NewDialogRule();
    if (mpRule) mFlags.Set(eHasRule);
    return mpRule;
}

namespace {

// While a visibility record is written or checksummed, an empty (or missing) rule is not there.
class HiddenEmptyRule {
public:
    // Saves the flags on entry, then takes the rule out of the record if it has nothing to say. A
    // rule with content is left in place and the destructor then does nothing.
    explicit HiddenEmptyRule(DlgVisibilityConditions& conditions) : mConditions(conditions), mFlags(conditions.mFlags) {
        if (conditions.mFlags.Test(DlgVisibilityConditions::eHasRule) &&
            (!conditions.mpRule || conditions.mpRule->IsEmpty())) {
            // The saved pointer may itself be null, when the flag is set without a rule. That is
            // why mbHidden, not the pointer, records whether there is something to restore.
            mpRule = conditions.mpRule;
            mbHidden = true;
            conditions.mpRule = nullptr;
            conditions.mFlags.Clear(DlgVisibilityConditions::eHasRule);
        }
    }
    // Puts back both pointer and flags when the scope ends, so early returns restore them too. The
    // flags are restored as a whole, so a change made to them in the meantime would be lost.
    ~HiddenEmptyRule() {
        if (!mbHidden) return;
        mConditions.mpRule = mpRule;
        mConditions.mFlags = mFlags;
    }
    // A copy would restore the same record twice, the second time perhaps over newer values.
    HiddenEmptyRule(const HiddenEmptyRule&) = delete;
    HiddenEmptyRule& operator=(const HiddenEmptyRule&) = delete;

private:
    DlgVisibilityConditions& mConditions;
    Flags mFlags;
    Rule* mpRule = nullptr;
    bool mbHidden = false;
};

int32_t RuleOperation(Rule* rule, int32_t id, MetaOperationFn fallback, void* userData) {
    MetaClassDescription* type = TypeDescriptionOf<Rule>();
    return DlgOperationOrDefault(type, id, fallback)(rule, type, nullptr, userData);
}

} // namespace

// Streams the described members and then the rule. The flag is tested only after the members,
// because on reading it is they that bring in the value which tells whether a rule follows.
int32_t DlgVisibilityConditions::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                             MetaMemberEntry* member, void* userData) {
    auto* conditions = static_cast<DlgVisibilityConditions*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    // Hiding is needed only for writing, so the guard is created on demand. It is declared at
    // function level to last until the return, after both the members and the rule have been
    // handled.
    std::optional<HiddenEmptyRule> hidden;
    if (stream.mMode == eMetaStream_Write) hidden.emplace(*conditions);
    const int32_t members = MetaDefaultStreamMembers(object, type, member, userData);
    if (members != eMetaOp_Succeed) return members;
    if (conditions->mFlags.Test(eHasRule)) {
        // On reading, this makes the rule to be filled if the record has none yet. On writing, the
        // guard has already cleared the flag for a missing or empty rule, so the existing one
        // comes back.
        Rule* rule = conditions->GetRule();
        if (!rule) return 3;
        // A failure in the rule fails the operation only when the stream is not being written.
        if (RuleOperation(rule, MetaOpId::MetaOperation_StreamMembers, &MetaDefaultStreamMembers, userData) != eMetaOp_Succeed &&
            stream.mMode != eMetaStream_Write)
            return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t DlgVisibilityConditions::MetaOperation_StreamFinish(void* object, MetaClassDescription* type,
                                                            MetaMemberEntry* member, void* userData) {
    auto* conditions = static_cast<DlgVisibilityConditions*>(object);
    const MetaStream& stream = *static_cast<MetaStream*>(userData);
    const int32_t members = MetaDefaultStreamFinish(object, type, member, userData);
    int32_t rule = eMetaOp_Succeed;
    // No guard is used here, so the test for an empty rule is made directly: on writing, such a
    // rule was not streamed and is not finished either. On reading, even an empty rule is
    // finished.
    if (conditions->mFlags.Test(eHasRule) && conditions->mpRule &&
        (stream.mMode != eMetaStream_Write || !conditions->mpRule->IsEmpty()))
        rule = RuleOperation(conditions->mpRule, MetaOpId::MetaOperation_StreamFinish, &MetaDefaultStreamFinish, userData);
    return members == eMetaOp_Succeed && rule == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Hides an empty rule for the length of the checksum, so a record whose rule was created by
// GetRule but left empty gives the same result as one without a rule, other things being equal.
int32_t DlgVisibilityConditions::MetaOperation_StateChecksum(void* object, MetaClassDescription* type,
                                                             MetaMemberEntry* member, void* userData) {
    auto* conditions = static_cast<DlgVisibilityConditions*>(object);
    HiddenEmptyRule hidden(*conditions);
    const int32_t members = MetaDefaultStateChecksum(object, type, member, userData);
    // The rule adds to the checksum through userData; its own result is not looked at, and the
    // answer is that of the members.
    if (conditions->mFlags.Test(eHasRule) && conditions->mpRule)
        RuleOperation(conditions->mpRule, MetaOpId::MetaOperation_StateChecksum, &MetaDefaultStateChecksum, userData);
    return members;
}

// ---- Descriptions -------------------------------------------------------------------------------------------

namespace {

// A bare condition means nothing: only its kinds are made, so New answers null and Construct and
// CopyConstruct do nothing.
void* NoCondition() { return nullptr; }
void NoConditionConstruct(void*) {}
void NoConditionCopy(void*, const void*) {}

// Replaces only the three entries that would create or copy a bare DlgCondition. Deleting,
// destroying and casting keep the virtual versions, since they are used on real conditions through
// the base type.
constexpr MetaLifetimeTable kDlgConditionLifetime{
    &NoCondition,
    MetaLifetimeVirtual<DlgCondition>::kTable.mDelete,
    &NoConditionConstruct,
    &NoConditionCopy,
    MetaLifetimeVirtual<DlgCondition>::kTable.mDestroy,
    MetaLifetimeVirtual<DlgCondition>::kTable.mCastToConcrete,
};

} // namespace

void MetaTypeSetUp<DlgCondition>::Describe(MetaTypeBuilder<DlgCondition>& b) {
    b.AddFlags(8);
    b.Lifetime(&kDlgConditionLifetime);
    b.Base<DlgObjIDOwner>(0x20);
}

void MetaTypeSetUp<DlgConditionRule>::Describe(MetaTypeBuilder<DlgConditionRule>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgConditionRule>::kTable);
    b.Base<DlgCondition>();
    b.Member("mRule", &DlgConditionRule::mRule);
}

void MetaTypeSetUp<DlgConditionTime>::Describe(MetaTypeBuilder<DlgConditionTime>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgConditionTime>::kTable);
    b.Base<DlgCondition>();
    // The duration class is described as an enum value, with a name for each of its two choices.
    b.Member("mDurationClass", &DlgConditionTime::mDurationClass, MetaMemberFlag_EnumValue)
        .EnumValue("eTimed", DlgConditionTime::eTimed)
        .EnumValue("eIndefinitely", DlgConditionTime::eIndefinitely);
    b.Member("mSeconds", &DlgConditionTime::mSeconds);
}

void MetaTypeSetUp<DlgConditionInput>::Describe(MetaTypeBuilder<DlgConditionInput>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgConditionInput>::kTable);
    b.Base<DlgCondition>();
}

// The condition array is not described as a member, because its entries differ in type. These
// three operations do the work instead, and a new operation that must reach the conditions needs
// an override here as well.
void MetaTypeSetUp<DlgConditionSet>::Describe(MetaTypeBuilder<DlgConditionSet>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgConditionSet>::kTable);
    b.Operation(MetaOperation_StreamMembers, &DlgConditionSet::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &DlgConditionSet::MetaOperation_StreamFinish);
    b.Operation(MetaOperation_ClearDlgObjIDs, &DlgConditionSet::MetaOperation_ClearDlgObjIDs);
}

void MetaTypeSetUp<DlgDownstreamVisibilityConditions>::Describe(MetaTypeBuilder<DlgDownstreamVisibilityConditions>& b) {
    b.Member("mNodeTypeFlags", &DlgDownstreamVisibilityConditions::mNodeTypeFlags);
    b.Member("mMaxNumNodeEvals", &DlgDownstreamVisibilityConditions::mMaxNumNodeEvals);
}

// The rule pointer is left out of the members; the stream and checksum overrides carry it, guided
// by mFlags.
void MetaTypeSetUp<DlgVisibilityConditions>::Describe(MetaTypeBuilder<DlgVisibilityConditions>& b) {
    b.Member("mbDiesOff", &DlgVisibilityConditions::mbDiesOff);
    b.Member("mFlags", &DlgVisibilityConditions::mFlags, 0x20);
    b.Member("mDownstreamVisCond", &DlgVisibilityConditions::mDownstreamVisCond);
    b.Member("mScriptVisCond", &DlgVisibilityConditions::mScriptVisCond);
    b.Operation(MetaOperation_StreamMembers, &DlgVisibilityConditions::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &DlgVisibilityConditions::MetaOperation_StreamFinish);
    b.Operation(MetaOperation_StateChecksum, &DlgVisibilityConditions::MetaOperation_StateChecksum);
    // This operation has nothing to do for a visibility record, so it is bound to a function that
    // just reports success.
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}

void MetaTypeSetUp<DlgVisibilityConditionsOwner>::Describe(MetaTypeBuilder<DlgVisibilityConditionsOwner>& b) {
    b.AddFlags(8);
    b.Member("mVisCond", &DlgVisibilityConditionsOwner::mVisCond);
}
