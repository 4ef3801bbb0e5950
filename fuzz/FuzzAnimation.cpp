// Target of the animated-value readers: keyframe tracks (the field-by-field reader of the running layout and
// the member path), constant values, vertex samples and pose keys, from binary meta streams and JSON
// documents; the tracks read are then evaluated.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/animation/SkeletonPoseValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaStream_JSON.h"

#include <limits>

namespace {

const float kTimes[] = {-1.0f, 0.0f, 0.25f, 0.5f, 0.50002f, 1.0f, 3.5f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
const float kContributions[] = {1.0f, 0.5f};
const uint32_t kFlags[] = {0u, AnimationValueInterfaceBase::eValueAdditive};

// Evaluates a track that interpolates at times around and between its keys, and at times no key has.
template <class V>
void Evaluate(KeyframedValue<V>& track) {
    for (uint32_t flags : kFlags) {
        track.mFlags = flags;
        for (float t : kTimes)
            for (float c : kContributions) {
                ComputedValue<V> result;
                track.ComputeValue(&result, nullptr, t, &c);
            }
    }
    int32_t index = 0;
    track.FindSampleAtOrBefore(0.5f, &index);
    // A copy evaluates like the original.
    KeyframedValue<V> copy(track);
    const float full = 1.0f;
    ComputedValue<V> result;
    copy.ComputeValue(&result, nullptr, 0.25f, &full);
    track.RecomputeSamples();
    track.ComputeValue(&result, nullptr, 0.75f, &full);
}

template <class V>
void Evaluate(SingleValue<V>& value) {
    for (uint32_t flags : kFlags) {
        value.mFlags = flags;
        for (float c : kContributions) {
            ComputedValue<V> result;
            value.ComputeValue(&result, nullptr, 0.0f, &c);
        }
    }
}

// Pose keys have no evaluation of their own: what their users do is copy them and read every bone of
// every key, values and tangents alike.
void Evaluate(DCArray<SkeletonPoseValue::Sample>& keys) {
    DCArray<SkeletonPoseValue::Sample> copy(keys);
    float sum = 0.0f;
    for (const SkeletonPoseValue::Sample& key : copy) {
        sum += key.mTime;
        for (const Transform& bone : key.mValues) sum += bone.mRot.w + bone.mTrans.x;
        for (int mode : key.mTangents) sum += float(mode);
    }
    if (copy.mSize > 1) copy[0] = copy[copy.mSize - 1];
    volatile float kept = sum;
    (void)kept;
}

template <class T>
void Read(MetaStream& stream) {
    T object;
    MetaClassDescription* type = TypeDescriptionOf<T>();
    if (MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed)
        MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &stream);
    Evaluate(object);
}

template <class T>
void Write(MetaStream& stream, T& object) {
    MetaClassDescription* type = TypeDescriptionOf<T>();
    MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &stream);
    MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &stream);
}

template <class T>
KeyframedValue<T> TrackOf(const T& first, const T& second, const T& third) {
    KeyframedValue<T> track;
    track.mName = Symbol("fuzz track");
    track.mFlags = 0x04000000u;
    track.mMinVal = first;
    track.mMaxVal = third;
    track.AddSample(0.0f, first, eTangentSmooth);
    track.AddSample(0.5f, second, eTangentFlat);
    track.AddSample(0.50004f, third, eTangentStepped);
    return track;
}

using PositionSample = RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>;

PositionSample Positions(float base) {
    PositionSample value;
    if (RxVertexSampleDataBase* data = RxVertexSampleData::MakeUnique(value.mpData); data && data->Resize(2))
        for (int i = 0; i < 6; ++i) data->GetFloats()[i] = base + float(i);
    return value;
}

} // namespace

void FuzzReadAnimated(MetaStream& stream, uint8_t selector) {
    switch (selector % kFuzzAnimatedChoices) {
    case 0: Read<KeyframedValue<float>>(stream); break;
    case 1: Read<KeyframedValue<Transform>>(stream); break;
    case 2: Read<KeyframedValue<String>>(stream); break;
    case 3: Read<KeyframedValue<AnimOrChore>>(stream); break;
    case 4: Read<KeyframedValue<PositionSample>>(stream); break;
    case 5: Read<KeyframedValue<Polar>>(stream); break;
    case 6: Read<SingleValue<Vector3>>(stream); break;
    case 7: Read<DCArray<SkeletonPoseValue::Sample>>(stream); break;
    default: Read<KeyframedValue<Quaternion>>(stream); break;
    }
}

