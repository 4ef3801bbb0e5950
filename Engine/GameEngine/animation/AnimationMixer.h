#pragma once

#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/animation/AnimationMixerBase.h"
#include "GameEngine/animation/AnimationMixerRules.h"
#include "GameEngine/animation/SingleValue.h"
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <typeinfo>

// The user data of operation 7 (MetaOperation_NewAnimationMixer).
struct NewAnimationMixerParams {
    int32_t mSuppress = 0;                 // not 0: no mixer is made
    AnimationMixerBase* mpMixer = nullptr; // written: the new mixer, or null
};

// What callers run when a value type has no operation 7 or 48: answers 0 and writes nothing, so the
// request's result stays null and the type gets no mixer or computed value.
int32_t MixerOpDefault(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

// A new mixer for values of the described type through its operation 7 (MixerOpDefault when it has none);
// null when the type mixes nothing or no mixer could be had.
AnimationMixerBase* NewAnimationMixer(MetaClassDescription* valueType);

// The mixing walk shared by every value type: the active entries are visited in priority order and
// evaluated, each with its own controller at that controller's time and weighed by its attachment weight
// times the controller's own contribution (0 while the controller is inactive in its tree) times c.
// Entries of one priority form a group, blended by the type's rule; groups are then layered from the
// lowest priority reached upwards, each by its weight over the largest group weight M.
//
// The walk is plain while the group priority lies below mMinAdditivePriority, additive at and above it.
// In additive mode every entry's additive part is added through R, the share of lower-priority additive
// parts that still shows through the groups above; each group leaves R × (the smallest mix factor of its
// entries), a factor 1 + w × (result mix × controller mix − 1). A full group (weight above 0.99999) ends a
// plain walk at once, an additive one only once R is below 1e-5: lower entries are then not evaluated.
//
// Writes mContribution = M, mAdditiveMix = m × R and the additive part; with no active entry only
// mContribution (0). The record's value is left alone when no group has weight. Results of entries and
// groups live in the thread's scratch stack (the heap past it); when neither can serve, nothing is mixed.
template <class T, class Rules = MixRules<T>>
void MixActiveValues(AnimationMixerBase& mixer, ComputedValue<T>& out, float c);

// The mixer of one value type T. It adds no data to AnimationMixerBase, so every mixer is an element of the
// one "AnimationMixerBase" pool.
template <class T>
class AnimationMixer : public AnimationMixerBase {
public:
    using ValueType = T;

    // Provided, not defaulted: `new AnimationMixer()` would otherwise clear the whole object before the
    // members' own initialisers ran, which cost mixer creation a slow block clear.
    AnimationMixer() {}
    AnimationMixer(const AnimationMixer& other) : AnimationMixerBase(other) {}

    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<T>(); }
    // As the base's; an entry of a plain constant is marked, so that the walk reads the constant in place.
    // The type records are compared by address: type_info's == falls back on comparing the mangled names
    // whenever the types differ, which cost every chore start a string compare per track. The mark only
    // spares the walk a call, so a constant whose record lies elsewhere merely takes the general road.
    void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                  const Handle<TransitionMap>& transitionMap, const float* weights, int32_t) override {
        if (AnimationMixerValueInfo* entry = AddValueInfo(controller, value, transitionMap, weights))
            entry->mbConstantValue = &typeid(*value) == &typeid(SingleValue<T>);
    }
    // Controller and time are not read: every entry plays at its own controller's time.
    void ComputeValue(void* result, PlaybackController*, float, const float* contribution) override {
        if (mFlags & eValueNeedsSort) SortValues();
        MixActiveValues<T>(*this, *static_cast<ComputedValue<T>*>(result), ReadContribution(contribution));
    }
    MetaClassDescription* GetTypeDescription() const override { return TypeDescriptionOf<AnimationMixer>(); }

    // Operation 7 of T's description: a new mixer from the pool (null when it has none, or when the
    // request suppresses it). Answers 1; 0 only without parameters.
    static int32_t MetaOperation_NewAnimationMixer(void*, MetaClassDescription*, MetaMemberEntry*, void* userData);
};

// ---- The walk -----------------------------------------------------------------------------------------------

