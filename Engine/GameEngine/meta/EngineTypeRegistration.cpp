#include "GameEngine/meta/EngineTypeRegistration.h"

#include <cassert>
#include <iterator>

#include "GameEngine/animation/CompressedPathBlockingValue.h"
#include "GameEngine/animation/InverseKinematics.h"
#include "GameEngine/chore/ProceduralEyes.h"
#include "GameEngine/chore/ChoreContainers.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/animation/CompressedPhonemeKeys.h"
#include "GameEngine/animation/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPoseValue.h"
#include "GameEngine/animation/CompressedVertexKeys.h"
#include "GameEngine/animation/BitPackedValueTracks.h"
#include "GameEngine/animation/AnimationContainers.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/animation/PackedSingleValues.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/chore/ActingOverridablePropOwner.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dlg/DlgFolder.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/dlg/LanguageLookupMap.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/lang/LanguageResProxy.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/online/EventStorage.h"
#include "GameEngine/props/NamedValueSets.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexSampleData.h"
#include "GameEngine/resource/PreloadPackage.h"
#include "GameEngine/resource/UID.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundReverbDefinition.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/SoundEventBankMap.h"
#include "GameEngine/sound/SoundBusSystem.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/BinaryBuffer.h"
#include "GameEngine/animation/BitPackedTrackTypes.h"
#include "GameEngine/animation/BlockingValue.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/animation/NumericValueOperations.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/ResourceGroupInfo.h"
#include "GameEngine/core/ConsoleLineBuffer.h"
#include "GameEngine/chore/TransitionMap.h"
#include "GameEngine/containers/ContainerDescriptions.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/dlg/model/DlgConditions.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgObjectProps.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaCoreTypes.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/IdleSlotDefaults.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/props/SaveGame.h"
#include "GameEngine/render/EnumTonemapType.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/LightProbeData.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/resource/FileName.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Mover.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/ScenePropertyListener.h"
#include "GameEngine/scene/Rollover.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/chore/LipSync2.h"
#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/scene/LightProbe.h"
#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/render/MoviePlayer.h"
#include "GameEngine/render/RenderObjectDescription.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/PathMover.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "GameEngine/sound/SoundEventBankDummy.h"
#include "GameEngine/sound/SoundFootsteps.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundReverbPreset.h"

