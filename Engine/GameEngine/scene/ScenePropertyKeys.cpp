/*
 * Builds a constant table that pairs each scene key with the type its value must have and a
 * function that writes the value into the scene. The row builders take a member pointer or a
 * setter as template argument and derive both the type and the apply function from it, so the two
 * cannot disagree. HookAll walks the table and registers a SceneKeyHook per row on a property set.
 * When a value arrives, the hook compares its type with the row's and then runs the row's apply
 * function on its scene. Hooks keep pointers into the table, which lives as long as the program.
 */
#include "GameEngine/scene/ScenePropertyKeys.h"

#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <type_traits>

namespace {

template <class M>
struct MemberOf;
// Splits a member pointer into its class and its value type: &SceneSettings::mFogColor gives
// SceneSettings and Color. The general template has no body, so a row built from something that is
// not a member pointer does not compile.
template <class C, class T>
struct MemberOf<T C::*> {
    using Class = C;
    using Value = T;
};

template <class M>
struct MethodArgument;
// Matches setters of Scene that return void and take one argument. Const and reference are
// stripped because the value arrives as a plain object behind a void pointer: SetWalkBoxes(const
// Handle<WalkBoxes>&) gives Handle<WalkBoxes>, SetTimeScale(float) gives float.
template <class A>
struct MethodArgument<void (Scene::*)(A)> {
    using Value = std::remove_cvref_t<A>;
};

// Rows keep the address of this function rather than its result, so a type description is looked
// up when a hook needs it and not while the table is being set up.
template <class T>
MetaClassDescription* TypeOf() {
    return TypeDescriptionOf<T>();
}

// A setting lives on the scene itself or among its other settings.
template <auto F>
auto& Field(Scene& scene) {
    // The choice must be made at compile time, since only one of the two expressions is valid for
    // a given member. A member that Scene inherits from a base would carry the base's class here
    // and fail to compile in the second branch.
    if constexpr (std::is_same_v<typename MemberOf<decltype(F)>::Class, Scene>)
        return scene.*F;
    else
        return scene.mSettings.*F;
}

template <class T>
bool Same(const T& a, const T& b) {
    // Colors use their own comparison, and handles are equal when they refer to the same object
    // info, whatever the resource contains. Other types use ==, so a NaN float never equals itself
    // and counts as a change each time.
    if constexpr (std::is_same_v<T, Color>)
        return a.Equals(b);
    else if constexpr (std::is_base_of_v<HandleBase, T>)
        return a.GetHandleObjectInfo() == b.GetHandleObjectInfo();
    else
        return a == b;
}

template <auto F>
using ValueOf = typename MemberOf<decltype(F)>::Value;

// Writes without comparing and tells nobody. The cast is unchecked here and in the other apply
// functions: it relies on SceneKeyHook::Call having matched the type first.
template <auto F>
void Store(Scene& scene, const void* value) {
    Field<F>(scene) = *static_cast<const ValueOf<F>*>(value);
}

// Skips the assignment when the value is the same, but like Store it raises no render change.
template <auto F>
void StoreChanged(Scene& scene, const void* value) {
    const auto& v = *static_cast<const ValueOf<F>*>(value);
    if (!Same(Field<F>(scene), v)) Field<F>(scene) = v;
}

template <auto F, uint32_t Mask>
void Render(Scene& scene, const void* value) {
    const auto& v = *static_cast<const ValueOf<F>*>(value);
    // Pushing an equal value again must not mark the scene as changed.
    if (Same(Field<F>(scene), v)) return;
    // The value goes in before the mark, because MarkRenderChanged may call straight into the
    // render handler with this scene, which then finds the new value.
    Field<F>(scene) = v;
    scene.MarkRenderChanged(Mask);
}

// The lighting environment keys need the probe set before the change reaches the renderer.
template <auto F, uint32_t Mask>
void RenderWithProbes(Scene& scene, const void* value) {
    const auto& v = *static_cast<const ValueOf<F>*>(value);
    if (Same(Field<F>(scene), v)) return;
    // The result is not used. The call comes after the comparison, so an unchanged value does not
    // cause it, and it runs while the scene still holds the old value.
    scene.GetLightProbeList();
    Field<F>(scene) = v;
    scene.MarkRenderChanged(Mask);
}

// Passes every value on, equal or not; any comparison or clamping is up to the setter.
// SetTimeScale returns early on an equal scale, while SetRenderPriority places the scene in the
// open list again each time.
template <auto M>
void Call(Scene& scene, const void* value) {
    (scene.*M)(*static_cast<const typename MethodArgument<decltype(M)>::Value*>(value));
}

template <auto F>
constexpr ScenePropertyKey StoreRow(const char* key) {
    return {key, &TypeOf<ValueOf<F>>, &Store<F>, false};
}
template <auto F>
constexpr ScenePropertyKey ChangedRow(const char* key) {
    return {key, &TypeOf<ValueOf<F>>, &StoreChanged<F>, false};
}
template <auto F, uint32_t Mask>
constexpr ScenePropertyKey RenderRow(const char* key) {
    return {key, &TypeOf<ValueOf<F>>, &Render<F, Mask>, false};
}
template <auto F, uint32_t Mask>
constexpr ScenePropertyKey ProbeRow(const char* key) {
    return {key, &TypeOf<ValueOf<F>>, &RenderWithProbes<F, Mask>, false};
}
template <auto M>
constexpr ScenePropertyKey CallRow(const char* key, bool onlyWhenPresent = false) {
    return {key, &TypeOf<typename MethodArgument<decltype(M)>::Value>, &Call<M>, onlyWhenPresent};
}
// Handle keys that only re-bind the member.
template <auto F>
constexpr ScenePropertyKey HandleRow(const char* key, bool onlyWhenPresent = false) {
    // Same apply function as StoreRow; the difference is that the caller can ask for the key to be
    // hooked only when present.
    return {key, &TypeOf<ValueOf<F>>, &Store<F>, onlyWhenPresent};
}

using S = Scene;
using X = SceneSettings;

// Row order is hooking order. The rows that pass true are all audio ones: a set without those keys
// gets no hook for them, so the engine-wide levels in SceneAudioState stay as they were. The
// second template argument of the render rows is a bit mask for MarkRenderChanged, and bits
// combine: 0x22 raises 0x20 and 0x02 together.
const ScenePropertyKey kTable[] = {
    RenderRow<&S::mAmbientColor, 0x08>("Ambient Color"),
    RenderRow<&S::mShadowColor, 0x02>("Shadow Color"),
    CallRow<&S::SetActiveCameraName>("Active Camera"),
    CallRow<&S::SetWalkBoxes>("Walk Boxes"),
    CallRow<&S::SetFootstepWalkBoxes>("Footstep Walk Boxes"),
    CallRow<&S::SetRenderPriority>("Scene Render Priority"),
    CallRow<&S::SetExcludeFromSaveGames>("Exclude From Save Games"),
    CallRow<&S::SetTimeScale>("Scene Time Scale"),
    StoreRow<&S::mbInputEnabled>("Scene Input Enabled"),
    CallRow<&S::SetAudioListenerAgent>("Scene Audio: Listener", true),
    CallRow<&S::SetAudioPlayerOriginAgent>("Scene Audio: Player Origin", true),
    CallRow<&S::SetAudioMasterLevel>("Scene Audio: Master", true),
    CallRow<&S::SetAudioVoiceLevel>("Scene Audio: Voice", true),
    CallRow<&S::SetAudioSfxLevel>("Scene Audio: SFX", true),
    CallRow<&S::SetAudioMusicLevel>("Scene Audio: Music", true),
    CallRow<&S::SetAudioAmbientLevel>("Scene Audio: Ambient", true),
    HandleRow<&X::mhSnapshotSuite>("Scene Audio: Snapshot Suite", true),
    HandleRow<&X::mhReverbDefinition>("Scene Audio: Reverb Definition", true),
    CallRow<&S::SetAudioReverbPreset>("Scene Audio Reverb", true),
    CallRow<&S::SetEventBanks>("Scene Audio Event Banks"),
    StoreRow<&S::mbPreloadable>("Scene Preloadable"),
    StoreRow<&X::mbAfterEffectsEnabled>("After Effects Enabled"),
    StoreRow<&X::mGlowClearColor>("Glow Clear Color"),
    StoreRow<&X::mbFXAntiAliasing>("FX anti-aliasing"),
    RenderRow<&X::mbFXColorEnabled, 0x22>("FX Color Enabled"),
    RenderRow<&X::mFXColorTint, 0x02>("FX Color Tint"),
    RenderRow<&X::mFXColorOpacity, 0x02>("FX Color Opacity"),
    StoreRow<&X::mbFXSharpShadowsEnabled>("FX Sharp Shadows Enabled"),
    StoreRow<&X::mbFXLevelsEnabled>("FX Levels Enabled"),
    StoreRow<&X::mFXLevelsBlackPoint>("FX Levels Black Point"),
    StoreRow<&X::mFXLevelsWhitePoint>("FX Levels White Point"),
    StoreRow<&X::mFXLevelsIntensity>("FX Levels Intensity"),
    StoreRow<&X::mFXTonemapType>("FX Tonemap Type"),
    StoreRow<&X::mbFXTonemapEnabled>("FX Tonemap Enabled"),
    StoreRow<&X::mbFXTonemapDOFEnabled>("FX Tonemap DOF Enabled"),
    CallRow<&S::SetFXTonemapIntensity>("FX Tonemap Intensity"),
    CallRow<&S::SetFXTonemapWhitePoint>("FX Tonemap White Point"),
    ChangedRow<&X::mFXTonemapBlackPoint>("FX Tonemap Black Point"),
    StoreRow<&X::mFXTonemapFilmicPivot>("FX Tonemap Filmic Pivot"),
    StoreRow<&X::mFXTonemapFilmicShoulderIntensity>("FX Tonemap Filmic Shoulder Intensity"),
    StoreRow<&X::mFXTonemapFilmicToeIntensity>("FX Tonemap Filmic Toe Intensity"),
    StoreRow<&X::mFXTonemapFarWhitePoint>("FX Tonemap Far White Point"),
    StoreRow<&X::mFXTonemapFarBlackPoint>("FX Tonemap Far Black Point"),
    StoreRow<&X::mFXTonemapFarFilmicPivot>("FX Tonemap Far Filmic Pivot"),
    StoreRow<&X::mFXTonemapFarFilmicShoulderIntensity>("FX Tonemap Far Filmic Shoulder Intensity"),
    StoreRow<&X::mFXTonemapFarFilmicToeIntensity>("FX Tonemap Far Filmic Toe Intensity"),
    StoreRow<&X::mFXBloomThreshold>("FX Bloom Threshold"),
    StoreRow<&X::mFXBloomIntensity>("FX Bloom Intensity"),
    RenderRow<&X::mbFXAmbientOcclusionEnabled, 0x0A>("FX Ambient Occlusion Enabled"),
    RenderRow<&X::mFXAmbientOcclusionIntensity, 0x02>("FX Ambient Occlusion Intensity"),
    RenderRow<&X::mFXAmbientOcclusionFalloff, 0x02>("FX Ambient Occlusion Falloff"),
    ChangedRow<&X::mFXAmbientOcclusionRadius>("FX Ambient Occlusion Radius"),
    RenderRow<&X::mFXAmbientOcclusionLightmap, 0x02>("FX Ambient Occlusion Lightmap"),
    RenderRow<&X::mbFXDOFEnabled, 0x20>("FX DOF Enabled"),
    StoreRow<&X::mbFXDOFFOVAdjustEnabled>("FX DOF FOV Adjust Enabled"),
    StoreRow<&X::mbFXDOFAutoFocusEnabled>("FX DOF Auto Focus Enabled"),
    StoreRow<&X::mFXDOFNear>("FX DOF Near"),
    StoreRow<&X::mFXDOFFar>("FX DOF Far"),
    StoreRow<&X::mFXDOFNearFalloff>("FX DOF Near Falloff"),
    StoreRow<&X::mFXDOFFarFalloff>("FX DOF Far Falloff"),
    StoreRow<&X::mFXDOFNearMax>("FX DOF Near Max"),
    StoreRow<&X::mFXDOFFarMax>("FX DOF Far Max"),
    StoreRow<&X::mFXDOFVignetteMax>("FX DOF Vignette Max"),
    StoreRow<&X::mbFXVignetteTintEnabled>("FX Vignette Tint Enabled"),
    StoreRow<&X::mbFXVignetteDOFEnabled>("FX Vignette DOF Enabled"),
    StoreRow<&X::mFXVignetteTint>("FX Vignette Tint"),
    StoreRow<&X::mFXVignetteFalloff>("FX Vignette Falloff"),
    StoreRow<&X::mFXVignetteCenter>("FX Vignette Center"),
    StoreRow<&X::mFXVignetteCorners>("FX Vignette Corners"),
    StoreRow<&X::mbFogEnabled>("Fog Enabled"),
    ChangedRow<&X::mFogColor>("Fog Color"),
    ChangedRow<&X::mFogNearPlane>("Fog Near Plane"),
    ChangedRow<&X::mFogFarPlane>("Fog Far Plane"),
    ProbeRow<&X::mbLightEnvReflectionEnabled, 0x28>("LightEnv Reflection Enabled"),
    RenderRow<&X::mhLightEnvReflectionTexture, 0x28>("LightEnv Reflection Texture"),
    RenderRow<&X::mLightEnvReflectionIntensity, 0x08>("LightEnv Reflection Intensity"),
    RenderRow<&X::mLightEnvReflectionTint, 0x08>("LightEnv Reflection Tint"),
    ProbeRow<&X::mbLightEnvEnabled, 0x88>("LightEnv Enabled"),
    ProbeRow<&X::mhLightEnvProbeData, 0x88>("LightEnv Probe Data"),
    RenderRow<&X::mLightEnvIntensity, 0x88>("LightEnv Intensity"),
    RenderRow<&X::mLightEnvSaturation, 0x88>("LightEnv Saturation"),
    RenderRow<&X::mLightEnvTint, 0x88>("LightEnv Tint"),
    StoreRow<&X::mLightEnvBackgroundColor>("LightEnv Background Color"),
    RenderRow<&X::mbFXBrushDOFEnable, 0x20>("FX Brush DOF Enable"),
    RenderRow<&X::mbFXBrushOutlineEnable, 0x20>("FX Brush Outline Enable"),
    StoreRow<&X::mbFXBrushOutlineFilterEnable>("FX Brush Outline Filter Enable"),
    StoreRow<&X::mFXBrushOutlineSize>("FX Brush Outline Size"),
    StoreRow<&X::mFXBrushOutlineThreshold>("FX Brush Outline Threshold"),
    StoreRow<&X::mFXBrushOutlineColorThreshold>("FX Brush Outline Color Threshold"),
    StoreRow<&X::mFXBrushOutlineFalloff>("FX Brush Outline Falloff"),
    StoreRow<&X::mFXBrushNearOutlineScale>("FX Brush Near Outline Scale"),
    HandleRow<&X::mhFXBrushNearTexture>("FX Brush Near Texture"),
    HandleRow<&X::mhFXBrushFarTexture>("FX Brush Far Texture"),
    StoreRow<&X::mFXBrushNearScale>("FX Brush Near Scale"),
    StoreRow<&X::mFXBrushNearDetail>("FX Brush Near Detail"),
    StoreRow<&X::mFXBrushFarScale>("FX Brush Far Scale"),
    StoreRow<&X::mFXBrushFarDetail>("FX Brush Far Detail"),
    StoreRow<&X::mFXBrushFarScaleBoost>("FX Brush Far Scale Boost"),
    StoreRow<&X::mFXBrushFarPlane>("FX Brush Far Plane"),
    StoreRow<&X::mFXBrushFarPlaneFalloff>("FX Brush Far Plane Falloff"),
    StoreRow<&X::mFXBrushFarPlaneMaxScale>("FX Brush Far Plane Max Scale"),
    StoreRow<&X::mbFrameBufferScaleOverride>("Frame Buffer Scale Override"),
    StoreRow<&X::mFrameBufferScaleFactor>("Frame Buffer Scale Factor"),
    RenderRow<&X::mbSpecularMultiplierEnabled, 0x08>("Specular Multiplier Enabled"),
    RenderRow<&X::mSpecularColorMultiplier, 0x08>("Specular Color Multiplier"),
    RenderRow<&X::mSpecularIntensityMultiplier, 0x08>("Specular Intensity Multiplier"),
    RenderRow<&X::mSpecularExponentMultiplier, 0x02>("Specular Exponent Multiplier"),
    RenderRow<&X::mbHDRLightmapsEnabled, 0x08>("HDR lightmaps Enabled"),
    RenderRow<&X::mHDRLightmapsIntensity, 0x08>("HDR lightmaps Intensity"),
};
// Adding or removing a row means changing kCount too, or the build stops. A key listed twice is
// not caught here.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == ScenePropertyKeys::kCount, "one row per scene key");

} // namespace

