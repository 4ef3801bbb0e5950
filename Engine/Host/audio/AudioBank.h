#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The sound tool's banks in our own format: events, snapshots and buses named by GUID and path, and the samples
// their entries play. Little-endian throughout:
//   "SBNK", version (u32)
//   strings: count, then each {length (u32), bytes}
//   buses: count, then each {GUID (16 bytes), path (string index), parent (bus index of this bank or -1)}
//   events: count, then each {GUID, path, length ms (u32), flags (u8: 1 one-shot, 2 3D), min and max distance
//     (f32), user properties: count, each {name, type (u8), value (i32, f32 or string index)}; parameters: count,
//     each {name, min, max (f32), game-controlled (u8)}; entries: count, each {sample (i32, -1 the programmer
//     slot), volume dB, pitch (f32), loop (u8), weight (f32), scaling parameter (i32, -1 none)}; cue (u8 has it,
//     f32 seconds)}
//   snapshots: count, then each {GUID, path, bus volumes: count, each {bus GUID, dB (f32)}, reverb (u8 has it,
//     preset name string index)}
//   samples: count, then each {sound-table key (string index), offset, size (u32) within the data block}
//   data block: size (u32), bytes (Ogg Vorbis, WAV or voice data)
// A string index is a u32 into the bank's strings. Every count and range is checked against the bytes left.

struct AudioGuid {
    uint32_t mData1 = 0;
    uint16_t mData2 = 0;
    uint16_t mData3 = 0;
    uint8_t mData4[8] = {};

    bool operator==(const AudioGuid& other) const;
    bool operator<(const AudioGuid& other) const;
    bool IsNull() const;
};

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case, 38 characters.
std::string AudioGuidText(const AudioGuid& guid);
// The reverse of AudioGuidText (either letter case); false for anything else.
bool AudioGuidFromText(const std::string& text, AudioGuid* guid);

enum class AudioUserPropertyType : uint8_t { eInteger = 0, eBoolean = 1, eFloat = 2, eString = 3 };

struct AudioUserProperty {
    std::string mName;
    AudioUserPropertyType mType = AudioUserPropertyType::eInteger;
    int32_t mInteger = 0;
    float mFloat = 0.0f;
    std::string mString;
};

struct AudioBankParameter {
    std::string mName;
    float mMin = 0.0f;
    float mMax = 1.0f;
    bool mbGameControlled = true;
};

struct AudioBankEntry {
    int32_t mSample = -1; // -1: the programmer slot, filled by the instance's callback
    float mVolumeDb = 0.0f;
    float mPitch = 1.0f;
    bool mbLoop = false;
    float mWeight = 1.0f;
    int32_t mScalingParameter = -1; // its value (0..1 of its range) scales the entry's volume
};

struct AudioBankEvent {
    AudioGuid mGuid;
    std::string mPath; // "event:/..."
    uint32_t mLengthMs = 0;
    bool mbOneShot = true;
    bool mb3D = false;
    float mMinDistance = 1.0f;
    float mMaxDistance = 20.0f;
    std::vector<AudioUserProperty> mUserProperties;
    std::vector<AudioBankParameter> mParameters;
    std::vector<AudioBankEntry> mEntries;
    bool mbHasCue = false;
    float mCueSeconds = 0.0f;
};

struct AudioBankBusVolume {
    AudioGuid mBus;
    float mVolumeDb = 0.0f;
};

struct AudioBankSnapshot {
    AudioGuid mGuid;
    std::string mPath; // "snapshot:/..."
    std::vector<AudioBankBusVolume> mBusVolumes;
    bool mbHasReverb = false;
    std::string mReverbPreset;
};

struct AudioBankBus {
    AudioGuid mGuid;
    std::string mPath; // "bus:/..."
    int32_t mParent = -1;
};

struct AudioBankSample {
    std::string mKey;
    uint32_t mOffset = 0;
    uint32_t mSize = 0;
};

// One bank as read. Reading either fills it all or leaves it as it was.
struct AudioBankData {
    static constexpr uint32_t kMagic = 0x4B4E4253; // "SBNK"
    static constexpr uint32_t kVersion = 1;

    std::vector<AudioBankBus> mBuses;
    std::vector<AudioBankEvent> mEvents;
    std::vector<AudioBankSnapshot> mSnapshots;
    std::vector<AudioBankSample> mSamples;
    std::vector<uint8_t> mData;

    // False with a reason for a damaged bank (short, bad magic or version, a count or range past the end, a
    // string index out of range, a GUID twice in one table, an entry naming a sample or parameter it lacks).
    bool Read(const uint8_t* bytes, size_t size, std::string* error);
    // The bytes Read takes back.
    std::vector<uint8_t> Write() const;
};
