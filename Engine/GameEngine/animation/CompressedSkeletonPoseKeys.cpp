#include "GameEngine/animation/CompressedSkeletonPoseKeys.h"

#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/BitBlockReading.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/PoseLanes.h"
#include "GameEngine/animation/PoseLanes16.h"
#include "GameEngine/animation/PoseLanes8.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Tracks are made on loader threads too.
std::atomic<uint64_t> gNextTrackId{1};

const char* const kWhat = "CompressedSkeletonPoseKeys block";

// a + (b − a)·u per lane; rotations along the shorter arc, s·u·b + (1 − u)·a times the reciprocal of its length
// (one division for four bones, not four).
void BlendGroup(const SkeletonPoseGroup& a, const SkeletonPoseGroup& b, float u, SkeletonPoseGroup& out) {
    using namespace PoseLanes;
    const F4 uu = Splat(u), ou = Splat(1.0f - u);
    const F4 atx = Load(a.mTransX), aty = Load(a.mTransY), atz = Load(a.mTransZ);
    Store(out.mTransX, atx + (Load(b.mTransX) - atx) * uu);
    Store(out.mTransY, aty + (Load(b.mTransY) - aty) * uu);
    Store(out.mTransZ, atz + (Load(b.mTransZ) - atz) * uu);
    const F4 ax = Load(a.mRotX), ay = Load(a.mRotY), az = Load(a.mRotZ), aw = Load(a.mRotW);
    const F4 bx = Load(b.mRotX), by = Load(b.mRotY), bz = Load(b.mRotZ), bw = Load(b.mRotW);
    const F4 dot = ax * bx + ay * by + az * bz + aw * bw;
    const F4 su = Select(dot >= 0.0f, uu, -uu);
    const F4 x = su * bx + ou * ax, y = su * by + ou * ay, z = su * bz + ou * az, w = su * bw + ou * aw;
    const F4 s = x * x + y * y + z * z + w * w;
    const F4 inverse = Splat(1.0f) / Sqrt(s);
    // Two opposite blends cancel (or the keys hold no rotation): the identity, not a division by 0.
    const I4 vanished = s < 1e-20f;
    Store(out.mRotX, Select(vanished, Splat(0.0f), x * inverse));
    Store(out.mRotY, Select(vanished, Splat(0.0f), y * inverse));
    Store(out.mRotZ, Select(vanished, Splat(0.0f), z * inverse));
    Store(out.mRotW, Select(vanished, Splat(1.0f), w * inverse));
}

// BlendGroup over the used groups, on sixteen-lane vectors where the processor has AVX-512. Every lane runs
// the four-lane road's operations in its order, so every road gives the same floats.
#if defined(__x86_64__) || defined(__i386__)
using namespace PoseLanes16;

// Four groups at once: their translations twelve lanes a group, their rotations a field a vector, so the
// sums of a rotation's four products are lane-wise and one root and one division serve sixteen bones. The
// blend waits long on its root and division: the rotations of several blocks of four groups are blended
// first and normalised after, so the waits of the blocks overlap.
struct PendingBlock {
    F16 mRotation[4]; // x, y, z and w fields, not yet normalised
    F16 mSquaredLength;
};

__attribute__((target("avx512f"))) inline void BlendBlockStart(const SkeletonPoseGroup* a, const SkeletonPoseGroup* b,
                                                               F16 uu, F16 ou, SkeletonPoseGroup* out,
                                                               PendingBlock& pending) {
    const __mmask16 translation = 0x0FFF;
    for (int q = 0; q < 4; ++q) {
        const F16 at = F16(_mm512_maskz_loadu_ps(translation, a[q].mTransX));
        const F16 bt = F16(_mm512_maskz_loadu_ps(translation, b[q].mTransX));
        _mm512_mask_storeu_ps(out[q].mTransX, translation, __m512(at + (bt - at) * uu));
    }
    const Quarters ar = LoadRotations(a), br = LoadRotations(b);
    const F16 ax = ar.m[0], ay = ar.m[1], az = ar.m[2], aw = ar.m[3];
    const F16 bx = br.m[0], by = br.m[1], bz = br.m[2], bw = br.m[3];
    const F16 dot = ax * bx + ay * by + az * bz + aw * bw;
    const F16 su = dot >= 0.0f ? uu : -uu;
    const F16 x = su * bx + ou * ax, y = su * by + ou * ay, z = su * bz + ou * az, w = su * bw + ou * aw;
    pending = {{x, y, z, w}, x * x + y * y + z * z + w * w};
}