namespace MetaRegistration {

namespace {
GroupTypeRegistration spProgramTypes = nullptr;
MasterTypeGetter spProgramEventMapping = nullptr;

// The program's row of the master table: its group sits above this file.
MetaClassDescription* ProgramEventMapping() { return spProgramEventMapping ? spProgramEventMapping() : nullptr; }

// Step 2: the registered names in their fixed order. A row without a getter waits for the subsystem named
// beside it and joins at its place once that type is described.
constexpr MasterTypeRow kMasterTypes[] = {
    {"ActingOverridablePropOwner", &TypeDescriptionOf<ActingOverridablePropOwner>, nullptr},
    {"CameraFacingTypes", &TypeDescriptionOf<CameraFacingTypes>, nullptr},
    {"Chore::EnumExtentsMode", &TypeDescriptionOf<Chore::EnumExtentsMode>, nullptr},
    {"Color", &TypeDescriptionOf<Color>, nullptr},
    {"ColorHDR", &TypeDescriptionOf<ColorHDR>, nullptr},
    {"CompressedPhonemeKeys", &TypeDescriptionOf<CompressedPhonemeKeys>, nullptr},
    {"CompressedQuaternionKeys2", &TypeDescriptionOf<CompressedQuaternionKeys2>, nullptr},
    {"CompressedSkeletonPoseKeys", &TypeDescriptionOf<CompressedSkeletonPoseKeys>, nullptr},
    {"CompressedTransformKeys", &TypeDescriptionOf<CompressedTransformKeys>, nullptr},
    {"CompressedVector3Keys2", &TypeDescriptionOf<CompressedVector3Keys2>, nullptr},
    {"CompressedVertexNormalKeys", &TypeDescriptionOf<CompressedVertexNormalKeys>, nullptr},
    {"CompressedVertexPositionKeys", &TypeDescriptionOf<CompressedVertexPositionKeys>, nullptr},
    {"CompressedPathBlockingValue", &TypeDescriptionOf<CompressedPathBlockingValue>, nullptr},
    {"DateStamp", &TypeDescriptionOf<DateStamp>, nullptr},
    {"DialogItem::EnumPlaybackMode", &TypeDescriptionOf<DialogItem::EnumPlaybackMode>, nullptr},
    {"DlgChoice", &TypeDescriptionOf<DlgChoice>, nullptr},
    {"DlgChoicesChildPre", &TypeDescriptionOf<DlgChoicesChildPre>, nullptr},
    {"DlgChoicesChildPost", &TypeDescriptionOf<DlgChoicesChildPost>, nullptr},
    {"DlgConditionalCase", &TypeDescriptionOf<DlgConditionalCase>, nullptr},
    {"DlgConditionInput", &TypeDescriptionOf<DlgConditionInput>, nullptr},
    {"DlgConditionRule", &TypeDescriptionOf<DlgConditionRule>, nullptr},
    {"DlgConditionTime", &TypeDescriptionOf<DlgConditionTime>, nullptr},
    {"DlgFolderChild", &TypeDescriptionOf<DlgFolderChild>, nullptr},
    {"DlgNodeChoices", &TypeDescriptionOf<DlgNodeChoices>, nullptr},
    {"DlgNodeConditional", &TypeDescriptionOf<DlgNodeConditional>, nullptr},
    {"DlgNodeChore", &TypeDescriptionOf<DlgNodeChore>, nullptr},
    {"DlgNodeExchange", &TypeDescriptionOf<DlgNodeExchange>, nullptr},
    {"DlgNodeExit", &TypeDescriptionOf<DlgNodeExit>, nullptr},
    {"DlgNodeIdle", &TypeDescriptionOf<DlgNodeIdle>, nullptr},
    {"DlgNodeJump", &TypeDescriptionOf<DlgNodeJump>, nullptr},
    {"DlgNodeLogic", &TypeDescriptionOf<DlgNodeLogic>, nullptr},
    {"DlgNodeNotes", &TypeDescriptionOf<DlgNodeNotes>, nullptr},
    {"DlgObjectProps", &TypeDescriptionOf<DlgObjectProps>, nullptr},
    {"DlgNodeScript", &TypeDescriptionOf<DlgNodeScript>, nullptr},
    {"DlgNodeSequence", &TypeDescriptionOf<DlgNodeSequence>, nullptr},
    {"DlgNodeSequence::Element", &TypeDescriptionOf<DlgNodeSequence::Element>, nullptr},
    {"DlgNodeParallel", &TypeDescriptionOf<DlgNodeParallel>, nullptr},
    {"DlgNodeParallel::PElement", &TypeDescriptionOf<DlgNodeParallel::PElement>, nullptr},
    {"DlgNodeStart", &TypeDescriptionOf<DlgNodeStart>, nullptr},
    {"DlgNodeText", &TypeDescriptionOf<DlgNodeText>, nullptr},
    {"DlgNodeWait", &TypeDescriptionOf<DlgNodeWait>, nullptr},
    {"DlgNodeMarker", &TypeDescriptionOf<DlgNodeMarker>, nullptr},
    {"DlgNodeStoryBoard", &TypeDescriptionOf<DlgNodeStoryBoard>, nullptr},
    {"DlgNodeCancelChoices", &TypeDescriptionOf<DlgNodeCancelChoices>, nullptr},
    {"DlgObjID", &TypeDescriptionOf<DlgObjID>, nullptr},
    {"LanguageRes", &TypeDescriptionOf<LanguageRes>, nullptr},
    {"LanguageResProxy", &TypeDescriptionOf<LanguageResProxy>, nullptr},
    {"LanguageLookupMap", &TypeDescriptionOf<LanguageLookupMap>, nullptr},
    {"DlgNodeInstanceSequence::ElemInstanceData", nullptr, "dialogs"},
    {"DlgNodeInstanceParallel::ElemInstanceData", nullptr, "dialogs"},
    {"EnumDepthOfFieldType", &TypeDescriptionOf<EnumDepthOfFieldType>, nullptr},
    {"EnumEmitterSpawnShape", &TypeDescriptionOf<EnumEmitterSpawnShape>, nullptr},
    {"EnumeTangentModes", &TypeDescriptionOf<EnumeTangentModes>, nullptr},
    {"EnumParticleAffectorType", &TypeDescriptionOf<EnumParticleAffectorType>, nullptr},
    {"EnumPlatformType", &TypeDescriptionOf<EnumPlatformType>, nullptr},
    {"EnumRenderMaskTest", &TypeDescriptionOf<EnumRenderMaskTest>, nullptr},
    {"EnumRenderMaskWrite", &TypeDescriptionOf<EnumRenderMaskWrite>, nullptr},
    {"EnumHTextAlignmentType", &TypeDescriptionOf<EnumHTextAlignmentType>, nullptr},
    {"EnumVTextAlignmentType", &TypeDescriptionOf<EnumVTextAlignmentType>, nullptr},
    {"EnumTextOrientationType", &TypeDescriptionOf<EnumTextOrientationType>, nullptr},
    {"EnumTonemapType", &TypeDescriptionOf<EnumTonemapType>, nullptr},
    {"EventStorage", &TypeDescriptionOf<EventStorage>, nullptr},
    {"FileName<SoundEventBankDummy>", &TypeDescriptionOf<FileName<SoundEventBankDummy>>, nullptr},
    {"FilterArea", &TypeDescriptionOf<FilterArea>, nullptr},
    {"FootSteps::FootstepBank", &TypeDescriptionOf<FootSteps::FootstepBank>, nullptr},
    {"Footsteps2::FootstepBank", &TypeDescriptionOf<Footsteps2::FootstepBank>, nullptr},
    {"HermiteCurvePathSegment", &TypeDescriptionOf<HermiteCurvePathSegment>, nullptr},
    {"IdleSlotDefaults", &TypeDescriptionOf<IdleSlotDefaults>, nullptr},
    {"InputMapper::EventMapping", &ProgramEventMapping, nullptr},
    {"InverseKinematics", &TypeDescriptionOf<InverseKinematics>, nullptr},
    {"InverseKinematicsAttach", &TypeDescriptionOf<InverseKinematicsAttach>, nullptr},
    {"KeyframedValue<RxVertexBufferSample<RxNormalSampleData,RxHeapAllocator>>", &TypeDescriptionOf<KeyframedValue<RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>>>, nullptr},
    {"KeyframedValue<Handle<Chore>>", &TypeDescriptionOf<KeyframedValue<Handle<Chore>>>, nullptr},
    {"LightType", &TypeDescriptionOf<LightType>, nullptr},
    {"LogicGroup", &TypeDescriptionOf<LogicGroup>, nullptr},
    {"Matrix4", &TypeDescriptionOf<Matrix4>, nullptr},
    {"MovieCaptureInfo", &TypeDescriptionOf<MovieCaptureInfo>, nullptr},
    {"NavCam::EnumMode", &TypeDescriptionOf<NavCam::EnumMode>, nullptr},
    {"PathSegment", &TypeDescriptionOf<PathSegment>, nullptr},
    {"PhonemeKey", &TypeDescriptionOf<PhonemeKey>, nullptr},
    {"PhonemeTable", &TypeDescriptionOf<PhonemeTable>, nullptr},
    {"Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>", &TypeDescriptionOf<Map<Symbol, PhonemeTable::PhonemeEntry>>, nullptr},
    {"Polar", &TypeDescriptionOf<Polar>, nullptr},
    {"PreloadPackage::ResourceKey", &TypeDescriptionOf<PreloadPackage::ResourceKey>, nullptr},
    {"PreloadPackage::ResourceSeenTimes", &TypeDescriptionOf<PreloadPackage::ResourceSeenTimes>, nullptr},
    {"PreloadPackage::RuntimeDataDialog", &TypeDescriptionOf<PreloadPackage::RuntimeDataDialog>, nullptr},
    {"PreloadPackage::RuntimeDataScene", &TypeDescriptionOf<PreloadPackage::RuntimeDataScene>, nullptr},
    {"PreloadPackage::RuntimeDataDialog::DialogResourceInfo", &TypeDescriptionOf<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>, nullptr},
    {"Procedural_LookAt", &TypeDescriptionOf<Procedural_LookAt>, nullptr},
    {"Procedural_LookAt::Constraint", &TypeDescriptionOf<Procedural_LookAt::Constraint>, nullptr},
    {"DCArray<Procedural_LookAt::Constraint>", &TypeDescriptionOf<DCArray<Procedural_LookAt::Constraint>>, nullptr},
    {"Procedural_LookAt_Value", &TypeDescriptionOf<Procedural_LookAt_Value>, nullptr},
    {"ProceduralEyes", &TypeDescriptionOf<ProceduralEyes>, nullptr},
    {"Rect", &TypeDescriptionOf<Rect>, nullptr},
    {"Map<Symbol,Symbol,less<Symbol>>", &TypeDescriptionOf<Map<Symbol, Symbol>>, nullptr},
    {"ResourceGroups", &TypeDescriptionOf<ResourceGroups>, nullptr},
    {"SingleQuaternionValue", &TypeDescriptionOf<SingleQuaternionValue>, nullptr},
    {"SingleVector3Value", &TypeDescriptionOf<SingleVector3Value>, nullptr},
    {"SkeletonPoseValue", &TypeDescriptionOf<SkeletonPoseValue>, nullptr},
    {"SoundAmbience::AmbienceDefinition", &TypeDescriptionOf<SoundAmbience::AmbienceDefinition>, nullptr},
    {"SoundReverbPreset", &TypeDescriptionOf<SoundReverbPreset>, nullptr},
    {"SoundBusSystem::BusDescription", &TypeDescriptionOf<SoundBusSystem::BusDescription>, nullptr},
    {"SoundBusSystem::BusHolder", &TypeDescriptionOf<SoundBusSystem::BusHolder>, nullptr},
    {"SoundReverbDefinition", &TypeDescriptionOf<SoundReverbDefinition>, nullptr},
    {"SoundBusSnapshot::Snapshot", &TypeDescriptionOf<SoundBusSnapshot::Snapshot>, nullptr},
    {"SoundBusSnapshot::SnapshotSuite", &TypeDescriptionOf<SoundBusSnapshot::SnapshotSuite>, nullptr},
    {"SoundBankWaveMap", &TypeDescriptionOf<SoundBankWaveMap>, nullptr},
    {"SoundEventBankMap", &TypeDescriptionOf<SoundEventBankMap>, nullptr},
    {"SoundEventName<2>", &TypeDescriptionOf<SoundEventName<2>>, nullptr},
    {"StringFilter", &TypeDescriptionOf<StringFilter>, nullptr},
    {"Symbol", &TypeDescriptionOf<Symbol>, nullptr},
    {"Scene::AgentInfo", &TypeDescriptionOf<Scene::AgentInfo>, nullptr},
    {"TRange<float>", &TypeDescriptionOf<TRange<float>>, nullptr},
    {"UID::Generator", &TypeDescriptionOf<UID::Generator>, nullptr},
    {"UID::Owner", &TypeDescriptionOf<UID::Owner>, nullptr},
    {"Vector2", &TypeDescriptionOf<Vector2>, nullptr},
    {"Vector3", &TypeDescriptionOf<Vector3>, nullptr},
    {"WalkPath", &TypeDescriptionOf<WalkPath>, nullptr},
    {"RxRenderStateBlock", &TypeDescriptionOf<RxRenderStateBlock>, nullptr},
    {"RxSamplerStateBlock", &TypeDescriptionOf<RxSamplerStateBlock>, nullptr},
    {"RxToonGradientRegion", nullptr, "render"},
    {"TextAlignmentType", &TypeDescriptionOf<TextAlignmentType>, nullptr},
    {"ZTestFunction", &TypeDescriptionOf<ZTestFunction>, nullptr},
    {"RxEffectBinaryDataHlsl_D3D", &TypeDescriptionOf<RxEffectBinaryDataHlsl_D3D>, nullptr},
};
static_assert(std::size(kMasterTypes) == 124, "the master table holds 124 names");

// The types this engine registers beyond the master table, at start-up all the same: files and scripts name
// them before anything asks for them by type.
void RegisterEngineOwnTypes() {
    TypeDescriptionOf<Quaternion>();
    TypeDescriptionOf<Transform>();
    TypeDescriptionOf<Sphere>();
    TypeDescriptionOf<BoundingBox>();
    TypeDescriptionOf<HandleBase>();
    TypeDescriptionOf<PropertySet>();
    TypeDescriptionOf<Handle<PropertySet>>();
    // The input mappers, their handle and their raw events.
    assert(spProgramTypes && "the program installs its type registration first");
    if (spProgramTypes) spProgramTypes();
    TypeDescriptionOf<ConsoleLineBuffer::Line>();
    TypeDescriptionOf<Flags>();
    TypeDescriptionOf<EnumBase>();
    TypeDescriptionOf<DebugString>();
    TypeDescriptionOf<SoundFootsteps::EnumMaterial>();
    // Walk boxes with their records; walk paths read their segments by the name hash of their type.
    TypeDescriptionOf<WalkBoxes>();
    TypeDescriptionOf<Handle<WalkBoxes>>();
    TypeDescriptionOf<PathBase>();
    // Scenes with their agent records; a scene binds its preload package by that type's extension.
    TypeDescriptionOf<Agent>();
    TypeDescriptionOf<Scene>();
    TypeDescriptionOf<Handle<Scene>>();
    TypeDescriptionOf<LinkedList<Scene::AgentInfo, 0>>();
    TypeDescriptionOf<ResourcePatchSet::SetData>();
    // Language databases are loaded by their extension.
    TypeDescriptionOf<LanguageDB>();
    TypeDescriptionOf<PlaybackController>();
    TypeDescriptionOf<BlockingValue>();
    RegisterBitPackedTrackTypes();
    TypeDescriptionOf<ResourceGroupInfo>();
    TypeDescriptionOf<BinaryBuffer>();
    TypeDescriptionOf<TransitionMap>();
    // Agents name their skeleton by a handle key; stored sets find its type by the name hash.
    TypeDescriptionOf<Skeleton>();
    TypeDescriptionOf<Handle<Skeleton>>();
    TypeDescriptionOf<Camera>();
    TypeDescriptionOf<Rule>();
    TypeDescriptionOf<Rules>();
    TypeDescriptionOf<IdleTransitionSettings>();
    TypeDescriptionOf<SaveGame::AgentInfo>();
    TypeDescriptionOf<SaveGame>();
    // Agent modules whose objects hang on agents' nodes.
    TypeDescriptionOf<ScenePropertyListener>();
    TypeDescriptionOf<WalkAnimator>();
    TypeDescriptionOf<NavCam>();
    TypeDescriptionOf<PathMover>();
    TypeDescriptionOf<Mover>();
    TypeDescriptionOf<AnimationManager>();
    TypeDescriptionOf<PathTo>();
    TypeDescriptionOf<Selectable>();
    TypeDescriptionOf<Trigger>();
    TypeDescriptionOf<LightInstance>();
    TypeDescriptionOf<LightProbeData>();
    TypeDescriptionOf<LightGroupInstance>();
    TypeDescriptionOf<RenderObject_Mesh>();
    TypeDescriptionOf<Rollover>();
    RegisterDlgModelTypes();
    TypeDescriptionOf<AssetCollection>();
    TypeDescriptionOf<Handle<SoundBusSystem::BusHolder>>();
    TypeDescriptionOf<SoundSystem::Implementation::ChannelHolder>();
    TypeDescriptionOf<Subtitle>();
    TypeDescriptionOf<LightProbe>();
    TypeDescriptionOf<AfterEffect>();
    TypeDescriptionOf<RenderObject_Viewport>();
    TypeDescriptionOf<MoviePlayer>();
    TypeDescriptionOf<EnumMeshDebugRenderType>();
    TypeDescriptionOf<RenderObjectInterface>();
    // Lip sync 2's module, its line records and their maps; the subtitle ranges.
    TypeDescriptionOf<LipSync2>();
    TypeDescriptionOf<Map<PlaybackController*, LipSync2::PhonemeAnimationData>>();
    TypeDescriptionOf<Map<Handle<PhonemeTable>, Ptr<PlaybackController>>>();
    TypeDescriptionOf<DCArray<Range>>();
}

} // namespace

void InstallProgramTypeRegistration(GroupTypeRegistration registration) { spProgramTypes = registration; }
GroupTypeRegistration GetProgramTypeRegistration() { return spProgramTypes; }
void InstallProgramEventMappingType(MasterTypeGetter getter) { spProgramEventMapping = getter; }

std::span<const MasterTypeRow> MasterTypeTable() { return kMasterTypes; }

void RegisterAllTypes() {
    // 1. The operations of the intrinsic types, then the mixers, interpolation, comparison, arithmetic and
    //    computed values that every later value type may find on its members.
    MetaInstallVersionInfo();
    MetaInstallIntrinsicTypes();
    MetaInstallStateChecksum();
    RegisterMixerOperations();
    RegisterLerpOperations();
    RegisterComparisonOperations();
    RegisterArithmeticOperations();
    RegisterComputedValueOperations();

    // 2. The master table, then the engine's own types.
    for (const MasterTypeRow& row : kMasterTypes)
        if (row.mGetter) row.mGetter();
    RegisterEngineOwnTypes();

    // 3. The handle types and their mixers.
    RegisterHandleTypes();
    RegisterHandleMixers();

    // 4. The animated values.
    RegisterAnimatedValueTypes();

    // 5. The container instances, last.
    RegisterContainerTypeDescriptions();
}

void FreeAllTypes() {
    MetaFreeAllDescriptions();
    SerializedVersionInfo::SetStore(nullptr);
    SerializedVersionInfo::ClearRegistry();
    MetaSetDefaultOperation(MetaOperation_Convert, nullptr);
    MetaSetDefaultOperation(MetaOperation_StateChecksum, nullptr);
    MetaSetDefaultOperation(MetaOperation_BuildVersionInfo, nullptr);
    MetaSetVersionInfoSource(nullptr, nullptr);
}

} // namespace MetaRegistration
