#include "GameEngine/meta/EngineTypeRegistration.h"

#include <cassert>

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/BinaryBuffer.h"
#include "GameEngine/animation/BitPackedTrackTypes.h"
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
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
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
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "GameEngine/sound/SoundEventBankDummy.h"
#include "GameEngine/sound/SoundFootsteps.h"
#include "GameEngine/sound/SoundReverbPreset.h"

namespace MetaRegistration {

namespace {
GroupTypeRegistration spProgramTypes = nullptr;
} // namespace

void InstallProgramTypeRegistration(GroupTypeRegistration registration) { spProgramTypes = registration; }
GroupTypeRegistration GetProgramTypeRegistration() { return spProgramTypes; }

void RegisterAllTypes() {
    MetaInstallVersionInfo();
    MetaInstallIntrinsicTypes();
    MetaInstallStateChecksum();

    // The numbers, bool and String are published by their operations above.
    TypeDescriptionOf<Symbol>();
    TypeDescriptionOf<Vector2>();
    TypeDescriptionOf<Vector3>();
    TypeDescriptionOf<Quaternion>();
    TypeDescriptionOf<Matrix4>();
    TypeDescriptionOf<Transform>();
    TypeDescriptionOf<Color>();
    TypeDescriptionOf<ColorHDR>();
    TypeDescriptionOf<Polar>();
    TypeDescriptionOf<Rect>();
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
    TypeDescriptionOf<EnumHTextAlignmentType>();
    TypeDescriptionOf<EnumVTextAlignmentType>();
    TypeDescriptionOf<TextAlignmentType>();
    TypeDescriptionOf<SoundFootsteps::EnumMaterial>();
    // Value types of the scene settings.
    TypeDescriptionOf<EnumTonemapType>();
    TypeDescriptionOf<SoundReverbPreset>();
    TypeDescriptionOf<FileName<SoundEventBankDummy>>();
    // Walk boxes with their records; walk paths read their segments by the name hash of their type.
    TypeDescriptionOf<WalkBoxes>();
    TypeDescriptionOf<Handle<WalkBoxes>>();
    TypeDescriptionOf<PathBase>();
    TypeDescriptionOf<PathSegment>();
    TypeDescriptionOf<HermiteCurvePathSegment>();
    TypeDescriptionOf<WalkPath>();
    // Scenes with their agent records; a scene binds its preload package by that type's extension.
    TypeDescriptionOf<Agent>();
    TypeDescriptionOf<Scene>();
    TypeDescriptionOf<Handle<Scene>>();
    TypeDescriptionOf<Scene::AgentInfo>();
    TypeDescriptionOf<LinkedList<Scene::AgentInfo, 0>>();
    TypeDescriptionOf<DCArray<HandleLock<Scene>>>();
    TypeDescriptionOf<PreloadPackage::RuntimeDataScene>();
    TypeDescriptionOf<ResourcePatchSet::SetData>();
    TypeDescriptionOf<PlaybackController>();
    RegisterAnimatedValueTypes();
    RegisterBitPackedTrackTypes();
    RegisterHandleTypes();
    RegisterMixerOperations();
    RegisterHandleMixers();
    RegisterLerpOperations();
    RegisterComparisonOperations();
    RegisterArithmeticOperations();
    RegisterComputedValueOperations();
    TypeDescriptionOf<ResourceGroupInfo>();
    TypeDescriptionOf<BinaryBuffer>();
    TypeDescriptionOf<TransitionMap>();
    TypeDescriptionOf<Camera>();
    TypeDescriptionOf<LogicGroup>();
    TypeDescriptionOf<Rule>();
    TypeDescriptionOf<Rules>();
    TypeDescriptionOf<IdleTransitionSettings>();
    TypeDescriptionOf<IdleSlotDefaults>();
    TypeDescriptionOf<SaveGame::AgentInfo>();
    TypeDescriptionOf<SaveGame>();
    // Agent modules whose objects hang on agents' nodes.
    TypeDescriptionOf<ScenePropertyListener>();
    TypeDescriptionOf<WalkAnimator>();
    TypeDescriptionOf<Mover>();
    TypeDescriptionOf<PathTo>();
    TypeDescriptionOf<Selectable>();
    TypeDescriptionOf<Trigger>();
    TypeDescriptionOf<Rollover>();
    RegisterDlgModelTypes();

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
