/*
 * Describes the untyped keyframe face and the tangent-mode enum to the type system, and lets code
 * holding only that face recover the complete track and its concrete description.
 */
#include "GameEngine/animation/KeyframedValueInterface.h"

MetaClassDescription* KeyframedValueInterface::GetTypeDescription() const {
    return TypeDescriptionOf<KeyframedValueInterface>();
}

MetaClassDescription* ResolveKeyframedConcreteType(void** object, MetaClassDescription** type) {
    if (!object || !*object) return nullptr;
    // The cast from void* adjusts nothing, so *object must hold the address of the editing face
    // itself, not of the animated-value part.
    KeyframedValueInterface* track = static_cast<KeyframedValueInterface*>(*object);
    void* complete = track->GetObject();
    MetaClassDescription* description = track->GetTypeDescription();
    // The type output is optional, as the description is also returned; null input leaves both
    // outputs untouched.
    if (type) *type = description;
    *object = complete;
    return description;
}

void MetaTypeSetUp<KeyframedValueInterface>::Describe(MetaTypeBuilder<KeyframedValueInterface>& b) {
    b.AddFlags(MetaFlag_NotSerialized);
    b.Lifetime(&MetaLifetimeWithCast<KeyframedValueInterface, &ResolveKeyframedConcreteType>::kTable);
}

void MetaTypeSetUp<EnumeTangentModes>::Describe(MetaTypeBuilder<EnumeTangentModes>& b) {
    DescribeEnum(b, {{"eTangentUnknown", eTangentUnknown},
                     {"eTangentStepped", eTangentStepped},
                     {"eTangentKnot", eTangentKnot},
                     {"eTangentSmooth", eTangentSmooth},
                     {"eTangentFlat", eTangentFlat}});
}

template MetaClassDescription* TypeDescriptionOf<EnumeTangentModes>();