void FuzzWriteAnimated(MetaStream& stream, uint8_t selector) {
    switch (selector % kFuzzAnimatedChoices) {
    case 0: {
        KeyframedValue<float> track = TrackOf(1.0f, -2.0f, 3.5f);
        Write(stream, track);
        break;
    }
    case 1: {
        KeyframedValue<Transform> track = TrackOf(Transform(), Transform(Quaternion(0, 0.6f, 0, 0.8f), Vector3(1, 2, 3)),
                                                  Transform(Quaternion(0.6f, 0, 0, 0.8f), Vector3(-1, 0, 4)));
        Write(stream, track);
        break;
    }
    case 2: {
        KeyframedValue<String> track = TrackOf(String("a"), String("a text longer than the inline buffer"), String());
        Write(stream, track);
        break;
    }
    case 3: {
        AnimOrChore animation, chore;
        animation.mhAnim = Handle<Animation>("fuzz.anm");
        chore.mhChore = Handle<Chore>("fuzz.chore");
        KeyframedValue<AnimOrChore> track = TrackOf(animation, chore, AnimOrChore());
        Write(stream, track);
        break;
    }
    case 4: {
        KeyframedValue<PositionSample> track = TrackOf(Positions(0.0f), Positions(10.0f), PositionSample());
        Write(stream, track);
        break;
    }
    case 5: {
        KeyframedValue<Polar> track = TrackOf(Polar(), Polar(2, 0.5f, 0.25f), Polar(3, -1, 0));
        Write(stream, track);
        break;
    }
    case 6: {
        SingleValue<Vector3> value(Vector3(1, -2, 3));
        Write(stream, value);
        break;
    }
    case 7: {
        DCArray<SkeletonPoseValue::Sample> keys;
        for (int k = 0; k < 2; ++k) {
            SkeletonPoseValue::Sample* key = keys.AddElement();
            key->mTime = float(k);
            key->mValues.Push(Transform(Quaternion(), Vector3(float(k), 0, 0)));
            key->mTangents.Push(eTangentKnot);
        }
        Write(stream, keys);
        break;
    }
    default: {
        KeyframedValue<Quaternion> track =
            TrackOf(Quaternion(), Quaternion(0, 0.6f, 0, 0.8f), Quaternion(0, -0.6f, 0, -0.8f));
        Write(stream, track);
        break;
    }
    }
}

int FuzzAnimatedValues(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    if (size < 1) return 0;
    const uint8_t selector = data[0] & 0x7F;
    if (data[0] & 0x80) {
        MetaStream_JSON stream(eMetaStreamJSON_Versioned);
        if (stream.Open(FuzzStreamOf(data + 1, size - 1, "fuzz.animation.json"), eMetaStream_Read, nullptr))
            FuzzReadAnimated(stream, selector);
        stream.ReportErrors();
        stream.Close();
    } else {
        MetaStream stream;
        if (stream.Open(FuzzStreamOf(data + 1, size - 1, "fuzz.animation"), eMetaStream_Read, nullptr))
            FuzzReadAnimated(stream, selector);
        stream.Close();
    }
    return 0;
}

int FuzzAnimationResource(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    MetaStream stream;
    if (stream.Open(FuzzStreamOf(data, size, "fuzz.anm"), eMetaStream_Read, nullptr)) {
        MetaClassDescription* type = TypeDescriptionOf<Animation>();
        Animation animation;
        if (MetaPerformOperation(&animation, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed) {
            // What a player of the animation asks of it.
            MetaComputeStateChecksum(&animation, type);
            for (int32_t i = 0; i < animation.mValues.GetSize(); ++i)
                animation.FindAnimatedValue(animation.mValues[i]->mName, animation.mValues[i]->GetValueType());
        }
        animation.ClearValues();
    }
    stream.Close();
    return 0;
}