namespace ScenePropertyKeys {

// The table has no end marker; walk it with kCount.
const ScenePropertyKey* GetTable() { return kTable; }

// Searches linearly and makes a Symbol for each row it passes, so a miss costs all 109.
const ScenePropertyKey* Find(const Symbol& key) {
    for (const ScenePropertyKey& row : kTable)
        if (Symbol(row.mKey) == key) return &row;
    return nullptr;
}

int32_t HookAll(Scene* scene, PropertySet& set) {
    if (!scene) return 0;
    int32_t hooked = 0;
    for (const ScenePropertyKey& row : kTable) {
        const Symbol key(row.mKey);
        // The test happens once, at hooking time: a key added to the set later gets no hook from
        // this call.
        if (row.mbOnlyWhenPresent && !set.ExistKey(key, true)) continue;
        SceneKeyHook* hook = NewCallbackEntry<SceneKeyHook>(scene, &row);
        // Counts only hooks that were created and accepted. A set with none of the ten optional
        // keys gives at most 109 - 10 = 99.
        if (hook && set.AddKeyCallback(key, hook)) ++hooked;
    }
    return hooked;
}

} // namespace ScenePropertyKeys

// Equal means the same row for the same scene. Rows are compared by address, which works because
// they all come from the one table, and a callback of another kind fails the cast and is unequal.
bool SceneKeyHook::Equals(const FunctionBase& other) const {
    const auto* o = dynamic_cast<const SceneKeyHook*>(&other);
    return o && o->mpScene == mpScene && o->mpRow == mpRow;
}

MetaClassDescription* SceneKeyHook::GetArgumentType() const { return mpRow ? mpRow->mType() : nullptr; }

void SceneKeyHook::Call(const void* value, MetaClassDescription* type) {
    // A null value is dropped here, since the apply functions dereference it without a test.
    if (!mpScene || !mpRow || !value) return;
    // The lists check the type before calling; a value handed over without its type, or with another, is
    // not read at all.
    if (type != mpRow->mType()) return;
    // Reached only with the row's exact type, which is what makes the cast inside the apply
    // function valid.
    mpRow->mApply(*mpScene, value);
}
