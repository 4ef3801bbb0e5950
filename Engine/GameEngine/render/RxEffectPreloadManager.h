#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "GameEngine/core/Symbol.h"
#include "GameEngine/render/RxEffectPreloadPackage.h"
#include "GameEngine/resource/Handle.h"

// Records when each effect binary and variance was first needed, relative to the start of a recording, into
// an effect preload package; plays packages back by asking the loader for their binaries ahead of time and
// making their programs a few per frame. One global object, made by InitEffectManager and destroyed by
// ShutdownEffects. Main thread only.
//
// Recording: disabled -> enabled (SetRecordingEnabled) -> running (BeginRecording) -> stopped (EndRecording).
// A running recording rewrites its package at most once per 5 seconds of engine time, and once at its end.
class RxEffectPreloadManager {
public:
    struct VarianceEntry {
        uint32_t mVariance = 0;
        int32_t mBlendMode = -1;
        float mTimeNeeded = 0.0f;
    };
    struct EffectEntry {
        int32_t mEffectType = 0;
        uint32_t mFeatures = 0;
        float mTimeNeeded = 0.0f;
        // Keyed by (blend mode << 32) | variance.
        std::map<uint64_t, VarianceEntry> mVariances;
    };
    struct PreloadEntry {
        HandleLock<RxEffectPreloadPackage> mhPackage;
        float mQueueTime = 0.0f;
        int32_t mNextVariance = 0;
    };

    // At most this many programs per frame, unless more are already due.
    static constexpr int32_t kProgramsPerFrame = 3;
    static constexpr float kWriteInterval = 5.0f;

    void SetRecordingEnabled(bool enabled) { mbRecordingEnabled = enabled; }
    bool IsRecordingEnabled() const { return mbRecordingEnabled; }
    bool IsRecording() const { return mbRecording; }
    // False when recording is not enabled or the package can neither be loaded nor made.
    bool BeginRecording(const String& name);
    void EndRecording();
    void TrackEffectUse(int32_t effectType, uint32_t features);
    void TrackVarianceUse(int32_t effectType, uint32_t features, uint32_t variance, int32_t blendMode);
    bool WriteRecording();
    void PreloadPackage(const Handle<RxEffectPreloadPackage>& package, float timeOffset, int32_t priority);
    // Once per frame and after each package is queued.
    void Update();

    // The binary file of an effect at a quality, with the features the render features switch off removed.
    static Symbol GetEffectBinaryName(int32_t effectType, uint32_t features, int32_t quality);

    const std::map<uint64_t, EffectEntry>& GetRecordedEffects() const { return mRecordedEffects; }
    int32_t GetRecordedVarianceCount() const { return mRecordedVarianceCount; }
    int32_t GetQueueSize() const { return int32_t(mPreloadQueue.size()); }
    const Handle<RxEffectPreloadPackage>& GetRecordingPackage() const { return mhRecordingPackage; }

    // The engine time in seconds; tests put their own clock in.
    static inline float (*spEngineTime)() = nullptr;
    static float EngineTime();

private:
    void WriteIfDue();

    std::map<uint64_t, EffectEntry> mRecordedEffects;
    HandleLock<RxEffectPreloadPackage> mhRecordingPackage;
    int32_t mRecordedVarianceCount = 0;
    float mRecordStartTime = 0.0f;
    float mLastWriteTime = 0.0f;
    bool mbRecording = false;
    bool mbRecordingEnabled = false;
    std::vector<PreloadEntry> mPreloadQueue;
};

// Makes the global manager when there is none.
void CreateEffectPreloadManager();
void DestroyEffectPreloadManager();
// Null outside InitEffectManager .. ShutdownEffects.
RxEffectPreloadManager* GetEffectPreloadManager();
