/*
 * Loading reads the packed values, the counts and the key times in stream order, then plays the
 * track through with the same Rewind and Step that evaluation uses. Rewind puts the bit buffer at
 * its start and decodes keys 0 and 1; each Step reads one more key from where the last decode
 * stopped, so keys can only be reached in order. ComputeValue finds the interval for the time,
 * moves the decoded pair there and blends into the caller's samples. The pair, the bit position
 * and mCurrentKey have to move together, and mbReady says whether they agree.
 */
#include "GameEngine/animation/CompressedVertexKeys.h"

#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/BitBlockReading.h"
#include "GameEngine/animation/BitPackedValueTracks.h"
#include "GameEngine/animation/VertexKeyDecoding.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// Three 4-byte floats with no padding, which lets ComputeValue treat a block as one flat run of
// mVertexCount * 3 floats.
constexpr uint32_t kStride = 12;

template <class Data>
const char* TrackName() {
    // Any Data other than the position type counts as normals, here and in the two decode methods.
    return std::is_same_v<Data, RxPositionSampleData> ? "CompressedVertexPositionKeys" : "CompressedVertexNormalKeys";
}

// The slot's block made its own and sized to n samples of three floats; null when that cannot be had.
RxVertexSampleDataBase* OwnSamples(Ptr<RxVertexSampleDataBase>& slot, uint16_t n) {
    RxVertexSampleDataBase* data = RxVertexSampleData::MakeUnique(slot);
    if (!data || data->mVertSize != int32_t(kStride) || !data->Resize(n)) return nullptr;
    return data;
}

} // namespace

template <class Data>
bool CompressedVertexKeys<Data>::DecodeFirst(RxVertexSampleDataBase& out) {
    if constexpr (std::is_same_v<Data, RxPositionSampleData>)
        return DecodeFirstPositionKey(out.GetFloats(), mVertexCount, kStride, mBits);
    else
        return DecodeFirstNormalKey(out.GetFloats(), mVertexCount, kStride, mBits);
}

template <class Data>
bool CompressedVertexKeys<Data>::DecodeAgainst(RxVertexSampleDataBase& out, RxVertexSampleDataBase& reference) {
    if constexpr (std::is_same_v<Data, RxPositionSampleData>)
        return DecodeNextPositionKey(out.GetFloats(), reference.GetFloats(), mVertexCount, kStride, kStride, mBits);
    else
        return DecodeNextNormalKey(out.GetFloats(), reference.GetFloats(), mVertexCount, kStride, kStride, mBits);
}

template <class Data>
bool CompressedVertexKeys<Data>::Rewind() {
    // Cleared first, so a failure below leaves the track marked not ready and the next evaluation
    // starts from key 0 again.
    mbReady = false;
    mCurrentKey = 0;
    mBits.ClearError();
    mBits.SetPosition(0);
    RxVertexSampleDataBase* current = OwnSamples(mpCurrent, mVertexCount);
    RxVertexSampleDataBase* next = OwnSamples(mpNext, mVertexCount);
    // The order matters: key 1 follows key 0 in the bits and is decoded against its finished
    // values.
    if (!current || !next || !DecodeFirst(*current) || !DecodeAgainst(*next, *current)) return false;
    mbReady = true;
    return true;
}

template <class Data>
bool CompressedVertexKeys<Data>::Step() {
    // Only the pointers change places: key i + 1 becomes the current key and the block of key i is
    // free to be overwritten.
    std::swap(mpCurrent, mpNext);
    // The block that held key i may be shared with a copy of the track: the next key goes into one of our own.
    RxVertexSampleDataBase* next = OwnSamples(mpNext, mVertexCount);
    if (!next || !DecodeAgainst(*next, *mpCurrent)) {
        // After the swap the pair no longer matches mCurrentKey, so only a Rewind can make it
        // usable again.
        mbReady = false;
        return false;
    }
    ++mCurrentKey;
    return true;
}

