#pragma once

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/Handle.h"

#include <cstddef>
#include <cstdint>

class AnimationMixerBase;
class PlaybackController;
class TransitionMap;
struct AnimationLoadContext;

// Every quantity that animations, chores, procedural code or scripts drive over time (a bone, a node
// transform, a property, mesh vertices, a sound event name, a resource) is an animated value: a name and a
// kind that say which target it drives, and an answer for its value at any time.
//
// Life of an animated value:
//   made       by a description's lifetime entries while a resource loads (the stored layout is then read
//              through Serialize or the description's stream operation), by Clone, or by procedural code;
//   named      mName and mFlags (with the kind byte) are set when it is built or read;
//   evaluated  ComputeValue, any number of times, by controllers, mixers and the animation manager;
//   owned      by whatever holds it (an animation's array of pointers, a chore, a mixer entry);
//   destroyed  through the virtual destructor (Delete or Destroy of a description, or delete).
//
// One value is used by one thread at a time: the main thread's animation step, or the thread that loads the
// resource holding it. Values come from the engine heap; `new` answers null when the heap refuses.
class AnimationValueInterfaceBase {
public:
    // Bits of mFlags. The top byte is the value kind (SetValueKind).
    static constexpr uint32_t eValueDisabled = 0x1;          // takes no part in mixing (mixers keep it on themselves)
    static constexpr uint32_t eValueNoNameCollect = 0x200;   // CollectNames leaves the name out
    static constexpr uint32_t eValueRouted = 0x1000;         // read by the animation applier's routing; kept here only
    static constexpr uint32_t eValueRuntimeCreated = 0x4000; // made at run time for a mixer entry, deleted with it
    static constexpr uint32_t eValueNeedsSort = 0x8000;      // a mixer whose entries must be re-sorted before use
    static constexpr uint32_t eValueAdditive = 0x10000;      // ComputeValue writes the additive slot of the result
    static constexpr uint32_t eMixerSkipPaused = 0x40000;    // a mixer skips entries whose controller tree is paused
    static constexpr uint32_t eValueBehaviour1 = 0x80000;
    static constexpr uint32_t eValueBehaviour2 = 0x100000;   // layer bit of node transforms and properties
    static constexpr uint32_t eValueKindMask = 0xFF000000;
    static constexpr int kValueKindShift = 24;

    AnimationValueInterfaceBase() = default;
    AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
    AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;
    virtual ~AnimationValueInterfaceBase() = default;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* object) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // A new value owned by the caller, or null when the value cannot be cloned (or the heap refused).
    virtual AnimationValueInterfaceBase* Clone() const { return nullptr; }
    // The key-time range; the base's is empty (its start lies after its end).
    virtual float GetFirstKeyTime() const { return 10000.0f; }
    virtual float GetLastKeyTime() const { return 0.0f; }
    // The mixer behind the value, or null; every mixer answers itself.
    virtual AnimationMixerBase* AsMixer() { return nullptr; }
    // Adds mName unless eValueNoNameCollect is set.
    virtual void CollectNames(Set<Symbol>& names) const;
    // The description of the value type T that the value produces.
    virtual MetaClassDescription* GetValueType() const = 0;
    // Reads or writes the value through the stream of the context: the stream operation of the complete
    // object's description, or the default member streaming. The further word is not read.
    virtual int32_t Serialize(AnimationLoadContext& context, int32_t unused);
    // Evaluates the value at a time into a result record ComputedValue<T> (ComputedValue.h), weighted by
    // the first entry of the contribution array.
    virtual void ComputeValue(void* result, PlaybackController* controller, float time,
                              const float* contribution) = 0;
    // Mixers record a contributing value; other values ignore it.
    virtual void AddValue(PlaybackController*, AnimationValueInterfaceBase*, const Handle<TransitionMap>&,
                          const float*, int32_t) {}
    // Mixers drop every entry of the controller and answer whether they dropped any.
    virtual bool RemoveValue(PlaybackController*) { return false; }
    virtual bool IsConstant() const { return false; }
    virtual bool IsEmpty() const { return false; }
    // For each key in order, its time, tangent mode and value (in T's layout) into whichever array is
    // not null; answers the number of keys.
    virtual int32_t GetKeys(float* times, int32_t* tangentModes, void* values) const;
    // The description of the complete object's class, and the complete object.
    virtual MetaClassDescription* GetTypeDescription() const;
    virtual void* GetObject() { return this; }

    // Replaces the kind byte; the other bits stay.
    void SetValueKind(int32_t kind) {
        mFlags = (mFlags & ~eValueKindMask) | (uint32_t(kind & 0xFF) << kValueKindShift);
    }
    int8_t GetValueKind() const { return static_cast<int8_t>(mFlags >> kValueKindShift); }
    bool HasFlags(uint32_t mask) const { return (mFlags & mask) != 0; }

    // Blends the value at a time into a plain value of type T at target, by the factor: through a computed
    // value made by operation 48 of the value type, evaluated with full contributions. Nothing happens for
    // a factor of 1e-6 or less (or not a number), or when the value type makes no computed values. The
    // controller reference is dropped in every case.
    void BlendIntoValueAt(void* target, float time, float factor, Ptr<PlaybackController> controller);
    // At the controller's current time, by its active contribution; without one at time 0 by 1.0.
    void BlendIntoValue(void* target, Ptr<PlaybackController> controller);

    Symbol mName;
    uint32_t mFlags = 0;
};

// The empty-count pointers that animations hold their values by.
static_assert(!PtrDetail::HasRefCountHook<AnimationValueInterfaceBase>);

// Re-sorts a mixer before it is read; nothing for null or for a value that is no mixer. Callers test
// eValueNeedsSort first.
void ResolveIfDirty(AnimationValueInterfaceBase* value);

// The sixth lifetime entry of every animated-value description (the description's cast to the concrete
// object): an object pointer to an AnimationValueInterfaceBase becomes its complete object and the
// description that object reports, which is also answered.
MetaClassDescription* ResolveConcreteType(void** object, MetaClassDescription** type);

// Delete and Destroy entries shared by the descriptions whose objects start with their
// AnimationValueInterfaceBase: the virtual destructor, freeing or not. Null is ignored.
void AnimationValueDelete(void* object);
void AnimationValueDestroy(void* object);

// The lifetime table of an animated-value class C whose object starts with its AnimationValueInterfaceBase:
// C's own new, construct and copy-construct, the shared delete and destroy, and the concrete-type entry.
template <class C>
inline constexpr MetaLifetimeTable kAnimationValueLifetime{
    MetaLifetime<C>::kConstructible ? &MetaLifetime<C>::New : nullptr,
    &AnimationValueDelete,
    MetaLifetime<C>::kConstructible ? &MetaLifetime<C>::Construct : nullptr,
    MetaLifetime<C>::kCopyable ? &MetaLifetime<C>::CopyConstruct : nullptr,
    &AnimationValueDestroy,
    &ResolveConcreteType,
};

template <>
struct MetaTypeName<AnimationValueInterfaceBase> {
    static constexpr auto kName = MetaName("AnimationValueInterfaceBase");
};
template <>
struct MetaTypeSetUp<AnimationValueInterfaceBase> {
    static void Describe(MetaTypeBuilder<AnimationValueInterfaceBase>& b);
};