__attribute__((target("avx512f"))) inline void BlendBlockFinish(const PendingBlock& pending, SkeletonPoseGroup* out) {
    const F16 s = pending.mSquaredLength;
    const F16 inverse = 1.0f / F16(_mm512_maskz_sqrt_ps(__mmask16(0xFFFF), __m512(s)));
    // Two opposite blends cancel (or the keys hold no rotation): the identity, not a division by 0.
    const auto vanished = s < 1e-20f;
    const F16 zero = {}, one = zero + 1.0f;
    const F16* r = pending.mRotation;
    StoreRotations(out, vanished ? zero : r[0] * inverse, vanished ? zero : r[1] * inverse,
                   vanished ? zero : r[2] * inverse, vanished ? one : r[3] * inverse);
}

// A count known when compiled: the pending blocks stay in registers, not on the stack.
template <int32_t kCount>
__attribute__((target("avx512f"))) inline void BlendBlocks(const SkeletonPoseGroup* from, const SkeletonPoseGroup* to,
                                                           F16 uu, F16 ou, SkeletonPoseGroup* out) {
    PendingBlock pending[kCount];
    for (int32_t k = 0; k < kCount; ++k) BlendBlockStart(from + 4 * k, to + 4 * k, uu, ou, out + 4 * k, pending[k]);
    for (int32_t k = 0; k < kCount; ++k) BlendBlockFinish(pending[k], out + 4 * k);
}

__attribute__((target("avx512f"))) void BlendGroupsAvx512(const CompressedSkeletonPoseContext& context, int32_t hi,
                                                          float u, SkeletonPoseGroup* groups, int32_t used) {
    const F16 uu = F16{} + u, ou = F16{} + (1.0f - u);
    // A key's used groups lie side by side in the ring.
    const SkeletonPoseGroup* from = &context.Key(hi - 1, 0);
    const SkeletonPoseGroup* to = &context.Key(hi, 0);
    int32_t g = 0;
    for (; g + 16 <= used; g += 16) BlendBlocks<4>(from + g, to + g, uu, ou, groups + g);
    switch ((used - g) / 4) {
    case 3: BlendBlocks<3>(from + g, to + g, uu, ou, groups + g); break;
    case 2: BlendBlocks<2>(from + g, to + g, uu, ou, groups + g); break;
    case 1: BlendBlocks<1>(from + g, to + g, uu, ou, groups + g); break;
    default: break;
    }
    g += 4 * ((used - g) / 4);
    for (; g < used; ++g) BlendGroup(from[g], to[g], u, groups[g]);
}

bool HasAvx512() {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}

// Two groups at once on eight-lane vectors where the processor has AVX2 but not AVX-512: one root and one
// division serve eight bones.
using PoseLanes8::F8;
using PoseLanes8::LoadPair;
using PoseLanes8::StorePair;
using GroupField = PoseLanes8::GroupField;

// The blend waits long on its root and division: the rotations of two pairs are blended first and normalised
// after, so their waits overlap.
struct PendingPair {
    F8 mRotation[4]; // x, y, z and w fields, not yet normalised
    F8 mSquaredLength;
};

