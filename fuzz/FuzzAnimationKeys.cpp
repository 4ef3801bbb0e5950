#include "fuzz/FuzzAnimationKeys.h"

#include "fuzz/FuzzTargets.h"

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/BitPackedValueTracks.h"
#include "GameEngine/animation/CompressedPhonemeKeys.h"
#include "GameEngine/animation/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/CompressedVertexKeys.h"
#include "GameEngine/animation/KeyTimeStream.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <limits>
#include <vector>

namespace {

// The times every loaded track is evaluated at, in this order.
const std::vector<float>& PlayTimes() {
    static const std::vector<float> times = {
        0.0f, 0.01f, 1.0f / 30.0f, 0.5f, 0.5f, 2.0f, 1.0f, 100.0f, 3.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
        0.2f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1e30f, 0.75f};
    return times;
}

// A meta stream reading the input as its default section, and an arena with room for every block of the
// input with its rounding, so that a block fits whenever its bytes are there.
class FuzzLoad {
public:
    FuzzLoad(const uint8_t* data, size_t size) {
        if (size > 0x1000000) return;
        MetaStream writer;
        if (!writer.OpenForWrite(ResourceAddress(Symbol("fuzz.anm")), nullptr)) return;
        if (size) writer.RawBytes(const_cast<uint8_t*>(data), uint32_t(size));
        Ptr<DataStream> file;
        writer.CloseToStream(&file);
        if (!file || !mStream.Open(file, eMetaStream_Read, nullptr)) return;
        mContext.mArenaSize = uint32_t(size * 2 + 256);
        mArena = AnimationLoadContext::AllocateArena(mContext.mArenaSize);
        mContext.mpArena = mArena;
        mContext.mpStream = &mStream;
    }
    ~FuzzLoad() { AnimationLoadContext::FreeArena(mArena); }
    FuzzLoad(const FuzzLoad&) = delete;
    FuzzLoad& operator=(const FuzzLoad&) = delete;

    bool Ok() const { return mArena != nullptr; }
    // Each value starts on a 32-byte boundary, as an animation places them.
    AnimationLoadContext& Context() {
        mContext.AlignTo32();
        return mContext;
    }

private:
    MetaStream mStream;
    uint8_t* mArena = nullptr;
    AnimationLoadContext mContext;
};

template <class Track, class T>
bool LoadValueTrack(const uint8_t* data, size_t size) {
    FuzzLoad load(data, size);
    if (!load.Ok()) return false;
    Track track;
    const bool loaded = track.Serialize(load.Context(), 0) == 1;
    // A track that failed to load must still evaluate safely (to nothing).
    for (uint32_t flags : {0u, uint32_t(AnimationValueInterfaceBase::eValueAdditive)}) {
        track.mFlags = flags;
        for (float t : PlayTimes()) {
            ComputedValue<T> result;
            const float contribution = 0.5f;
            track.ComputeValue(&result, nullptr, t, &contribution);
        }
    }
    return loaded;
}

// A compressed track of one value type read from the input; when it reads, it and a copy of it play.
template <class T>
bool LoadCompressedKeys(const uint8_t* data, size_t size) {
    FuzzLoad load(data, size);
    if (!load.Ok()) return false;
    CompressedKeys<T> track;
    const bool loaded = track.ReadKeys(load.Context(), 0) == 1;
    CompressedKeys<T> copy(track);
    for (CompressedKeys<T>* played : {&track, &copy})
        for (uint32_t flags : {0u, uint32_t(AnimationValueInterfaceBase::eValueAdditive)}) {
            played->mFlags = flags;
            for (float t : PlayTimes()) {
                ComputedValue<T> result;
                const float contribution = 0.5f;
                played->ComputeValue(&result, nullptr, t, &contribution);
            }
        }
    return loaded;
}

} // namespace

bool FuzzLoadKeyTimes(const uint8_t* data, size_t size) {
    if (size < 2) return false;
    const int32_t count = int32_t(data[0] | data[1] << 8);
    FuzzLoad load(data + 2, size - 2);
    if (!load.Ok()) return false;
    KeyTimeStream times;
    if (times.ReadBlock(load.Context()) != 1 || !times.CheckKeys(count)) return false;
    std::vector<float> all(size_t(count) + 1);
    times.DecodeAll(all.data(), count);
    float t0 = 0.0f, t1 = 0.0f;
    for (float t : PlayTimes()) times.FindInterval(t, count, t0, t1);
    return true;
}

bool FuzzLoadVector3Keys(const uint8_t* data, size_t size) {
    return LoadValueTrack<CompressedVector3Keys2, Vector3>(data, size);
}
bool FuzzLoadQuaternionKeys(const uint8_t* data, size_t size) {
    return LoadValueTrack<CompressedQuaternionKeys2, Quaternion>(data, size);
}
bool FuzzLoadTransformKeys(const uint8_t* data, size_t size) {
    return LoadValueTrack<CompressedTransformKeys, Transform>(data, size);
}

