#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// How the curve leaves and enters a key (a key's mTangentMode). The constants stay at namespace scope, where
// the keyframe code names them; the described record below stores one of them.
enum : int32_t {
    eTangentUnknown = 0, // not decided yet: RecomputeSamples chooses from the interpolation switch
    eTangentStepped = 1, // hold this key's value until the next key
    eTangentKnot = 2,    // straight towards the neighbouring key (linear when both keys of a span are knots)
    eTangentSmooth = 3,  // Catmull-Rom tangent through the neighbouring keys
    eTangentFlat = 4,    // zero tangent
};

// A tangent mode as property sets and scripts store it: the number, shown and parsed by its constant's name.
struct EnumeTangentModes : EnumBase {
    int32_t mVal = eTangentUnknown;
};

template <>
struct MetaTypeName<EnumeTangentModes> {
    static constexpr auto kName = MetaName("EnumeTangentModes");
};
template <>
struct MetaTypeSetUp<EnumeTangentModes> {
    static void Describe(MetaTypeBuilder<EnumeTangentModes>& b);
};

// The untyped editing face of a keyframe track: its name, flags and kind, and its keys by index, for
// editors and tools that do not know the value type. It holds no data: KeyframedValue<T>, whose first base
// it is, answers from its animated-value part.
class KeyframedValueInterface {
public:
    KeyframedValueInterface() = default;
    KeyframedValueInterface(const KeyframedValueInterface&) = default;
    KeyframedValueInterface& operator=(const KeyframedValueInterface&) = default;
    virtual ~KeyframedValueInterface() = default;

    virtual Symbol GetName() const { return Symbol(); }
    virtual int32_t GetNumSamples() const { return 0; }
    // The key at index (its first member is its time), or null outside 0 .. count - 1.
    virtual void* GetSample(int32_t) { return nullptr; }
    virtual MetaClassDescription* GetSampleTypeDescription() const { return nullptr; }
    // The value of the key at index, or null outside 0 .. count - 1.
    virtual void* GetSampleValue(int32_t) { return nullptr; }
    virtual MetaClassDescription* GetValueTypeDescription() const { return nullptr; }
    virtual bool TestFlags(uint32_t) const { return false; }
    // The base keeps no flags: setting and clearing them change nothing.
    virtual void SetFlags(uint32_t) {}
    virtual void ClearFlags(uint32_t) {}
    virtual int8_t GetValueKind() const { return 0; }
    virtual MetaClassDescription* GetTypeDescription() const;
    virtual void* GetObject() { return this; }
};

// The concrete-type entry of the keyframe track descriptions, whose objects start with this interface: the
// object becomes its complete object and the description it reports, which is also answered.
MetaClassDescription* ResolveKeyframedConcreteType(void** object, MetaClassDescription** type);

// Not serialized: a track streams through its animated-value part.
template <>
struct MetaTypeName<KeyframedValueInterface> {
    static constexpr auto kName = MetaName("KeyframedValueInterface");
};
template <>
struct MetaTypeSetUp<KeyframedValueInterface> {
    static void Describe(MetaTypeBuilder<KeyframedValueInterface>& b);
};
