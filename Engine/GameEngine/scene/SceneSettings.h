#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/render/EnumTonemapType.h"
#include "GameEngine/render/LightProbeData.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/FileName.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundEventBankDummy.h"
#include "GameEngine/sound/SoundReverbDefinition.h"
#include "GameEngine/sound/SoundReverbPreset.h"

#include <cstdint>

// The values a scene takes from the keys of its scene agent that have no other home in the scene: post
// effects, fog, lighting environment, brush, specular and frame-buffer settings, and the sound resources.
// Values without a stated default start at zero (false) until their key is pushed.
struct SceneSettings {
    String mActiveCamera; // the layer names the camera layers select their camera by
    Handle<SoundBusSnapshot::SnapshotSuite> mhSnapshotSuite;
    Handle<SoundReverbDefinition> mhReverbDefinition;
    DCArray<FileName<SoundEventBankDummy>> mEventBanks;

    bool mbAfterEffectsEnabled = false;
    Color mGlowClearColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    bool mbFXAntiAliasing = false;
    bool mbFXColorEnabled = false;
    Color mFXColorTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mFXColorOpacity = 0.0f;
    // The camera's override of the colour effect.
    bool mbFXColorOverride = false;
    Color mFXColorOverrideTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mFXColorOverrideOpacity = 0.0f;
    bool mbFXSharpShadowsEnabled = false;
    bool mbFXLevelsEnabled = false;
    float mFXLevelsBlackPoint = 0.0f;
    float mFXLevelsWhitePoint = 0.0f;
    float mFXLevelsIntensity = 0.0f;

    EnumTonemapType mFXTonemapType = EnumTonemapType(0);
    bool mbFXTonemapEnabled = false;
    bool mbFXTonemapDOFEnabled = false;
    float mFXTonemapIntensity = 0.0f;
    float mFXTonemapWhitePoint = 1.0f;
    float mFXTonemapBlackPoint = 0.0f;
    float mFXTonemapFilmicPivot = 0.0f;
    float mFXTonemapFilmicShoulderIntensity = 0.0f;
    float mFXTonemapFilmicToeIntensity = 0.0f;
    float mFXTonemapFarWhitePoint = 0.0f;
    float mFXTonemapFarBlackPoint = 0.0f;
    float mFXTonemapFarFilmicPivot = 0.0f;
    float mFXTonemapFarFilmicShoulderIntensity = 0.0f;
    float mFXTonemapFarFilmicToeIntensity = 0.0f;
    float mFXBloomThreshold = 0.0f;
    float mFXBloomIntensity = 0.0f;

    bool mbFXAmbientOcclusionEnabled = false;
    float mFXAmbientOcclusionIntensity = 0.0f;
    float mFXAmbientOcclusionFalloff = 0.0f;
    float mFXAmbientOcclusionRadius = 0.0f;
    float mFXAmbientOcclusionLightmap = 0.0f;

    bool mbFXDOFEnabled = false;
    bool mbFXDOFFOVAdjustEnabled = false;
    bool mbFXDOFAutoFocusEnabled = false;
    float mFXDOFNear = 0.0f;
    float mFXDOFFar = 0.0f;
    float mFXDOFNearFalloff = 0.0f;
    float mFXDOFFarFalloff = 0.0f;
    float mFXDOFNearMax = 0.0f;
    float mFXDOFFarMax = 0.0f;
    float mFXDOFVignetteMax = 0.0f;
    bool mbFXVignetteTintEnabled = false;
    bool mbFXVignetteDOFEnabled = false;
    Color mFXVignetteTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mFXVignetteFalloff = 0.0f;
    float mFXVignetteCenter = 0.0f;
    float mFXVignetteCorners = 0.0f;

    bool mbFogEnabled = false;
    Color mFogColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mFogNearPlane = 0.0f;
    float mFogFarPlane = 0.0f;

    bool mbLightEnvReflectionEnabled = false;
    Handle<RxTexture> mhLightEnvReflectionTexture;
    float mLightEnvReflectionIntensity = 0.0f;
    Color mLightEnvReflectionTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    bool mbLightEnvEnabled = false;
    Handle<LightProbeData> mhLightEnvProbeData;
    float mLightEnvIntensity = 0.0f;
    float mLightEnvSaturation = 0.0f;
    Color mLightEnvTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    Color mLightEnvBackgroundColor = Color(0.0f, 0.0f, 0.0f, 1.0f);

    bool mbFXBrushDOFEnable = false;
    bool mbFXBrushOutlineEnable = false;
    bool mbFXBrushOutlineFilterEnable = false;
    float mFXBrushOutlineSize = 0.0f;
    float mFXBrushOutlineThreshold = 0.0f;
    float mFXBrushOutlineColorThreshold = 0.0f;
    float mFXBrushOutlineFalloff = 0.0f;
    float mFXBrushNearOutlineScale = 0.0f;
    Handle<RxTexture> mhFXBrushNearTexture;
    Handle<RxTexture> mhFXBrushFarTexture;
    float mFXBrushNearScale = 0.0f;
    float mFXBrushNearDetail = 0.0f;
    float mFXBrushFarScale = 0.0f;
    float mFXBrushFarDetail = 0.0f;
    float mFXBrushFarScaleBoost = 0.0f;
    float mFXBrushFarPlane = 0.0f;
    float mFXBrushFarPlaneFalloff = 0.0f;
    float mFXBrushFarPlaneMaxScale = 0.0f;

    bool mbFrameBufferScaleOverride = false;
    float mFrameBufferScaleFactor = 1.0f;
    bool mbSpecularMultiplierEnabled = false;
    float mSpecularColorMultiplier = 1.0f;
    float mSpecularIntensityMultiplier = 1.0f;
    float mSpecularExponentMultiplier = 1.0f;
    bool mbHDRLightmapsEnabled = false;
    float mHDRLightmapsIntensity = 1.0f;
};

// The engine-wide levels and reverb preset that the scene agents' audio keys set: the master level, the scene
// audio volumes (voice, effects, ambient, music; the engine reads them through GameEngine's scene audio
// volumes) and the reverb preset; the sound system reads them. They keep their last values across scenes.
struct SceneAudioState {
    enum eVolume { eVoice, eSFX, eAmbient, eMusic, eVolumeCount };
    static inline float sMasterLevel = 1.0f;
    static inline float sVolumes[eVolumeCount] = {1.0f, 1.0f, 1.0f, 1.0f};
    static inline int32_t sReverbPreset = 0;
};