// The skeleton takes every other bone of the block, in reverse order, so that groups are partly posed.
bool FuzzLoadSkeletonPoseKeys(const uint8_t* data, size_t size) {
    FuzzLoad load(data, size);
    if (!load.Ok()) return false;
    CompressedSkeletonPoseKeys track;
    if (track.Serialize(load.Context(), 0) != 1) return false;
    SkeletonPoseBlock block;
    const char* why = nullptr;
    std::vector<Symbol> names;
    if (size >= 4 && block.Read(data + 4, int32_t(size - 4), &why))
        for (int32_t b = block.mBoneCount - 1; b >= 0 && names.size() < 4096; b -= 2) names.push_back(Symbol(block.BoneName(b)));
    Skeleton skeleton;
    for (const Symbol& name : names) skeleton.mEntries.AddElement()->mJointName = name;
    const uint32_t mark = ScratchStack::Mark();
    SkeletonPoseResult pose(&skeleton);
    if (!pose.AllocatePoseAndAdditive()) return true;
    std::vector<float> contributions(size_t(skeleton.GetEntryCount()) + 1, 0.75f);
    for (uint32_t flags : {0u, uint32_t(AnimationValueInterfaceBase::eValueAdditive)}) {
        PlaybackController controller;
        track.mFlags = flags;
        for (float t : PlayTimes()) track.ComputeValue(&pose, &controller, t, contributions.data());
    }
    ScratchStack::Rewind(mark);
    return true;
}

bool FuzzLoadPhonemeKeys(const uint8_t* data, size_t size) {
    if (!LoadValueTrack<CompressedPhonemeKeys, PhonemeKey>(data, size)) return false;
    // Handing the keys out decodes them all once more.
    FuzzLoad load(data, size);
    CompressedPhonemeKeys track;
    if (!load.Ok() || track.Serialize(load.Context(), 0) != 1) return false;
    const int32_t count = track.GetKeyCount();
    std::vector<float> times(size_t(count) + 1);
    std::vector<int32_t> modes(size_t(count) + 1);
    std::vector<PhonemeKey> keys(size_t(count) + 1);
    return track.GetKeys(times.data(), modes.data(), keys.data()) == count;
}

bool FuzzLoadVertexPositionKeys(const uint8_t* data, size_t size) {
    return LoadValueTrack<CompressedVertexPositionKeys, RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>>(
        data, size);
}
bool FuzzLoadVertexNormalKeys(const uint8_t* data, size_t size) {
    return LoadValueTrack<CompressedVertexNormalKeys, RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>>(
        data, size);
}

int FuzzKeyTimes(const uint8_t* data, size_t size) {
    FuzzLoadKeyTimes(data, size);
    return 0;
}
int FuzzVector3Keys(const uint8_t* data, size_t size) {
    FuzzLoadVector3Keys(data, size);
    return 0;
}
int FuzzQuaternionKeys(const uint8_t* data, size_t size) {
    FuzzLoadQuaternionKeys(data, size);
    return 0;
}
int FuzzTransformKeys(const uint8_t* data, size_t size) {
    FuzzLoadTransformKeys(data, size);
    return 0;
}
int FuzzSkeletonPoseKeys(const uint8_t* data, size_t size) {
    FuzzLoadSkeletonPoseKeys(data, size);
    return 0;
}
int FuzzPhonemeKeys(const uint8_t* data, size_t size) {
    FuzzLoadPhonemeKeys(data, size);
    return 0;
}
int FuzzVertexPositionKeys(const uint8_t* data, size_t size) {
    FuzzLoadVertexPositionKeys(data, size);
    return 0;
}
int FuzzVertexNormalKeys(const uint8_t* data, size_t size) {
    FuzzLoadVertexNormalKeys(data, size);
    return 0;
}

bool FuzzLoadCompressedKeys(const uint8_t* data, size_t size) {
    if (size < 1) return false;
    using InfoKey = CompressedPathBlockingValue::CompressedPathInfoKey;
    using Positions = RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>;
    using Normals = RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>;
    switch (data[0] % kFuzzCompressedKeyTypes) {
    case 0: return LoadCompressedKeys<float>(data + 1, size - 1);
    case 1: return LoadCompressedKeys<int>(data + 1, size - 1);
    case 2: return LoadCompressedKeys<bool>(data + 1, size - 1);
    case 3: return LoadCompressedKeys<Vector3>(data + 1, size - 1);
    case 4: return LoadCompressedKeys<Quaternion>(data + 1, size - 1);
    case 5: return LoadCompressedKeys<Transform>(data + 1, size - 1);
    case 6: return LoadCompressedKeys<Color>(data + 1, size - 1);
    case 7: return LoadCompressedKeys<Polar>(data + 1, size - 1);
    case 8: return LoadCompressedKeys<Symbol>(data + 1, size - 1);
    case 9: return LoadCompressedKeys<String>(data + 1, size - 1);
    case 10: return LoadCompressedKeys<ScriptEnum>(data + 1, size - 1);
    case 11: return LoadCompressedKeys<PhonemeKey>(data + 1, size - 1);
    case 12: return LoadCompressedKeys<SoundEventName<1>>(data + 1, size - 1);
    case 13: return LoadCompressedKeys<InfoKey>(data + 1, size - 1);
    case 14: return LoadCompressedKeys<Positions>(data + 1, size - 1);
    default: return LoadCompressedKeys<Normals>(data + 1, size - 1);
    }
}
int FuzzCompressedKeys(const uint8_t* data, size_t size) {
    FuzzLoadCompressedKeys(data, size);
    return 0;
}