template <class Data>
int32_t CompressedVertexKeys<Data>::Serialize(AnimationLoadContext& context, int32_t) {
    const char* name = TrackName<Data>();
    const String values = String::Format("%s values", name);
    mbReady = false;
    mKeyCount = mVertexCount = 0;
    mTimes = KeyTimeStream();
    bool ok = ReadBitBlock(context, mBits, BitBlockFraming::eWord, values.c_str());
    uint16_t keys = 0, vertices = 0;
    if (ok && (!context.mpStream->ValueU16(&keys) || !context.mpStream->ValueU16(&vertices))) {
        ReportDamagedKeys(context, name, "the key and vertex counts are missing");
        ok = false;
    }
    ok = ok && mTimes.ReadBlock(context) == 1;
    // Rewind decodes two keys unconditionally, so a shorter track cannot be played.
    if (ok && keys < 2) {
        ReportDamagedKeys(context, name, String::Format("a track of %u keys (two at least)", unsigned(keys)).c_str());
        ok = false;
    }
    if (ok && !mTimes.CheckKeys(keys)) {
        ReportDamagedKeys(context, String::Format("%s key times", name).c_str(),
                          String::Format("the block does not hold %u keys of the format", unsigned(keys)).c_str());
        ok = false;
    }
    if (ok) {
        // Every key once, as playback would decode them: a damaged key fails the load here.
        mKeyCount = keys;
        // Set before Rewind, which sizes the samples and decodes by this count.
        mVertexCount = vertices;
        ok = Rewind();
        while (ok && mCurrentKey + 2 < mKeyCount) ok = Step();
        if (!ok)
            ReportDamagedKeys(context, values.c_str(),
                              String::Format("key %u of %u vertices is outside the format (runs past the vertices, "
                                             "a width above 31 or a block that ends early)",
                                             unsigned(mCurrentKey) + 2, unsigned(vertices))
                                  .c_str());
        // Back to keys 0 and 1, so playback from the start needs no rewind.
        ok = ok && Rewind();
    }
    // With the key count at 0, ComputeValue returns early with contribution 0.
    if (!ok) {
        mKeyCount = mVertexCount = 0;
        mbReady = false;
        mTimes = KeyTimeStream();
        mBits.Release();
        mpCurrent = nullptr;
        mpNext = nullptr;
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

template <class Data>
void CompressedVertexKeys<Data>::ComputeValue(void* result, PlaybackController*, float time, const float* contribution) {
    ComputedValue<Sample>& out = *static_cast<ComputedValue<Sample>*>(result);
    // Every early return below thus leaves a value that carries no weight.
    out.mContribution = 0.0f;
    if (mKeyCount < 2) return;
    float t0 = 0.0f, t1 = 0.0f;
    const int32_t k = mTimes.FindInterval(time, mKeyCount, t0, t1);
    if ((!mbReady || k < mCurrentKey) && !Rewind()) return;
    // The pair stops at the last two keys. With 5 keys and k = 4, stepping ends at mCurrentKey 3,
    // holding keys 3 and 4.
    while (mCurrentKey < k && mCurrentKey + 2 < mKeyCount)
        if (!Step()) return;
    RxVertexSampleDataBase* samples = OwnSamples(out.mValue.mpData, mVertexCount);
    if (!samples) return;
    float* to = samples->GetFloats();
    const size_t floats = size_t(mVertexCount) * 3;
    // Here k is at most mKeyCount - 2, so the loop has ended with mCurrentKey equal to k and the
    // pair is keys k and k + 1.
    if (k + 1 < mKeyCount) {
        const float u = KeyInterpolationFraction(time, t0, t1);
        const float* a = mpCurrent->GetFloats();
        const float* b = mpNext->GetFloats();
        // Normals blend the same way and are not normalised again.
        BlendVertexFloats(to, a, b, floats, u);
    } else if (floats) {
        // At or past the last key, that key is in mpNext, never in mpCurrent.
        std::memcpy(to, mpNext->GetFloats(), floats * sizeof(float));
    }
    out.mContribution = ReadContribution(contribution);
}

// The member templates are defined only in this source file, so a further sample type needs its
// own instantiation here.
template class CompressedVertexKeys<RxPositionSampleData>;
template class CompressedVertexKeys<RxNormalSampleData>;

MetaClassDescription* CompressedVertexPositionKeys::GetTypeDescription() const {
    return TypeDescriptionOf<CompressedVertexPositionKeys>();
}
MetaClassDescription* CompressedVertexNormalKeys::GetTypeDescription() const {
    return TypeDescriptionOf<CompressedVertexNormalKeys>();
}

void MetaTypeSetUp<CompressedVertexPositionKeys>::Describe(MetaTypeBuilder<CompressedVertexPositionKeys>& b) {
    b.Lifetime(&kAnimationValueLifetime<CompressedVertexPositionKeys>);
    b.Base<AnimationValueInterfaceBase>();
}
void MetaTypeSetUp<CompressedVertexNormalKeys>::Describe(MetaTypeBuilder<CompressedVertexNormalKeys>& b) {
    b.Lifetime(&kAnimationValueLifetime<CompressedVertexNormalKeys>);
    b.Base<AnimationValueInterfaceBase>();
}
