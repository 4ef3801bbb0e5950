#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of the audio layer. The sound code tests a few of them by value (a file that cannot be found,
// a refused read, a short read, no memory, not ready yet), so those keep their numbers.
enum AudioResult : int {
    eAudioOk = 0,
    eAudioInvalidParam = 1,
    eAudioInvalidHandle = 2,
    eAudioFormat = 3,
    eAudioNoVoice = 4,
    eAudioFileBad = 13,
    eAudioFileEnd = 16,
    eAudioFileNotFound = 18,
    eAudioMemory = 38,
    eAudioNotReady = 46,
};

// Where a non-blocking open stands.
enum class AudioOpenState : int {
    eReady = 0,
    eLoading = 1,
    eError = 2,
};

enum class AudioFilterType : int {
    eLowPass = 0,
    eHighPass = 1,
};

struct AudioVector {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A rotation (x, y, z, w); the identity faces +z with +y up, right-handed.
struct AudioQuaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

// Allocation through the engine's callbacks; the layer keeps the decoded sounds there.
struct AudioMemoryCallbacks {
    void* (*mAlloc)(size_t bytes, void* user) = nullptr;
    void (*mFree)(void* block, void* user) = nullptr;
    void* mpUser = nullptr;
};

struct AudioMemoryStats {
    size_t mCurrentBytes = 0;
    size_t mPeakBytes = 0;
    bool mbFailed = false;
};

// Files through the engine's callbacks. A name is whatever the engine hands to OpenSound (the sound code
// names files "%llx/%llx": location, resource).
struct AudioFileCallbacks {
    // eAudioOk with a handle and the file's size, or eAudioFileNotFound.
    AudioResult (*mOpen)(const char* name, uint64_t* size, void** handle, void* user) = nullptr;
    void (*mClose)(void* handle, void* user) = nullptr;
    // Reads up to bytes at offset; eAudioFileEnd when fewer came, eAudioFileBad when the read was refused.
    AudioResult (*mRead)(void* handle, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* read,
                         void* user) = nullptr;
    void* mpUser = nullptr;
};

// The reverb, one for the whole mix, in the engine's terms (room levels in millibels, times in seconds).
struct AudioReverbProperties {
    bool mbEnabled = false;
    float mRoomEffectLevel = -10000.0f; // mB, -10000..0
    float mRoomEffectLevelHighFreq = 0.0f; // mB, -10000..0
    float mRoomEffectLevelLowFreq = 0.0f; // mB, -10000..0
    float mDecayTime = 1.49f; // s, 0.1..20
    float mDecayHighFreqRatio = 0.83f; // 0.1..2
    float mReflectionsLevel = -2602.0f; // mB, -10000..1000
    float mReflectionsDelay = 0.007f; // s, 0..0.3
    float mReverbLevel = 200.0f; // mB, -10000..2000
    float mReverbDelay = 0.011f; // s, 0..0.1
    float mHighFreqReference = 5000.0f; // Hz, 1000..20000
    float mDiffusion = 100.0f; // %, 0..100
    float mDensity = 100.0f; // %, 0..100
};
