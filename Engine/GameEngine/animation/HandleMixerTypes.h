#pragma once

// The mixers of resource handles: AnimationMixer<Handle<X>> for the resource types X that animation switches,
// and operation 7 on their handle descriptions. The templates live here; each group instantiates the mixers
// of its own resource types once (ENGINE_INSTANTIATE_HANDLE_MIXER) and supplies their registration
// (SupplyMixedHandleType, SupplyComputedHandleType) from its registration unit; the program gives the order.

#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/meta/TypeRegistrationList.h"
#include "GameEngine/resource/Handle.h"

#define ENGINE_INSTANTIATE_HANDLE_MIXER(...)                                                                       \
    template class AnimationMixer<Handle<__VA_ARGS__>>;                                                            \
    template void MixActiveValues<Handle<__VA_ARGS__>>(AnimationMixerBase&, ComputedValue<Handle<__VA_ARGS__>>&,   \
                                                        float);                                                    \
    template MetaClassDescription* TypeDescriptionOf<AnimationMixer<Handle<__VA_ARGS__>>>();

// What RegisterHandleTypes publishes (each resource type whose handle has a computed value, operation 48 of
// its description) and what RegisterHandleMixers installs, each under the resource type's registered name.
TypeRegistrationList& HandleTypeRegistrations();
TypeRegistrationList& HandleMixerRegistrations();

// Publishes the description of every resource type of HandleTypeRegistrations and of its handle, the
// resource type first, so that streams can name them before anything is loaded. Start-up registration calls
// it once, before RegisterHandleMixers.
void RegisterHandleTypes();

// Installs operation 7 on the handle description of each mixed resource type, in the program's order (the
// resource's own description and the handle's are built first when needed), and publishes the mixers'
// descriptions. Start-up registration calls it once, after RegisterMixerOperations.
void RegisterHandleMixers();

// Takes every supplied handle type and mixer away (the program's shutdown, tests).
void ClearHandleTypeRegistrations();

// Installs operation 7 on Handle<X>'s description, once; the resource's description, the handle's and the
// mixer's are built first when needed.
template <class X>
void InstallNewHandleMixer() {
    // One entry per resource type: an entry belongs to one description's list.
    static MetaOperationEntry sEntry{};
    TypeDescriptionOf<X>();
    MetaClassDescription* type = TypeDescriptionOf<Handle<X>>();
    TypeDescriptionOf<AnimationMixer<Handle<X>>>();
    // Installed once: a second registration finds its own entry in place.
    if (type->GetOperation(MetaOperation_NewAnimationMixer)) return;
    sEntry.mId = MetaOperation_NewAnimationMixer;
    sEntry.mFn = &AnimationMixer<Handle<X>>::MetaOperation_NewAnimationMixer;
    sEntry.mpNext = nullptr;
    type->InstallOperation(&sEntry);
}

template <class X>
void PublishHandleType() {
    TypeDescriptionOf<X>();
    TypeDescriptionOf<Handle<X>>();
}

// A resource type whose handle has a computed value but never mixes.
template <class X>
void SupplyComputedHandleType() {
    HandleTypeRegistrations().Supply(MetaDescriptionNameOf<X>(), &PublishHandleType<X>);
}

// A resource type whose handle mixes (its mixer instantiated by the caller's group).
template <class X>
void SupplyMixedHandleType() {
    SupplyComputedHandleType<X>();
    HandleMixerRegistrations().Supply(MetaDescriptionNameOf<X>(), &InstallNewHandleMixer<X>);
}