__attribute__((target("avx2"))) inline void BlendPairStart(const SkeletonPoseGroup* a, const SkeletonPoseGroup* b,
                                                           F8 uu, F8 ou, SkeletonPoseGroup* out, PendingPair& pending) {
    for (GroupField field : {&SkeletonPoseGroup::mTransX, &SkeletonPoseGroup::mTransY, &SkeletonPoseGroup::mTransZ}) {
        const F8 at = LoadPair(a, field);
        StorePair(out, field, at + (LoadPair(b, field) - at) * uu);
    }
    const F8 ax = LoadPair(a, &SkeletonPoseGroup::mRotX), ay = LoadPair(a, &SkeletonPoseGroup::mRotY);
    const F8 az = LoadPair(a, &SkeletonPoseGroup::mRotZ), aw = LoadPair(a, &SkeletonPoseGroup::mRotW);
    const F8 bx = LoadPair(b, &SkeletonPoseGroup::mRotX), by = LoadPair(b, &SkeletonPoseGroup::mRotY);
    const F8 bz = LoadPair(b, &SkeletonPoseGroup::mRotZ), bw = LoadPair(b, &SkeletonPoseGroup::mRotW);
    const F8 dot = ax * bx + ay * by + az * bz + aw * bw;
    const F8 su = dot >= 0.0f ? uu : -uu;
    const F8 x = su * bx + ou * ax, y = su * by + ou * ay, z = su * bz + ou * az, w = su * bw + ou * aw;
    pending = {{x, y, z, w}, x * x + y * y + z * z + w * w};
}

__attribute__((target("avx2"))) inline void BlendPairFinish(const PendingPair& pending, SkeletonPoseGroup* out) {
    const F8 s = pending.mSquaredLength;
    const F8 inverse = 1.0f / PoseLanes8::Sqrt(s);
    // Two opposite blends cancel (or the keys hold no rotation): the identity, not a division by 0.
    const auto vanished = s < 1e-20f;
    const F8 zero = {}, one = zero + 1.0f;
    const F8* r = pending.mRotation;
    StorePair(out, &SkeletonPoseGroup::mRotX, vanished ? zero : r[0] * inverse);
    StorePair(out, &SkeletonPoseGroup::mRotY, vanished ? zero : r[1] * inverse);
    StorePair(out, &SkeletonPoseGroup::mRotZ, vanished ? zero : r[2] * inverse);
    StorePair(out, &SkeletonPoseGroup::mRotW, vanished ? one : r[3] * inverse);
}

__attribute__((target("avx2"))) void BlendGroupsAvx2(const CompressedSkeletonPoseContext& context, int32_t hi, float u,
                                                     SkeletonPoseGroup* groups, int32_t used) {
    const F8 uu = F8{} + u, ou = F8{} + (1.0f - u);
    // A key's used groups lie side by side in the ring.
    const SkeletonPoseGroup* from = &context.Key(hi - 1, 0);
    const SkeletonPoseGroup* to = &context.Key(hi, 0);
    PendingPair first, second;
    int32_t g = 0;
    for (; g + 4 <= used; g += 4) {
        BlendPairStart(from + g, to + g, uu, ou, groups + g, first);
        BlendPairStart(from + g + 2, to + g + 2, uu, ou, groups + g + 2, second);
        BlendPairFinish(first, groups + g);
        BlendPairFinish(second, groups + g + 2);
    }
    if (g + 2 <= used) {
        BlendPairStart(from + g, to + g, uu, ou, groups + g, first);
        BlendPairFinish(first, groups + g);
        g += 2;
    }
    if (g < used) BlendGroup(from[g], to[g], u, groups[g]);
}

#endif

void BlendGroups(const CompressedSkeletonPoseContext& context, int32_t hi, float u, SkeletonPoseGroup* groups,
                 int32_t used) {
#if defined(__x86_64__) || defined(__i386__)
    if (HasAvx512()) {
        BlendGroupsAvx512(context, hi, u, groups, used);
        return;
    }
    if (PoseLanes8::HasAvx2()) {
        BlendGroupsAvx2(context, hi, u, groups, used);
        return;
    }
#endif
    for (int32_t g = 0; g < used; ++g) BlendGroup(context.Key(hi - 1, g), context.Key(hi, g), u, groups[g]);
}