namespace AnimationMixerDetail {

// The entry and group results of one walk, in the thread's scratch stack (the heap past it): built as they
// are first used, ended together.
template <class Record>
class ScratchRecords {
public:
    explicit ScratchRecords(int32_t count) : mCount(count) {
        const uint32_t size = uint32_t(sizeof(Record)) * 2u * uint32_t(count);
        // The common case inline: the calling thread's stack has room.
        ScratchStack& stack = ScratchStack::Own();
        const uint32_t mark = stack.mUsed;
        if (void* records = stack.AllocHere(size, uint32_t(alignof(Record)))) {
            mpRecords = static_cast<Record*>(records);
            mpStack = &stack;
            mMark = mark;
            return;
        }
        mpRecords = static_cast<Record*>(mFallback.Allocate(size, uint32_t(alignof(Record))));
    }
    ~ScratchRecords() {
        if constexpr (!std::is_trivially_destructible_v<Record>) {
            for (int32_t i = 0; i < mEntriesBuilt; ++i) Entries()[i].~Record();
            for (int32_t i = 0; i < mGroupsBuilt; ++i) Groups()[i].~Record();
        }
        if (mpStack) mpStack->mUsed = mMark;
    }
    ScratchRecords(const ScratchRecords&) = delete;
    ScratchRecords& operator=(const ScratchRecords&) = delete;

    bool Ok() const { return mpRecords != nullptr; }
    Record* Entries() const { return mpRecords; }
    Record* Groups() const { return mpRecords + mCount; }

    // An entry result at `record` for a plain walk's write of the value and the weights, which is all that
    // such a walk reads of it: records that need no destructor are not built first.
    Record& ForPlainWrite(Record* record) {
        if constexpr (std::is_trivially_destructible_v<Record> && std::is_trivially_copy_assignable_v<Record>)
            return *record;
        else
            return Fresh(record);
    }
    // A fresh record at `record`, an entry result or the next group result. Records that need no destructor
    // are built over whatever was there, so the walk keeps its own count of groups.
    Record& Fresh(Record* record) {
        if constexpr (std::is_trivially_destructible_v<Record>) {
            return *::new (record) Record();
        } else {
            const bool group = record >= Groups();
            int32_t& built = group ? mGroupsBuilt : mEntriesBuilt;
            const int32_t i = int32_t(record - (group ? Groups() : Entries()));
            if (i < built) {
                *record = Record();
            } else {
                ::new (record) Record();
                built = i + 1;
            }
            return *record;
        }
    }

private:
    Record* mpRecords = nullptr;
    ScratchStack* mpStack = nullptr; // the stack the records came from, rewound to mMark at the end
    uint32_t mMark = 0;
    TempBuffer mFallback;            // otherwise: the heap
    int32_t mCount;
    int32_t mEntriesBuilt = 0;
    int32_t mGroupsBuilt = 0;
};

// The running values of one walk. They stay in registers between the values' calls; a call takes a copy in
// memory (CallEntry), read back field by field (a wide reload of fields just stored one by one waits for the
// stores to retire).
template <class T, class Rules>
struct WalkState {
    using Record = ComputedValue<T>;
    Record* mpCounted; // past the group's last counted entry result
    float mSum;        // S
    float mGroupMix;   // m
    float mPassThrough; // R
    T mAdditive;       // A
    bool mbAdditiveMode;

