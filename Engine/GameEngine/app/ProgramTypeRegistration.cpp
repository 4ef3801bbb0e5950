#include "GameEngine/app/ProgramTypeRegistration.h"

#include "GameEngine/animation/AnimationTypeRegistration.h"
#include "GameEngine/app/AnimatedValueRegistration.h"
#include "GameEngine/app/EngineHandleTypes.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/chore/ChoreTypeRegistration.h"
#include "GameEngine/containers/ContainerDescriptions.h"
#include "GameEngine/containers/ContainerTypeRegistration.h"
#include "GameEngine/dialog/DialogTypeRegistration.h"
#include "GameEngine/dlg/DlgTypeRegistration.h"
#include "GameEngine/lang/LangTypeRegistration.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/online/OnlineTypeRegistration.h"
#include "GameEngine/particles/ParticlesTypeRegistration.h"
#include "GameEngine/props/PropsTypeRegistration.h"
#include "GameEngine/render/RenderTypeRegistration.h"
#include "GameEngine/resource/ResourceTypeRegistration.h"
#include "GameEngine/scene/SceneTypeRegistration.h"
#include "GameEngine/sound/SoundTypeRegistration.h"
#include "GameEngine/text/TextTypeRegistration.h"

#include <cassert>

// The input mappers' handle mixer, instantiated here once like the engine's own.
ENGINE_INSTANTIATE_HANDLE_MIXER(InputMapper)

namespace {

// The engine's own types beyond the master table, by registered name (or the name of a family registered
// together), in the order start-up has always published them; each group supplies its own.
constexpr const char* kNamedTypeOrder[] = {
    "Quaternion",
    "Transform",
    "Sphere",
    "BoundingBox",
    "HandleBase",
    "PropertySet",
    "Handle<PropertySet>",
    "InputMapper", // the program's: the input mappers, their handle and their raw events
    "TextBuffer::Line",
    "Flags",
    "EnumBase",
    "DebugString",
    // The stored layouts' record and the map of one type's layouts by version CRC.
    "SerializedVersionInfo",
    "Map<unsignedint,SerializedVersionInfo,less<unsignedint>>",
    "SoundFootsteps::EnumMaterial",
    // Walk boxes with their records; walk paths read their segments by the name hash of their type.
    "WalkBoxes",
    "Handle<WalkBoxes>",
    "PathBase",
    // Scenes with their agent records; a scene binds its preload package by that type's extension.
    "Node",
    "Agent",
    "Scene",
    "Handle<Scene>",
    "LinkedList<Scene::AgentInfo,0>",
    "ResourcePatchSet::SetData",
    // Language databases are loaded by their extension.
    "LanguageDB",
    "PlaybackController",
    "BlockingValue",
    "BitPackedTrackTypes",
    "ResourceGroupInfo",
    "BinaryBuffer",
    "TransitionMap",
    // Agents name their skeleton by a handle key; stored sets find its type by the name hash.
    "Skeleton",
    "Handle<Skeleton>",
    "SklNodeData",
    "Camera",
    "Rule",
    "Rules",
    "IdleTransitionSettings",
    "SaveGame::AgentInfo",
    "SaveGame",
    // Agent modules whose objects hang on agents' nodes.
    "ScenePropertyListener",
    "WalkAnimator",
    "NavCam",
    "PathMover",
    "Mover",
    "AnimationManager",
    "PathTo",
    "Selectable",
    "Trigger",
    "LightInstance",
    "LightProbeData",
    "LightGroupInstance",
    "RenderObject_Mesh",
    "Rollover",
    "DlgModelTypes",
    "DialogTypes",
    "AssetCollection",
    "Handle<SoundBusSystem::BusHolder>",
    "SoundSystem::Implementation::ChannelHolder",
    "Subtitle",
    "LightProbe",
    "AfterEffect",
    "RenderObject_Viewport",
    "MoviePlayer",
    "EnumMeshDebugRenderType",
    "RenderObjectInterface",
    // Lip sync 2's module, its line records and their maps; the subtitle ranges.
    "LipSync2",
    "Map<PlaybackController*,LipSync2::PhonemeAnimationData,less<PlaybackController*>>",
    "Map<Handle<PhonemeTable>,Ptr<PlaybackController>,less<Handle<PhonemeTable>>>",
    "DCArray<Range>",
};

// The handle step: the resource types' handles in the order they are published, then their mixers in the
// order they are installed (the input mappers' among them).
#define ENGINE_HANDLE_TYPE_NAME(...) #__VA_ARGS__,
constexpr const char* kHandleTypeOrder[] = {ENGINE_COMPUTED_HANDLE_TYPES(ENGINE_HANDLE_TYPE_NAME)};
constexpr const char* kHandleMixerOrder[] = {ENGINE_MIXED_HANDLE_TYPES(ENGINE_HANDLE_TYPE_NAME)};
#undef ENGINE_HANDLE_TYPE_NAME

void RegisterProgramTypes() {
    TypeDescriptionOf<InputMapper>();
    TypeDescriptionOf<Handle<InputMapper>>();
    TypeDescriptionOf<InputMapper::RawEvent>();
}

void RegisterHandles() {
    RegisterHandleTypes();
    RegisterHandleMixers();
}

void RegisterAnimatedValues() { RegisterAnimatedValueTypes(); }

// The steps that call the groups above meta, in their order.
void RegisterOperations() {
    RegisterAnimationOperations();
    RegisterOnlineOperations();
}

constexpr MetaRegistration::ProgramTypeRegistration kSteps = {
    &RegisterOperations,
    &RegisterHandles,
    &RegisterAnimatedValues,
    &RegisterContainerTypeDescriptions,
};

} // namespace

