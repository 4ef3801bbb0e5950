/*
 * Hands the animation types to the meta system in three separate steps: descriptions, operations
 * on value types, and handles of resource types. The descriptions go to two places, the master
 * table and an ordered list of named types. The operations come from one registration function per
 * group, called in a fixed order. The handle mixers are instantiated here, next to the calls that
 * supply handles for the same resource types.
 */
#include "GameEngine/animation/AnimationTypeRegistration.h"

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationContainers.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/BinaryBuffer.h"
#include "GameEngine/animation/BitPackedTrackTypes.h"
#include "GameEngine/animation/BitPackedValueTracks.h"
#include "GameEngine/animation/BlockingValue.h"
#include "GameEngine/animation/CompressedPathBlockingValue.h"
#include "GameEngine/animation/CompressedPhonemeKeys.h"
#include "GameEngine/animation/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/CompressedVertexKeys.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/animation/InverseKinematics.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/animation/LocomotionDB.h"
#include "GameEngine/animation/NumericValueOperations.h"
#include "GameEngine/animation/PackedSingleValues.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/ResourceGroupInfo.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/animation/SkeletonPoseValue.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/props/SaveGame.h"
#include "GameEngine/resource/PreloadPackage.h"
#include "GameEngine/resource/ResourceBundle.h"

void RegisterAnimationNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<CompressedPhonemeKeys>();
    MetaRegistration::SupplyMasterType<CompressedQuaternionKeys2>();
    MetaRegistration::SupplyMasterType<CompressedSkeletonPoseKeys>();
    MetaRegistration::SupplyMasterType<CompressedTransformKeys>();
    MetaRegistration::SupplyMasterType<CompressedVector3Keys2>();
    MetaRegistration::SupplyMasterType<CompressedVertexNormalKeys>();
    MetaRegistration::SupplyMasterType<CompressedVertexPositionKeys>();
    MetaRegistration::SupplyMasterType<CompressedPathBlockingValue>();
    MetaRegistration::SupplyMasterType<EnumeTangentModes>();
    MetaRegistration::SupplyMasterType<InverseKinematics>();
    MetaRegistration::SupplyMasterType<InverseKinematicsAttach>();
    // PhonemeKey also stands in the mixer type list, so RegisterMixerOperations looks up this same
    // type's description to install operation 7 on it.
    MetaRegistration::SupplyMasterType<PhonemeKey>();
    MetaRegistration::SupplyMasterType<PhonemeTable>();
    // The map is a type of its own to the meta system, so it has a row besides the PhonemeTable
    // whose entry type it uses.
    MetaRegistration::SupplyMasterType<Map<Symbol, PhonemeTable::PhonemeEntry>>();
    MetaRegistration::SupplyMasterType<SingleQuaternionValue>();
    MetaRegistration::SupplyMasterType<SingleVector3Value>();
    MetaRegistration::SupplyMasterType<SkeletonPoseValue>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    named.SupplyType<PlaybackController>();
    named.SupplyType<BlockingValue>();
    // This row passes a function under a name instead of a type, so a single place in the list
    // stands for whatever that function registers. Its position between BlockingValue and
    // ResourceGroupInfo is part of the order like any other.
    named.Supply("BitPackedTrackTypes", &RegisterBitPackedTrackTypes);
    named.SupplyType<ResourceGroupInfo>();
    named.SupplyType<BinaryBuffer>();
    named.SupplyType<Skeleton>();
    // Skeleton's handle has a fixed place in this list, directly after Skeleton itself. Skeleton
    // also goes through SupplyMixedHandleType in RegisterAnimationHandleTypes, so look at both
    // places when changing how it is registered.
    named.SupplyType<Handle<Skeleton>>();
    named.SupplyType<SklNodeData>();
    named.SupplyType<WalkAnimator>();
    named.SupplyType<AnimationManager>();
}

// Code that works from a description finds its behaviour through these operations.
// BlendIntoValueAt, for instance, returns with its target unchanged when the value type has no
// operation for making computed values.
void RegisterAnimationOperations() {
    // Must stay ahead of RegisterComputedValueOperations. Each call adds operations to
    // descriptions, so moving one changes the order in which they are installed.
    RegisterMixerOperations();
    RegisterLerpOperations();
    RegisterComparisonOperations();
    RegisterArithmeticOperations();
    RegisterComputedValueOperations();
}

// Keep this list in step with the SupplyMixedHandleType calls below: both name the same resource
// types in the same order, and a new type is added to each.
ENGINE_INSTANTIATE_HANDLE_MIXER(AgentMap)
ENGINE_INSTANTIATE_HANDLE_MIXER(Animation)
ENGINE_INSTANTIATE_HANDLE_MIXER(AnimOrChore)
ENGINE_INSTANTIATE_HANDLE_MIXER(LocomotionDB)
ENGINE_INSTANTIATE_HANDLE_MIXER(PhonemeTable)
ENGINE_INSTANTIATE_HANDLE_MIXER(PreloadPackage::RuntimeDataDialog)
ENGINE_INSTANTIATE_HANDLE_MIXER(PreloadPackage::RuntimeDataScene)
ENGINE_INSTANTIATE_HANDLE_MIXER(PropertySet)
ENGINE_INSTANTIATE_HANDLE_MIXER(ResourceBundle)
ENGINE_INSTANTIATE_HANDLE_MIXER(ResourceGroupInfo)
ENGINE_INSTANTIATE_HANDLE_MIXER(Rule)
ENGINE_INSTANTIATE_HANDLE_MIXER(Rules)
ENGINE_INSTANTIATE_HANDLE_MIXER(SaveGame)
ENGINE_INSTANTIATE_HANDLE_MIXER(Skeleton)

void RegisterAnimationHandleTypes() {
    // Its own resource types' and those of the groups below it, which cannot name the mixers.
    SupplyMixedHandleType<AgentMap>();
    SupplyMixedHandleType<Animation>();
    // AnimOrChore is mixed in two forms: as a plain value through ENGINE_MIXED_VALUE_TYPES, and
    // here through its handle.
    SupplyMixedHandleType<AnimOrChore>();
    SupplyMixedHandleType<LocomotionDB>();
    SupplyMixedHandleType<PhonemeTable>();
    // The handles are for the two runtime data types nested in PreloadPackage, not for
    // PreloadPackage itself.
    SupplyMixedHandleType<PreloadPackage::RuntimeDataDialog>();
    SupplyMixedHandleType<PreloadPackage::RuntimeDataScene>();
    SupplyMixedHandleType<PropertySet>();
    SupplyMixedHandleType<ResourceBundle>();
    SupplyMixedHandleType<ResourceGroupInfo>();
    SupplyMixedHandleType<Rule>();
    SupplyMixedHandleType<Rules>();
    SupplyMixedHandleType<SaveGame>();
    SupplyMixedHandleType<Skeleton>();
}