    // An evaluated entry's result joins its group in a plain walk.
    [[gnu::always_inline]] void TakePlain(const Record& result) {
        if (Rules::Counts(result, false)) [[likely]] {
            mSum += Rules::GroupSum(result);
            ++mpCounted;
        }
    }
    // An evaluated entry's result joins its group.
    [[gnu::always_inline]] void Take(const Record& result, float weight, const PlaybackController* controller) {
        if (Rules::Counts(result, mbAdditiveMode)) [[likely]] {
            mSum += Rules::GroupSum(result);
            ++mpCounted;
        }
        if (mbAdditiveMode) [[unlikely]] {
            const float factor = 1.0f + weight * (result.mAdditiveMix * controller->mAdditiveMix - 1.0f);
            if (factor <= mGroupMix) mGroupMix = factor;
            if (mPassThrough > kMixCountingWeight) Rules::Accumulate(mAdditive, result, mPassThrough);
        }
    }
};

// An entry's weight: its attachment weight times its controller's contribution while the controller is
// active in its tree (0 otherwise) times the walk's c.
[[gnu::always_inline]] inline float EntryWeight(const AnimationMixerValueInfo* entry, const PlaybackController* controller,
                                                float c) {
    const float own = controller->IsActiveInTree() ? controller->mContribution : 0.0f;
    return *entry->mpWeights * own * c;
}

// Evaluates an entry through its value's call into a fresh record at the state's next result, and takes
// the result. The callee reads its own copy of the weight; the walk takes the weight back from it (the
// answer). The state is the walk's copy in memory: no vector register survives the call, and were the
// walk's own running values live across it, they would live on the stack for the whole walk, their
// reloads and stores on every entry's path.
template <class T, class Rules>
[[gnu::noinline]] void CallEntry(WalkState<T, Rules>& state, ScratchRecords<ComputedValue<T>>& scratch,
                                 AnimationMixerValueInfo* entry, PlaybackController* controller, float weight) {
    ComputedValue<T>& record = scratch.Fresh(state.mpCounted);
    const float callWeight = weight;
    entry->mpValue->ComputeValue(&record, controller, controller->mCurrentTime, &callWeight);
    state.Take(record, callWeight, controller);
}

// The walk over a lone plain entry that is no constant (one playing animation per target, the common case):
// the same steps as the general walk, with its two records on the stack and no running state to carry.
template <class T, class Rules>
[[gnu::noinline]] void MixLoneEntry(AnimationMixerValueInfo* entry, PlaybackController* controller,
                                    ComputedValue<T>& out, float c) {
    using Record = ComputedValue<T>;
    Record result{};
    const float callWeight = EntryWeight(entry, controller, c);
    entry->mpValue->ComputeValue(&result, controller, controller->mCurrentTime, &callWeight);
    typename Rules::Weights largest; // M
    float sum = 0.0f;                // S
    int32_t counted = 0;
    if (Rules::Counts(result, false)) {
        sum += Rules::GroupSum(result);
        counted = 1;
    }
    if (counted >= 1 && sum > 0.0f) {
        Record group{};
        Rules::CloseGroup(group, &result, counted, sum);
        largest.Take(group);
        if (largest.Any()) Rules::Layer(out, &group, 1, largest);
    }
    largest.Write(out);
    out.mAdditiveMix = 1.0f;
    Rules::WriteAdditive(out, Rules::AdditiveStart());
}

// The plain walk over plain constants for rules whose value is the highest closed group's last counted
// entry's (handles): the walk only tracks that entry's constant and the weights, with no records to build,
// move or end. Answers false, having written nothing, at the first entry it reaches that needs the general
// walk (one that computes its value, or an additive constant); constants compute nothing, so that walk
// may start over.
template <class T, class Rules>
[[gnu::noinline]] bool MixTopGroupConstants(AnimationMixerValueInfo* entry, ComputedValue<T>& out, float c) {
    using ValueList = AnimationMixerBase::ValueList;
    ComputedValue<T> weights; // an entry's or group's weight, for the rules' tests
    typename Rules::Weights largest; // M
    const T* chosen = nullptr;       // the highest closed group's value
    const T* groupValue = nullptr;   // the open group's last counted constant
    float groupLargest = 0.0f;
    PlaybackController* controller = entry->mpController.Get();
    int32_t priority = controller->mPriority;
    for (;;) {
        if (!entry->mbConstantValue) return false;
        const auto* constant = static_cast<const SingleValue<T>*>(entry->mpValue);
        if (constant->mFlags & AnimationValueInterfaceBase::eValueAdditive) return false;
        weights.mContribution = EntryWeight(entry, controller, c);
        if (Rules::Counts(weights, false)) {
            groupValue = &constant->mValue;
            if (weights.mContribution > groupLargest) groupLargest = weights.mContribution;
        }
        entry = AnimationMixerBase::AttachedFrom(ValueList::Next(entry));
        if (entry) controller = entry->mpController.Get();
        if (entry && controller->mPriority == priority) continue;
        // The group closes when it counted an entry.
        if (groupValue) {
            if (!chosen) chosen = groupValue;
            weights.mContribution = groupLargest;
            largest.Take(weights);
            if (Rules::Stops(largest, weights, false, 1.0f)) break;
        }
        if (!entry) break;
        priority = controller->mPriority;
        groupValue = nullptr;
        groupLargest = 0.0f;
    }
    if (chosen) out.mValue = *chosen; // its group counted a weight, so M is above 0
    largest.Write(out);
    out.mAdditiveMix = 1.0f;
    Rules::WriteAdditive(out, Rules::AdditiveStart());
    return true;
}

template <class Rules>
concept TopGroupGives = requires { requires Rules::kTopGroupGives; };

} // namespace AnimationMixerDetail