// Where node i of a pose lives: lane i mod 4 of group i/4.
struct Lane {
    SkeletonPoseGroup* mpGroup;
    int mLane;
};
Lane NodeLane(SkeletonPoseGroup* groups, int32_t node) { return Lane{groups + node / 4, node % 4}; }

// The track's used bone i is the pose's node i for every i: the groups can be blended straight into the pose.
bool MapsInPlace(const CompressedSkeletonPoseContext& context, int32_t boneCount) {
    return context.mbIdentityMap && context.mUsedBoneCount <= boneCount;
}

// Whether every one of the count weights is exactly 1 (four at a time).
bool AllUnit(const float* weights, int32_t count) {
    using namespace PoseLanes;
    I4 unit = {-1, -1, -1, -1};
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) unit &= Load(weights + i) == Splat(1.0f);
    for (; i < count; ++i)
        if (weights[i] != 1.0f) return false;
    return (unit[0] & unit[1] & unit[2] & unit[3]) != 0;
}

// Copies the count contributions and answers their sum in node order. Unit contributions, the usual case,
// add up to their count exactly, so only other weights pay for the sum's chain of additions.
float CopyContributions(const float* from, float* to, int32_t count) {
    std::memmove(to, from, sizeof(float) * size_t(count));
    if (AllUnit(from, count)) return float(count);
    float total = 0.0f;
    for (int32_t i = 0; i < count; ++i) total += from[i];
    return total;
}

// Whether keys hi − 1 and hi are the interval the search of all the keys finds for the time: with sorted times
// the search's test (time at or after a key) is true up to one place and false after, and it ends where the
// test turns, or at either end when it never does. Of two keys, a time before the first (or NaN) ends the search
// on key 0 alone: not an interval this answers.
bool InInterval(const CompressedSkeletonPoseContext& context, const SkeletonPoseBlock& block, int32_t hi, float time) {
    const int32_t last = block.mKeyCount - 1;
    return context.mbTimesSorted && hi >= 1 && hi <= last && ((hi == 1 && last > 1) || time >= block.Time(hi - 1)) &&
           (hi == last || !(time >= block.Time(hi)));
}

void UpdateCoverage(SkeletonPoseResult& pose, float total) {
    if (const int32_t coverage = SkeletonPoseResult::CoverageOf(total, pose.laneCount);
        coverage != SkeletonPoseResult::eCoverageNone)
        pose.coverage = coverage;
}

} // namespace

CompressedSkeletonPoseKeys::CompressedSkeletonPoseKeys()
    : mTrackId(gNextTrackId.fetch_add(1, std::memory_order_relaxed)) {}

CompressedSkeletonPoseKeys::CompressedSkeletonPoseKeys(const CompressedSkeletonPoseKeys& other)
    : AnimationValueInterfaceBase(other), mDataSize(other.mDataSize), mpData(other.mpData), mBlock(other.mBlock),
      mTrackId(gNextTrackId.fetch_add(1, std::memory_order_relaxed)) {}

MetaClassDescription* CompressedSkeletonPoseKeys::GetValueType() const { return TypeDescriptionOf<SkeletonPose>(); }

MetaClassDescription* CompressedSkeletonPoseKeys::GetTypeDescription() const {
    return TypeDescriptionOf<CompressedSkeletonPoseKeys>();
}

