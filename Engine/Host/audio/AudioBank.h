#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The sound tool's banks in our own format: events, snapshots and buses named by GUID and path, and the samples
// their entries play. Little-endian throughout:
//   "SBNK", version (u32)
//   strings: count, then each {length (u32), bytes}
//   buses: count, then each {GUID (16 bytes), path (string index), parent (bus index of this bank or -1)}
//   events: count, then each {GUID, path, length ms (u32), flags (u8: 1 one-shot, 2 3D), min and max distance
//     (f32), output bus GUID (from version 2; null: the master bus), user properties: count, each {name, type (u8), value (i32, f32 or string index)}; parameters: count,
//     each {name, min, max (f32), game-controlled (u8)}; entries: count, each {sample (i32, -1 the programmer
//     slot), volume dB, pitch (f32), loop (u8), weight (f32), scaling parameter (i32, -1 none)}; cue (u8 has it,
//     f32 seconds)}
//   snapshots: count, then each {GUID, path, bus volumes: count, each {bus GUID, dB (f32)}, reverb (u8 has it,
//     preset name string index), fade seconds (f32, from version 2)}
//   samples: count, then each {sound-table key (string index), offset, size (u32) within the data block}
//   data block: size (u32), bytes (Ogg Vorbis, WAV or voice data)
// A string index is a u32 into the bank's strings. Every count and range is checked against the bytes left.
// Version 1 banks still read: their events play on the master bus and their snapshots change levels at once.

struct AudioGuid {
    uint32_t mData1 = 0;
    uint16_t mData2 = 0;
    uint16_t mData3 = 0;
    uint8_t mData4[8] = {};

    // Ordered as the fields read in turn (the last eight bytes as bytes). Inline: banks sort thousands of them.
    bool operator==(const AudioGuid& other) const {
        return OrderHigh() == other.OrderHigh() && OrderLow() == other.OrderLow();
    }
    bool operator<(const AudioGuid& other) const {
        return OrderHigh() != other.OrderHigh() ? OrderHigh() < other.OrderHigh() : OrderLow() < other.OrderLow();
    }
    bool IsNull() const;
    // The order above as two numbers: the first three fields, then the last eight bytes.
    uint64_t OrderHigh() const { return (uint64_t(mData1) << 32) | (uint32_t(mData2) << 16) | mData3; }
    uint64_t OrderLow() const {
        uint64_t low = 0;
        for (uint8_t byte : mData4) low = (low << 8) | byte;
        return low;
    }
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
    AudioGuid mBus; // the bus the event's voices play into; null: the master bus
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
    // How long its bus levels take to come in once it starts, and to go once it is stopped with a fade.
    float mFadeSeconds = 0.0f;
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
    static constexpr uint32_t kVersion = 2;
    // The oldest version still read.
    static constexpr uint32_t kOldestVersion = 1;

    std::vector<AudioBankBus> mBuses;
    std::vector<AudioBankEvent> mEvents;
    std::vector<AudioBankSnapshot> mSnapshots;
    std::vector<AudioBankSample> mSamples;
    std::vector<uint8_t> mData;

    // False with a reason for a damaged bank (short, bad magic or version, a count or range past the end, a
    // string index out of range, a GUID twice in one table, an entry naming a sample or parameter it lacks).
    bool Read(const uint8_t* bytes, size_t size, std::string* error);
    // The bytes Read takes back, in the current version or an older one (what it cannot hold is left out).
    std::vector<uint8_t> Write(uint32_t version = kVersion) const;
};

// A text of a loaded bank: a range of its bytes.
struct AudioBankText {
    uint32_t mOffset = 0;
    uint32_t mLength = 0;
};

// One of an event's lists in a loaded bank: where its first item's bytes begin within the bank, and how many.
struct AudioBankRange {
    uint32_t mFirst = 0;
    uint32_t mCount = 0;
};

struct AudioFlatUserProperty {
    AudioBankText mName;
    AudioUserPropertyType mType = AudioUserPropertyType::eInteger;
    int32_t mInteger = 0;
    float mFloat = 0.0f;
    AudioBankText mString;
};