template <class T, class Rules>
void MixActiveValues(AnimationMixerBase& mixer, ComputedValue<T>& out, float c) {
    using Record = ComputedValue<T>;
    using ValueList = AnimationMixerBase::ValueList;

    // Values may detach entries while they are evaluated: the walk keeps every entry in place until it ends.
    AnimationMixerBase::Walk walk(mixer);
    AnimationMixerValueInfo* entry = AnimationMixerBase::AttachedFrom(mixer.mActiveValues.GetHead());
    if (!entry) {
        Rules::WriteNothing(out);
        return;
    }
    // Nothing joins the active list during the walk: an entry with no attached one after it stays alone.
    if (!AnimationMixerBase::AttachedFrom(ValueList::Next(entry)) &&
        !(mixer.mFlags & AnimationValueInterfaceBase::eMixerSkipPaused)) [[likely]] {
        PlaybackController* lone = entry->mpController.Get();
        if (lone->mPriority < mixer.mMinAdditivePriority) {
            AnimationMixerDetail::MixLoneEntry<T, Rules>(entry, lone, out, c);
            return;
        }
    }
    if constexpr (AnimationMixerDetail::TopGroupGives<Rules>) {
        if (!(mixer.mFlags & AnimationValueInterfaceBase::eMixerSkipPaused) &&
            entry->mpController.Get()->mPriority < mixer.mMinAdditivePriority &&
            AnimationMixerDetail::MixTopGroupConstants<T, Rules>(entry, out, c))
            return;
    }
    // Nothing joins the active list during the walk, so it visits at most this many entries.
    AnimationMixerDetail::ScratchRecords<Record> scratch(mixer.mActiveValues.GetCount());
    if (!scratch.Ok()) {
        Rules::WriteNothing(out);
        return;
    }

    typename Rules::Weights largest; // M
    const int32_t stopPriority = mixer.mMinAdditivePriority;
    const bool skipPaused = (mixer.mFlags & AnimationValueInterfaceBase::eMixerSkipPaused) != 0;
    PlaybackController* controller = entry->mpController.Get();
    int32_t priority = controller->mPriority;
    // The record pointers live in locals: the scratch object is in memory, and the values' calls would have
    // its fields reloaded for every entry and group.
    Record* const entries = scratch.Entries();
    Record* const groups = scratch.Groups();
    Record* nextGroup = groups;
    AnimationMixerDetail::WalkState<T, Rules> state{entries, 0.0f, 1.0f, 1.0f, Rules::AdditiveStart(),
                                                    priority >= stopPriority};

    // The next attached entry, while it is one of the group's; false at the group's end or the list's.
    const auto stepInGroup = [&]() {
        entry = AnimationMixerBase::AttachedFrom(ValueList::Next(entry));
        if (!entry) return false;
        controller = entry->mpController.Get();
        return controller->mPriority == priority;
    };

    // One round per group: the entries of one priority follow one another, so the inner loops only evaluate
    // and the group's setting up and closing stay out of them.
    for (;;) {
        state.mpCounted = entries;
        state.mSum = 0.0f;
        bool inGroup;
        do {
            if (entry->mbConstantValue && !state.mbAdditiveMode && !skipPaused) [[likely]] {
                // The common run: constants in a plain walk, in a loop of their own with its running values in
                // registers. A plain walk reads only a result's value and weights, so a plain constant writes
                // just those.
                do {
                    const float weight = AnimationMixerDetail::EntryWeight(entry, controller, c);
                    const auto* constant = static_cast<const SingleValue<T>*>(entry->mpValue);
                    if (constant->mFlags & AnimationValueInterfaceBase::eValueAdditive) [[unlikely]] {
                        Record& result = scratch.Fresh(state.mpCounted);
                        WriteComputedValue(result, constant->mValue, constant->mFlags, weight);
                        state.TakePlain(result);
                    } else {
                        Record& result = scratch.ForPlainWrite(state.mpCounted);
                        result.mValue = constant->mValue;
                        SetResultContribution(result, weight);
                        state.TakePlain(result);
                    }
                    inGroup = stepInGroup();
                } while (inGroup && entry->mbConstantValue);
            } else if (entry->mbConstantValue) {
                do {
                    const float weight = AnimationMixerDetail::EntryWeight(entry, controller, c);
                    if (!skipPaused || !controller->IsPausedInTree()) {
                        // What SingleValue<T>::ComputeValue writes; a constant is never a mixer, so nothing
                        // waits for a sort.
                        Record& result = scratch.Fresh(state.mpCounted);
                        const auto* constant = static_cast<const SingleValue<T>*>(entry->mpValue);
                        // Two copies of the write, each inlined with the additive flag known: the plain one
                        // laid out first.
                        if (constant->mFlags & AnimationValueInterfaceBase::eValueAdditive) [[unlikely]]
                            WriteComputedValue(result, constant->mValue, constant->mFlags, weight);
                        else
                            WriteComputedValue(result, constant->mValue, constant->mFlags, weight);
                        state.Take(result, weight, controller);
                    }
                    inGroup = stepInGroup();
                } while (inGroup && entry->mbConstantValue);
            } else {
                const float weight = AnimationMixerDetail::EntryWeight(entry, controller, c);
                if (!skipPaused || !controller->IsPausedInTree()) {
                    // A state that copies as bytes goes to the call as a copy, so that the walk's own stays in
                    // registers; any other (a handle's, a string's) is not copied at all.
                    if constexpr (std::is_trivially_copyable_v<AnimationMixerDetail::WalkState<T, Rules>>) {
                        AnimationMixerDetail::WalkState<T, Rules> saved = state;
                        AnimationMixerDetail::CallEntry(saved, scratch, entry, controller, weight);
                        state = saved;
                    } else {
                        AnimationMixerDetail::CallEntry(state, scratch, entry, controller, weight);
                    }
                }
                inGroup = stepInGroup();
            }
        } while (inGroup);

        const int32_t counted = int32_t(state.mpCounted - entries); // n
        // The last group reached counts only with weight.
        if (!entry) {
            if (counted >= 1 && state.mSum > 0.0f) {
                Record& group = scratch.Fresh(nextGroup++);
                Rules::CloseGroup(group, entries, counted, state.mSum);
                largest.Take(group);
            }
            break;
        }
        if (state.mbAdditiveMode) {
            state.mPassThrough *= state.mGroupMix;
            state.mGroupMix = 1.0f;
        }
        if (counted >= 1) {
            Record& group = scratch.Fresh(nextGroup++);
            Rules::CloseGroup(group, entries, counted, state.mSum);
            largest.Take(group);
            if (Rules::Stops(largest, group, state.mbAdditiveMode, state.mPassThrough)) break;
        }
        priority = controller->mPriority;
        if (state.mbAdditiveMode && priority < stopPriority) state.mbAdditiveMode = false;
    }

    const int32_t groupCount = int32_t(nextGroup - groups);
    if (groupCount >= 1 && largest.Any()) Rules::Layer(out, groups, groupCount, largest);
    largest.Write(out);
    out.mAdditiveMix = state.mGroupMix * state.mPassThrough;
    Rules::WriteAdditive(out, state.mAdditive);
}