void InstallProgramTypeRegistration() {
    // A second installation starts again from nothing.
    RemoveProgramTypeRegistration();
    MetaRegistration::RegisterMetaNamedTypes();
    RegisterContainerNamedTypes();
    RegisterResourceNamedTypes();
    RegisterPropsNamedTypes();
    RegisterAnimationNamedTypes();
    RegisterSceneNamedTypes();
    RegisterChoreNamedTypes();
    RegisterDlgNamedTypes();
    RegisterDialogNamedTypes();
    RegisterLangNamedTypes();
    RegisterSoundNamedTypes();
    RegisterRenderNamedTypes();
    RegisterOnlineNamedTypes();
    MetaRegistration::SupplyMasterType<InputMapper::EventMapping>();
    MetaRegistration::NamedTypes().Supply("InputMapper", &RegisterProgramTypes);
    MetaRegistration::NamedTypes().SetOrder(kNamedTypeOrder);
    assert(MetaRegistration::NamedTypes().Waiting().empty() && "every named type is supplied");
    assert(MetaRegistration::NamedTypes().Unordered().empty() && "every named type has its place");
    RegisterAnimationHandleTypes();
    RegisterSceneHandleTypes();
    RegisterChoreHandleTypes();
    RegisterDlgHandleTypes();
    RegisterDialogHandleTypes();
    RegisterLangHandleTypes();
    RegisterSoundHandleTypes();
    RegisterRenderHandleTypes();
    RegisterTextHandleTypes();
    RegisterParticlesHandleTypes();
    RegisterOnlineHandleTypes();
    HandleMixerRegistrations().Supply(MetaDescriptionNameOf<InputMapper>(), &InstallNewHandleMixer<InputMapper>);
    HandleTypeRegistrations().SetOrder(kHandleTypeOrder);
    HandleMixerRegistrations().SetOrder(kHandleMixerOrder);
    assert(HandleTypeRegistrations().Waiting().empty() && HandleTypeRegistrations().Unordered().empty());
    assert(HandleMixerRegistrations().Waiting().empty() && HandleMixerRegistrations().Unordered().empty());
    MetaRegistration::InstallProgramTypeRegistration(&kSteps);
}

void RemoveProgramTypeRegistration() {
    MetaRegistration::InstallProgramTypeRegistration(nullptr);
    MetaRegistration::ClearSuppliedTypes();
    ClearHandleTypeRegistrations();
}