int32_t CompressedSkeletonPoseKeys::Serialize(AnimationLoadContext& context, int32_t) {
    mpData = nullptr;
    mDataSize = 0;
    mBlock = SkeletonPoseBlock();
    MetaStream* stream = context.mpStream;
    int32_t size = 0;
    if (!stream || !stream->Value32(&size)) {
        ReportDamagedKeys(context, kWhat, "the byte count is missing");
        return eMetaOp_Fail;
    }
    if (size < 0) {
        ReportDamagedKeys(context, kWhat, String::Format("a byte count of %" PRId32, size).c_str());
        return eMetaOp_Fail;
    }
    const uint32_t rounded = uint32_t((uint64_t(size) + 31) & ~uint64_t(31));
    uint8_t* bytes = static_cast<uint8_t*>(context.Allocate(rounded));
    if (!bytes) {
        ReportDamagedKeys(context, kWhat,
                          String::Format("%" PRId32 " bytes do not fit the animation's %" PRIu32 " bytes of key data (%" PRIu32
                                         " used)",
                                         size, context.mArenaSize, context.mArenaUsed)
                              .c_str());
        return eMetaOp_Fail;
    }
    if (size && !stream->RawBytes(bytes, uint32_t(size))) {
        ReportDamagedKeys(context, kWhat, String::Format("the block's %" PRId32 " bytes are cut short", size).c_str());
        return eMetaOp_Fail;
    }
    const char* why = nullptr;
    if (!mBlock.Read(bytes, size, &why)) {
        ReportDamagedKeys(context, kWhat, why);
        mBlock = SkeletonPoseBlock();
        return eMetaOp_Fail;
    }
    mpData = bytes;
    mDataSize = size;
    return eMetaOp_Succeed;
}

bool CompressedSkeletonPoseKeys::BuildContext(CompressedSkeletonPoseContext& context, const Skeleton* skeleton,
                                              const float* boneMask, int32_t maskCount) const {
    return context.Build(mBlock, skeleton, boneMask, maskCount);
}

CompressedSkeletonPoseContext* CompressedSkeletonPoseKeys::FindContext(PlaybackController& controller,
                                                                      const SkeletonPoseResult& pose) {
    MetaClassDescription* type = TypeDescriptionOf<CompressedSkeletonPoseContext>();
    const Symbol name(mTrackId);
    if (void* found = controller.FindObjData(name, type)) return static_cast<CompressedSkeletonPoseContext*>(found);
    auto* context = static_cast<CompressedSkeletonPoseContext*>(type->New());
    if (!context) return nullptr;
    // Built once: later changes of the mask do not reach it.
    if (!BuildContext(*context, pose.skeleton, pose.boneWeights, pose.skeleton->GetEntryCount()) ||
        !controller.AddObjData(context, type, name)) {
        type->Delete(context);
        return nullptr;
    }
    return context;
}

void CompressedSkeletonPoseKeys::ComputeValue(void* result, PlaybackController* controller, float time,
                                              const float* contribution) {
    SkeletonPoseResult* pose = static_cast<SkeletonPoseResult*>(result);
    const int32_t keys = GetKeyCount();
    if (keys == 0 || !controller || !pose || !pose->skeleton || !pose->pose.bones || !pose->additivePose.bones ||
        !pose->boneWeights || !pose->contributions || !contribution)
        return;
    CompressedSkeletonPoseContext* context = FindContext(*controller, *pose);
    if (!context || context->mUsedBoneCount == 0) return;

    // Frames mostly stay in the interval of the last call or step to the next one (the context's newest key is
    // one past the last interval's second key): those are tried before a search of all the keys.
    int32_t hi = context->mNewest - 1;
    if (!InInterval(*context, mBlock, hi, time) && !InInterval(*context, mBlock, ++hi, time)) {
        int32_t low = 0;
        hi = keys - 1;
        do {
            const int32_t mid = (low + hi) / 2;
            if (time >= mBlock.Time(mid))
                low = mid;
            else
                hi = mid;
        } while (hi - low > 1);
    }
    const int32_t lo = hi > 0 ? hi - 1 : 0;
    context->DecodeTo(mBlock, hi + 1 < keys ? hi + 1 : keys);

    // Not clamped: past either end the pose goes on with the motion of the two nearest keys.
    const float span = mBlock.Time(hi) - mBlock.Time(lo);
    const float u = span - 1e-6f >= 0.0f ? (time - mBlock.Time(lo)) / span : 0.0f;

    const int32_t used = context->mUsedBoneCount / 4;
    if (mFlags & eValueNeedsSort) ResolveIfDirty(this);
    if (!(mFlags & eValueAdditive) && MapsInPlace(*context, pose->skeleton->GetEntryCount())) {
        // What WritePose would copy whole, group by group, without the copy.
        BlendGroups(*context, hi, u, pose->pose.bones, used);
        UpdateCoverage(*pose, CopyContributions(contribution, pose->contributions, context->mUsedBoneCount));
        return;
    }
    const uint32_t mark = ScratchStack::Mark();
    auto* groups = static_cast<SkeletonPoseGroup*>(
        ScratchStack::Alloc(uint32_t(sizeof(SkeletonPoseGroup)) * uint32_t(used), 16));
    if (!groups) return;
    BlendGroups(*context, hi, u, groups, used);
    WritePose(*context, *pose, groups, contribution);
    ScratchStack::Rewind(mark);
}