// ---- Creation and description ----------------------------------------------------------------------------------

template <class T>
int32_t AnimationMixer<T>::MetaOperation_NewAnimationMixer(void*, MetaClassDescription*, MetaMemberEntry*,
                                                          void* userData) {
    static_assert(sizeof(AnimationMixer) == sizeof(AnimationMixerBase), "mixers share one pool");
    NewAnimationMixerParams* params = static_cast<NewAnimationMixerParams*>(userData);
    if (!params) return eMetaOp_Fail;
    params->mpMixer = params->mSuppress ? nullptr : new AnimationMixer();
    return eMetaOp_Succeed;
}

template <class T>
struct MetaTypeName<AnimationMixer<T>> {
    static constexpr auto kName = MetaTemplateName("AnimationMixer", MetaTypeName<T>::kName);
};

namespace AnimationMixerDetail {

template <class T>
void* NewMixer() {
    return static_cast<AnimationMixerBase*>(new AnimationMixer<T>());
}
template <class T>
void ConstructMixer(void* object) {
    if (object) ::new (object) AnimationMixer<T>();
}
template <class T>
void CopyConstructMixer(void* destination, const void* source) {
    if (destination && source) ::new (destination) AnimationMixer<T>(*static_cast<const AnimationMixer<T>*>(source));
}

// New from the pool, Delete through the deleting destructor (back to the pool), Construct and
// CopyConstruct in place (a copy holds no entries), Destroy without freeing, and the concrete-type entry.
template <class T>
inline constexpr MetaLifetimeTable kMixerLifetime{
    &NewMixer<T>, &AnimationValueDelete, &ConstructMixer<T>, &CopyConstructMixer<T>, &AnimationValueDestroy,
    &ResolveConcreteType,
};

} // namespace AnimationMixerDetail

// One member, the base value part: a mixer streams its name and flags, never its entries.
template <class T>
struct MetaTypeSetUp<AnimationMixer<T>> {
    static void Describe(MetaTypeBuilder<AnimationMixer<T>>& b) {
        b.Lifetime(&AnimationMixerDetail::kMixerLifetime<T>);
        b.template Base<AnimationValueInterfaceBase>();
    }
};
