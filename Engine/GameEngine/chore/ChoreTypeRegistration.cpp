/*
 * Hands the chore module's types to the engine's type registration through two functions. One
 * supplies plain and container types, split between rows of the master table and a separate named
 * list; the other supplies handle types together with their mixers, which are instantiated between
 * the two. No state is kept here, and types are supplied in the order of the lines.
 */
#include "GameEngine/chore/ChoreTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/ActingOverridablePropOwner.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreAnimatedValueTypes.h"
#include "GameEngine/chore/ChoreType.h"
#include "GameEngine/chore/LipSync2.h"
#include "GameEngine/chore/ProceduralEyes.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleGuideRef.h"
#include "GameEngine/chore/TransitionMap.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/resource/Handle.h"

// Two targets are filled in turn. The named list is taken by reference, so the later calls add to
// the registry's own list and not to a copy.
void RegisterChoreNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<ActingOverridablePropOwner>();
    MetaRegistration::SupplyMasterType<Chore::EnumExtentsMode>();
    MetaRegistration::SupplyMasterType<KeyframedValue<Handle<Chore>>>();
    MetaRegistration::SupplyMasterType<Procedural_LookAt>();
    MetaRegistration::SupplyMasterType<Procedural_LookAt::Constraint>();
    MetaRegistration::SupplyMasterType<DCArray<Procedural_LookAt::Constraint>>();
    MetaRegistration::SupplyMasterType<Procedural_LookAt_Value>();
    MetaRegistration::SupplyMasterType<ProceduralEyes>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    named.SupplyType<TransitionMap>();
    named.SupplyType<LipSync2>();
    named.SupplyType<Map<PlaybackController*, LipSync2::PhonemeAnimationData>>();
    named.SupplyType<Map<Handle<PhonemeTable>, Ptr<PlaybackController>>>();
}

// These four types are the same four that RegisterChoreHandleTypes supplies below; keep both lists
// in step when a mixed handle type is added or removed.
ENGINE_INSTANTIATE_HANDLE_MIXER(Chore)
ENGINE_INSTANTIATE_HANDLE_MIXER(StyleGuide)
ENGINE_INSTANTIATE_HANDLE_MIXER(StyleGuideRef)
ENGINE_INSTANTIATE_HANDLE_MIXER(TransitionMap)

void RegisterChoreHandleTypes() {
    SupplyMixedHandleType<Chore>();
    SupplyMixedHandleType<StyleGuide>();
    SupplyMixedHandleType<StyleGuideRef>();
    SupplyMixedHandleType<TransitionMap>();
}
