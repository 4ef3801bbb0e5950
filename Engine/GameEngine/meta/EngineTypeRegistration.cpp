/*
 * Builds the engine's type descriptions at start-up by calling getters in a fixed order, and takes
 * them down again at shutdown. A constant table of names is copied into a writable one on first
 * use; groups fill its empty getters by name, add further types to a second list, and the program
 * installs hooks for the later steps. All of that has to happen before RegisterAllTypes, which
 * walks the table and the list and does not come back for late arrivals. The state is static and
 * unlocked, so these calls must not overlap.
 */
#include "GameEngine/meta/EngineTypeRegistration.h"

#include <cassert>
#include <cstring>
#include <iterator>

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/ConsoleLineBuffer.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/meta/MetaCoreTypes.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

namespace MetaRegistration {

namespace {
// Borrowed, not copied: the installed structure has to stay alive for as long as RegisterAllTypes
// may read it.
const ProgramTypeRegistration* spProgram = nullptr;

// A row that meta leaves to the group owning its type, which supplies the getter.
constexpr const char* kSupplied = "the group that owns it";

// Step 2: the registered names in their fixed order. Meta's own types have their getters here; every other
// row gets its getter from its group's registration (SupplyMasterTypeGetter); a row none supplied has none.
constexpr MasterTypeRow kMasterTypes[] = {
    {"ActingOverridablePropOwner", nullptr, kSupplied},
    {"CameraFacingTypes", nullptr, kSupplied},
    {"Chore::EnumExtentsMode", nullptr, kSupplied},
    {"Color", &TypeDescriptionOf<Color>, nullptr},
    {"ColorHDR", &TypeDescriptionOf<ColorHDR>, nullptr},
    {"CompressedPhonemeKeys", nullptr, kSupplied},
    {"CompressedQuaternionKeys2", nullptr, kSupplied},
    {"CompressedSkeletonPoseKeys", nullptr, kSupplied},
    {"CompressedTransformKeys", nullptr, kSupplied},
    {"CompressedVector3Keys2", nullptr, kSupplied},
    {"CompressedVertexNormalKeys", nullptr, kSupplied},
    {"CompressedVertexPositionKeys", nullptr, kSupplied},
    {"CompressedPathBlockingValue", nullptr, kSupplied},
    {"DateStamp", &TypeDescriptionOf<DateStamp>, nullptr},
    {"DialogItem::EnumPlaybackMode", nullptr, kSupplied},
    {"DlgChoice", nullptr, kSupplied},
    {"DlgChoicesChildPre", nullptr, kSupplied},
    {"DlgChoicesChildPost", nullptr, kSupplied},
    {"DlgConditionalCase", nullptr, kSupplied},
    {"DlgConditionInput", nullptr, kSupplied},
    {"DlgConditionRule", nullptr, kSupplied},
    {"DlgConditionTime", nullptr, kSupplied},
    {"DlgFolderChild", nullptr, kSupplied},
    {"DlgNodeChoices", nullptr, kSupplied},
    {"DlgNodeConditional", nullptr, kSupplied},
    {"DlgNodeChore", nullptr, kSupplied},
    {"DlgNodeExchange", nullptr, kSupplied},
    {"DlgNodeExit", nullptr, kSupplied},
    {"DlgNodeIdle", nullptr, kSupplied},
    {"DlgNodeJump", nullptr, kSupplied},
    {"DlgNodeLogic", nullptr, kSupplied},
    {"DlgNodeNotes", nullptr, kSupplied},
    {"DlgObjectProps", nullptr, kSupplied},
    {"DlgNodeScript", nullptr, kSupplied},
    {"DlgNodeSequence", nullptr, kSupplied},
    {"DlgNodeSequence::Element", nullptr, kSupplied},
    {"DlgNodeParallel", nullptr, kSupplied},
    {"DlgNodeParallel::PElement", nullptr, kSupplied},
    {"DlgNodeStart", nullptr, kSupplied},
    {"DlgNodeText", nullptr, kSupplied},
    {"DlgNodeWait", nullptr, kSupplied},
    {"DlgNodeMarker", nullptr, kSupplied},
    {"DlgNodeStoryBoard", nullptr, kSupplied},
    {"DlgNodeCancelChoices", nullptr, kSupplied},
    {"DlgObjID", nullptr, kSupplied},
    {"LanguageRes", nullptr, kSupplied},
    {"LanguageResProxy", nullptr, kSupplied},
    {"LanguageLookupMap", nullptr, kSupplied},
    {"DlgNodeInstanceSequence::ElemInstanceData", nullptr, kSupplied},
    {"DlgNodeInstanceParallel::ElemInstanceData", nullptr, kSupplied},
    {"EnumDepthOfFieldType", &TypeDescriptionOf<EnumDepthOfFieldType>, nullptr},
    {"EnumEmitterSpawnShape", &TypeDescriptionOf<EnumEmitterSpawnShape>, nullptr},
    {"EnumeTangentModes", nullptr, kSupplied},
    {"EnumParticleAffectorType", &TypeDescriptionOf<EnumParticleAffectorType>, nullptr},
    {"EnumPlatformType", nullptr, kSupplied},
    {"EnumRenderMaskTest", &TypeDescriptionOf<EnumRenderMaskTest>, nullptr},
    {"EnumRenderMaskWrite", &TypeDescriptionOf<EnumRenderMaskWrite>, nullptr},
    {"EnumHTextAlignmentType", &TypeDescriptionOf<EnumHTextAlignmentType>, nullptr},
    {"EnumVTextAlignmentType", &TypeDescriptionOf<EnumVTextAlignmentType>, nullptr},
    {"EnumTextOrientationType", &TypeDescriptionOf<EnumTextOrientationType>, nullptr},
    {"EnumTonemapType", nullptr, kSupplied},
    {"EventStorage", nullptr, kSupplied},
    {"FileName<SoundEventBankDummy>", nullptr, kSupplied},
    {"FilterArea", &TypeDescriptionOf<FilterArea>, nullptr},
    {"FootSteps::FootstepBank", nullptr, kSupplied},
    {"Footsteps2::FootstepBank", nullptr, kSupplied},
    {"HermiteCurvePathSegment", nullptr, kSupplied},
    {"IdleSlotDefaults", nullptr, kSupplied},
    {"InputMapper::EventMapping", nullptr, kSupplied},
    {"InverseKinematics", nullptr, kSupplied},
    {"InverseKinematicsAttach", nullptr, kSupplied},
    {"KeyframedValue<RxVertexBufferSample<RxNormalSampleData,RxHeapAllocator>>", nullptr, kSupplied},
    {"KeyframedValue<Handle<Chore>>", nullptr, kSupplied},
    {"LightType", nullptr, kSupplied},
    {"LogicGroup", nullptr, kSupplied},
    {"Matrix4", &TypeDescriptionOf<Matrix4>, nullptr},
    {"MovieCaptureInfo", &TypeDescriptionOf<MovieCaptureInfo>, nullptr},
    {"NavCam::EnumMode", nullptr, kSupplied},
    {"PathSegment", nullptr, kSupplied},
    {"PhonemeKey", nullptr, kSupplied},
    {"PhonemeTable", nullptr, kSupplied},
    {"Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>", nullptr, kSupplied},
    {"Polar", &TypeDescriptionOf<Polar>, nullptr},
    {"PreloadPackage::ResourceKey", nullptr, kSupplied},
    {"PreloadPackage::ResourceSeenTimes", nullptr, kSupplied},
    {"PreloadPackage::RuntimeDataDialog", nullptr, kSupplied},
    {"PreloadPackage::RuntimeDataScene", nullptr, kSupplied},
    {"PreloadPackage::RuntimeDataDialog::DialogResourceInfo", nullptr, kSupplied},
    {"Procedural_LookAt", nullptr, kSupplied},
    {"Procedural_LookAt::Constraint", nullptr, kSupplied},
    {"DCArray<Procedural_LookAt::Constraint>", nullptr, kSupplied},
    {"Procedural_LookAt_Value", nullptr, kSupplied},
    {"ProceduralEyes", nullptr, kSupplied},
    {"Rect", &TypeDescriptionOf<Rect>, nullptr},
    {"Map<Symbol,Symbol,less<Symbol>>", nullptr, kSupplied},
    {"ResourceGroups", nullptr, kSupplied},
    {"SingleQuaternionValue", nullptr, kSupplied},
    {"SingleVector3Value", nullptr, kSupplied},
    {"SkeletonPoseValue", nullptr, kSupplied},
    {"SoundAmbience::AmbienceDefinition", nullptr, kSupplied},
    {"SoundReverbPreset", nullptr, kSupplied},
    {"SoundBusSystem::BusDescription", nullptr, kSupplied},
    {"SoundBusSystem::BusHolder", nullptr, kSupplied},
    {"SoundReverbDefinition", nullptr, kSupplied},
    {"SoundBusSnapshot::Snapshot", nullptr, kSupplied},
    {"SoundBusSnapshot::SnapshotSuite", nullptr, kSupplied},
    {"SoundBankWaveMap", nullptr, kSupplied},
    {"SoundEventBankMap", nullptr, kSupplied},
    {"SoundEventName<2>", nullptr, kSupplied},
    {"StringFilter", nullptr, kSupplied},
    {"Symbol", &TypeDescriptionOf<Symbol>, nullptr},
    {"Scene::AgentInfo", nullptr, kSupplied},
    {"TRange<float>", &TypeDescriptionOf<TRange<float>>, nullptr},
    {"UID::Generator", nullptr, kSupplied},
    {"UID::Owner", nullptr, kSupplied},
    {"Vector2", &TypeDescriptionOf<Vector2>, nullptr},
    {"Vector3", &TypeDescriptionOf<Vector3>, nullptr},
    {"WalkPath", nullptr, kSupplied},
    {"RxRenderStateBlock", nullptr, kSupplied},
    {"RxSamplerStateBlock", nullptr, kSupplied},
    {"RxToonGradientRegion", nullptr, kSupplied},
    {"TextAlignmentType", &TypeDescriptionOf<TextAlignmentType>, nullptr},
    {"ZTestFunction", nullptr, kSupplied},
    {"RxEffectBinaryDataHlsl_D3D", nullptr, kSupplied},
};
// Adding or dropping a row stops the build until the count is changed too. The check sees only the
// number of rows, so a swapped order or a name entered twice passes it.
static_assert(std::size(kMasterTypes) == 124, "the master table holds 124 names");

// The rows as they stand: meta's own getters and those supplied.
MasterTypeRow sMasterRows[std::size(kMasterTypes)] = {};
// Tells the zeroed array from a filled one. Before the first copy each mName is null, and
// comparing names against it would be undefined. The flag and the array are constant-initialised,
// so a call from another unit's static initialiser also finds them in a known state.
bool sbMasterRowsSet = false;

// Overwrites the whole array, which drops supplied getters and puts their waiting mark back.
// Setting the flag keeps the next MasterRows call from copying again over getters supplied in
// between.
void ResetMasterRows() {
    std::copy(std::begin(kMasterTypes), std::end(kMasterTypes), std::begin(sMasterRows));
    sbMasterRowsSet = true;
}

// Access from outside the reset goes through here, so that no caller meets the array before it is
// filled.
MasterTypeRow* MasterRows() {
    if (!sbMasterRowsSet) ResetMasterRows();
    return sMasterRows;
}

// Created on the first call and never deleted, so no destructor runs at exit and code that runs
// late in shutdown can still reach the list.
TypeRegistrationList& NamedTypeList() {
    static TypeRegistrationList* list = new TypeRegistrationList;
    return *list;
}

} // namespace

// Replaces whatever was installed before; only the pointer is kept.
void InstallProgramTypeRegistration(const ProgramTypeRegistration* registration) { spProgram = registration; }

// The span views the live rows, so a getter supplied later shows through a span taken earlier. It
// always covers all 124 rows, including those still waiting.
std::span<const MasterTypeRow> MasterTypeTable() { return {MasterRows(), std::size(kMasterTypes)}; }

// Finds the row by exact, case-sensitive text, so name must not be null and must match the table's
// spelling. For example, supplying "WalkPath" fills its empty getter and returns true; a second
// call for it, or one for "Color", which has its getter from the start, trips the assertion, or
// returns false where assertions are compiled out.
bool SupplyMasterTypeGetter(const char* name, MasterTypeGetter getter) {
    for (MasterTypeRow& row : std::span(MasterRows(), std::size(kMasterTypes))) {
        if (std::strcmp(row.mName, name) != 0) continue;
        // Meta's own rows and rows already supplied keep their getter.
        assert(!row.mGetter && "a master row gets its getter once");
        // A null getter is refused without an assertion, and the row goes on waiting.
        if (row.mGetter || !getter) return false;
        row.mGetter = getter;
        // Keeps the table's rule that a row has either a getter or someone it waits for, not both.
        row.mWaitsFor = nullptr;
        return true;
    }
    // A string literal is never null, so its negation is always false: reaching this line fails
    // the assertion and shows the text.
    assert(!"the master table has no row of that name");
    return false;
}

// Copies the names in table order; an empty result means that every row has a getter. Before any
// group has supplied one, 21 of the 124 rows have getters from the table itself, so the result
// holds 103 names.
std::vector<std::string> WaitingMasterRows() {
    std::vector<std::string> waiting;
    for (const MasterTypeRow& row : MasterTypeTable())
        if (!row.mGetter) waiting.emplace_back(row.mName);
    return waiting;
}

// Hands out the same list that RegisterAllTypes runs in step 2, so what callers add or order
// through the reference takes effect there.
TypeRegistrationList& NamedTypes() { return NamedTypeList(); }

// None of these types has a row in the master table, so this list is their way into step 2. The
// call only supplies them; RegisterAllTypes runs the list later, so this has to come first.
void RegisterMetaNamedTypes() {
    TypeRegistrationList& named = NamedTypeList();
    named.SupplyType<Quaternion>();
    named.SupplyType<Transform>();
    named.SupplyType<Sphere>();
    named.SupplyType<BoundingBox>();
    named.SupplyType<ConsoleLineBuffer::Line>();
    named.SupplyType<Flags>();
    named.SupplyType<EnumBase>();
    named.SupplyType<DebugString>();
    named.SupplyType<SerializedVersionInfo>();
}

// Leaves the installed program hooks and any descriptions already built alone. Before another
// registration the groups have to supply their getters and named types again, because a row
// without a getter is passed over.
void ClearSuppliedTypes() {
    ResetMasterRows();
    NamedTypeList().Clear();
}

// The program hooks are tested one by one, so a null hook skips its own part while the others
// still run.
void RegisterAllTypes() {
    assert(spProgram && "the program installs its type registration first");
    // 1. The operations of the intrinsic types, then the mixers, interpolation, comparison, arithmetic and
    //    computed values that every later value type may find on its members.
    MetaInstallVersionInfo();
    MetaInstallIntrinsicTypes();
    MetaInstallStateChecksum();
    if (spProgram && spProgram->mOperations) spProgram->mOperations();

    // 2. The master table, then the engine's own types in the program's order.
    for (const MasterTypeRow& row : MasterTypeTable())
        if (row.mGetter) row.mGetter();
    // Runs after the whole master table, so types on this list come behind every master row.
    NamedTypeList().Run();

    // 3. The handle types and their mixers.
    if (spProgram && spProgram->mHandleTypes) spProgram->mHandleTypes();

    // 4. The animated values.
    if (spProgram && spProgram->mAnimatedValues) spProgram->mAnimatedValues();

    // 5. The container instances, last.
    if (spProgram && spProgram->mContainers) spProgram->mContainers();
}

// Undoes the results of registration but not its inputs: the master rows, the named list and the
// installed hooks keep their contents, and ClearSuppliedTypes is the call that resets the first
// two.
void FreeAllTypes() {
    MetaFreeAllDescriptions();
    SerializedVersionInfo::SetStore(nullptr);
    SerializedVersionInfo::ClearRegistry();
    // These defaults are set by operation id and not on any one type, so they are cleared one by
    // one here, apart from the descriptions.
    MetaSetDefaultOperation(MetaOperation_Convert, nullptr);
    MetaSetDefaultOperation(MetaOperation_StateChecksum, nullptr);
    MetaSetDefaultOperation(MetaOperation_BuildVersionInfo, nullptr);
    MetaSetVersionInfoSource(nullptr, nullptr);
}

} // namespace MetaRegistration