struct AudioFlatParameter {
    AudioBankText mName;
    float mMin = 0.0f;
    float mMax = 1.0f;
    bool mbGameControlled = true;
};

struct AudioFlatEvent {
    AudioFlatEvent() = default;
    // Every member, in order: the reader makes each record in place with this, so nothing is stored twice.
    AudioFlatEvent(const AudioGuid& guid, AudioBankText path, uint32_t lengthMs, bool oneShot, bool is3D,
                   float minDistance, float maxDistance, const AudioGuid& bus, AudioBankRange userProperties,
                   AudioBankRange parameters, AudioBankRange entries, bool hasCue, float cueSeconds)
        : mGuid(guid), mPath(path), mLengthMs(lengthMs), mbOneShot(oneShot), mb3D(is3D), mMinDistance(minDistance),
          mMaxDistance(maxDistance), mBus(bus), mUserProperties(userProperties), mParameters(parameters),
          mEntries(entries), mbHasCue(hasCue), mCueSeconds(cueSeconds) {}

    AudioGuid mGuid;
    AudioBankText mPath;
    uint32_t mLengthMs = 0;
    bool mbOneShot = true;
    bool mb3D = false;
    float mMinDistance = 1.0f;
    float mMaxDistance = 20.0f;
    AudioGuid mBus; // null: the master bus
    AudioBankRange mUserProperties;
    AudioBankRange mParameters;
    AudioBankRange mEntries;
    bool mbHasCue = false;
    float mCueSeconds = 0.0f;
};

// One bank as the event system keeps it. A bank holds up to thousands of events and only a few buses,
// snapshots and samples, so the events are flat: their user properties, parameters and entries stay in the
// bank's own bytes, which the tables keep (the data block too), each event holding where its lists lie, and
// every text of an event is a range of the same bytes. The read checks every item, so an item is decoded from
// its bytes when asked for: a bank's items are thousands, and a game asks for those of the few events it plays.
// Loading makes a handful of arrays, not several blocks per event. Reading checks all that AudioBankData::Read
// checks (which reads through this).
struct AudioBankTables {
    // The bank's bytes. A buffer of its own, not a vector: the file read fills it, and a vector would zero the
    // whole bank first.
    std::unique_ptr<uint8_t[]> mBytes;
    size_t mByteCount = 0;
    std::vector<AudioBankText> mStrings; // the bank's string table, which the lists' items index
    std::vector<AudioBankBus> mBuses;
    std::vector<AudioFlatEvent> mEvents;
    std::vector<uint32_t> mEventOrder; // indices of mEvents in GUID order
    std::vector<AudioBankSnapshot> mSnapshots;
    std::vector<AudioBankSample> mSamples; // offsets within the data block
    size_t mDataOffset = 0;
    size_t mDataSize = 0;

    // Takes the bytes; false with a reason for a damaged bank, leaving the tables as they were.
    bool Read(std::unique_ptr<uint8_t[]> bytes, size_t size, std::string* error);
    // Reads a copy of the bytes.
    bool Read(const std::vector<uint8_t>& bytes, std::string* error);
    std::string_view Text(const AudioBankText& text) const {
        return std::string_view(reinterpret_cast<const char*>(mBytes.get()) + text.mOffset, text.mLength);
    }
    const uint8_t* Data() const { return mBytes.get() + mDataOffset; }
    AudioBankText TextAt(uint32_t index) const { return mStrings[index]; }
    // An item of one of the event's lists (index below its count).
    AudioBankEntry Entry(const AudioFlatEvent& event, uint32_t index) const;
    AudioFlatParameter Parameter(const AudioFlatEvent& event, uint32_t index) const;
    AudioFlatUserProperty UserProperty(const AudioFlatEvent& event, uint32_t index) const;
    // The event as AudioBankData holds it.
    AudioBankEvent Expand(const AudioFlatEvent& event) const;
};