void CompressedSkeletonPoseKeys::WritePose(const CompressedSkeletonPoseContext& context, SkeletonPoseResult& pose,
                                           const SkeletonPoseGroup* groups, const float* contribution) {
    if (mFlags & eValueNeedsSort) ResolveIfDirty(this);
    const bool additive = (mFlags & eValueAdditive) != 0;
    float total = 0.0f;
    const int32_t used = context.mUsedBoneCount / 4;
    const int32_t boneCount = pose.skeleton ? pose.skeleton->GetEntryCount() : 0;
    for (int32_t g = 0; g < used; ++g) {
        const SkeletonPoseGroup& from = groups[g];
        const int16_t* nodes = context.mpBoneMap + 4 * g;
        // A group whose four bones are the four nodes of one pose group, in order, is written whole.
        const int32_t first = nodes[0];
        if (!additive && first >= 0 && first % 4 == 0 && first + 3 < boneCount && nodes[1] == first + 1 &&
            nodes[2] == first + 2 && nodes[3] == first + 3) {
            std::memcpy(static_cast<void*>(pose.pose.bones + first / 4), &from, sizeof from);
            for (int l = 0; l < 4; ++l) {
                const float c = contribution[first + l];
                pose.contributions[first + l] = c;
                total += c;
            }
            continue;
        }
        for (int l = 0; l < 4; ++l) {
            const int32_t node = nodes[l];
            if (node < 0 || node >= boneCount) continue;
            const float c = contribution[node];
            Quaternion rot(from.mRotX[l], from.mRotY[l], from.mRotZ[l], from.mRotW[l]);
            Vector3 trans(from.mTransX[l], from.mTransY[l], from.mTransZ[l]);
            if (additive) {
                Quaternion::SlerpInto(rot, Quaternion(), rot, c);
                trans *= c;
            } else {
                pose.contributions[node] = c;
                total += c;
            }
            const Lane to = NodeLane(additive ? pose.additivePose.bones : pose.pose.bones, node);
            to.mpGroup->mTransX[to.mLane] = trans.x;
            to.mpGroup->mTransY[to.mLane] = trans.y;
            to.mpGroup->mTransZ[to.mLane] = trans.z;
            to.mpGroup->mRotX[to.mLane] = rot.x;
            to.mpGroup->mRotY[to.mLane] = rot.y;
            to.mpGroup->mRotZ[to.mLane] = rot.z;
            to.mpGroup->mRotW[to.mLane] = rot.w;
        }
    }
    if (additive) {
        pose.coverage = SkeletonPoseResult::eCoverageNone;
    } else {
        UpdateCoverage(pose, total);
    }
}

void MetaTypeSetUp<CompressedSkeletonPoseKeys>::Describe(MetaTypeBuilder<CompressedSkeletonPoseKeys>& b) {
    b.Lifetime(&kAnimationValueLifetime<CompressedSkeletonPoseKeys>);
    b.Base<AnimationValueInterfaceBase>();
    b.Member("mDataSize", &CompressedSkeletonPoseKeys::mDataSize);
}
