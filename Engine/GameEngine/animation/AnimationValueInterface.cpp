/*
 * Implements what animated values share: allocation, streaming, blending into a plain value, and
 * the untyped functions their descriptions use to delete, destroy and identify them. Blending asks
 * the value type's description for a temporary result record, lets the virtual ComputeValue fill
 * it and then applies it to the caller's target. The untyped functions cast straight to the base
 * class, so the pointer they receive must address that base.
 */
#include "GameEngine/animation/AnimationValueInterface.h"

#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/AnimationMixerBase.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"

#include <new>

// The size test protects the narrowing cast: a request of 0x100000010 bytes would otherwise become
// 16, and construction would run past the block. Because the operator is noexcept, a null answer
// makes the new expression skip the constructor and yield null.
void* AnimationValueInterfaceBase::operator new(std::size_t size) noexcept {
    if (size > UINT32_MAX) return nullptr;
    return EngineHeap::Alloc(static_cast<uint32_t>(size), alignof(std::max_align_t));
}

void AnimationValueInterfaceBase::operator delete(void* object) noexcept { EngineHeap::Free(object); }

void AnimationValueInterfaceBase::CollectNames(Set<Symbol>& names) const {
    if (mFlags & eValueNoNameCollect) return;
    try {
        names.insert(mName);
    } catch (const std::bad_alloc&) {
        // A name that cannot be recorded is left out: the collection only guides preloading.
    }
}

int32_t AnimationValueInterfaceBase::Serialize(AnimationLoadContext& context, int32_t) {
    // Both calls are virtual, so a base pointer still streams the whole derived object. They must
    // agree with each other, since the operation reads and writes the object's memory as this
    // description lays it out.
    MetaClassDescription* type = GetTypeDescription();
    void* object = GetObject();
    if (!type || !object) return eMetaOp_Fail;
    MetaOperationFn stream = type->GetOperation(MetaOperation_StreamMembers);
    if (!stream) stream = &MetaDefaultStreamMembers;
    return stream(object, type, nullptr, context.mpStream);
}

int32_t AnimationValueInterfaceBase::GetKeys(float*, int32_t*, void*) const { return 0; }

MetaClassDescription* AnimationValueInterfaceBase::GetTypeDescription() const {
    return TypeDescriptionOf<AnimationValueInterfaceBase>();
}

void AnimationValueInterfaceBase::BlendIntoValueAt(void* target, float time, float factor,
                                                   Ptr<PlaybackController> controller) {
    // The comparison is negated so that a factor that is not a number also returns here; testing
    // for factor <= 1e-6f would let it through.
    if (!(factor > 1e-6f) || !target) return;
    MetaClassDescription* valueType = GetValueType();
    const MetaOperationFn create = valueType ? valueType->GetOperation(MetaOperation_NewComputedValue) : nullptr;
    // A value type that makes no computed values cannot be blended: the target stays as it was.
    if (!create) return;
    NewComputedValueParams data;
    create(nullptr, valueType, nullptr, &data);
    ComputedValueBase* computed = data.mpResult;
    if (!computed) return;
    // The factor plays no part in this evaluation; it is applied once, in BlendInto. The by-value
    // controller parameter keeps its reference while the raw pointer is in use.
    ComputeValue(computed->GetComputedValue(), controller.Get(), time, AnimationDefaultWeights());
    computed->BlendInto(target, factor);
    // Made without a buffer: a pool object, which delete returns to its pool.
    delete computed;
}

void AnimationValueInterfaceBase::BlendIntoValue(void* target, Ptr<PlaybackController> controller) {
    // Time and factor are read into locals first because the last call moves the controller away.
    const float time = controller ? controller->GetCurrentTime() : 0.0f;
    const float factor = controller ? controller->GetActiveContribution() : 1.0f;
    BlendIntoValueAt(target, time, factor, std::move(controller));
}

// The sort flag is not tested here, so every call on a mixer reaches SortValues.
void ResolveIfDirty(AnimationValueInterfaceBase* value) {
    if (!value) return;
    if (AnimationMixerBase* mixer = value->AsMixer()) mixer->SortValues();
}

MetaClassDescription* ResolveConcreteType(void** object, MetaClassDescription** type) {
    if (!object || !*object) return nullptr;
    AnimationValueInterfaceBase* value = static_cast<AnimationValueInterfaceBase*>(*object);
    // Both answers are taken before the caller's pointer is overwritten, as GetObject may return a
    // different address. The type output is optional; with a null object nothing is written.
    void* complete = value->GetObject();
    MetaClassDescription* description = value->GetTypeDescription();
    if (type) *type = description;
    *object = complete;
    return description;
}

void AnimationValueDelete(void* object) { delete static_cast<AnimationValueInterfaceBase*>(object); }

// Runs the destructor but leaves the memory to the caller. The null test is needed here, whereas
// the delete expression in AnimationValueDelete already ignores null.
void AnimationValueDestroy(void* object) {
    if (object) static_cast<AnimationValueInterfaceBase*>(object)->~AnimationValueInterfaceBase();
}

namespace {

// The base is abstract: nothing is made by type, construction does nothing, and the object is always
// reached as the complete object it belongs to.
void ConstructNothing(void*) {}
void CopyConstructNothing(void*, const void*) {}

// The first entry, which kAnimationValueLifetime fills with New, is null because an abstract class
// cannot be allocated by type.
constexpr MetaLifetimeTable kBaseLifetime{
    nullptr, &AnimationValueDelete, &ConstructNothing, &CopyConstructNothing, &AnimationValueDestroy,
    &ResolveConcreteType,
};

} // namespace

// The value kind needs no member of its own, being the top byte of mFlags.
void MetaTypeSetUp<AnimationValueInterfaceBase>::Describe(MetaTypeBuilder<AnimationValueInterfaceBase>& b) {
    b.Lifetime(&kBaseLifetime);
    b.Member("mName", &AnimationValueInterfaceBase::mName);
    // Stored as a signed 32-bit word.
    b.Member("mFlags", MetaFieldOffset(&AnimationValueInterfaceBase::mFlags), TypeDescriptionOf<int>());
}
