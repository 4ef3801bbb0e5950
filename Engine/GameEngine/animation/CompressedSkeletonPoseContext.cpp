/*
 * Decodes a compressed skeleton animation into a ring of four poses, for just those groups of four
 * bones that the skeleton and the bone mask use. SkeletonPoseBlock::Read checks a block and
 * locates its tables; Build then picks the groups and allocates the arrays, and DecodeTo steps
 * DecodeNext up to the key wanted. An absolute key stands alone, while a delta key builds on the
 * pose in the previous slot, so keys are decoded in order and going back means starting again
 * through Reset. On x86 wider vector routines take most groups and the four-lane loop the rest.
 */
#include "GameEngine/animation/CompressedSkeletonPoseContext.h"

#include "GameEngine/animation/PoseLanes.h"
#include "GameEngine/animation/PoseLanes16.h"
#include "GameEngine/animation/PoseLanes8.h"

#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Scales that bring a field's largest code to 1. A delta word packs x in 10 bits and y and z in 11
// each (10 + 11 + 11 = 32); an absolute component is spread over two such words and so has 20 or
// 22 bits.
constexpr float kInv10 = 1.0f / 1023.0f;
constexpr float kInv11 = 1.0f / 2047.0f;
constexpr float kInv20 = 1.0f / 1048575.0f;
constexpr float kInv22 = 1.0f / 4194303.0f;
// For the rotations of absolute keys, which span -1 to 1 and take no minimum or range from the
// block: code 0 gives -1 and the largest code gives 1.
constexpr float kTwoInv20 = 2.0f / 1048575.0f;
constexpr float kTwoInv22 = 2.0f / 4194303.0f;

// Copied by memcpy, so the block needs no alignment; the bytes are taken in the processor's own
// order.
inline int32_t ReadInt(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline float ReadFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Delta keys four used groups at a time where the processor has AVX-512. The same lane-wise operations in
// the same order as the four-lane road, so every road gives the same floats.
#if defined(__x86_64__) || defined(__i386__)
using namespace PoseLanes16;

using F8 = float __attribute__((vector_size(32)));
using U8 = uint32_t __attribute__((vector_size(32)));

// The inputs keep their order: lane 4·q + l of the result is lane l of the q-th input, that is,
// bone l of group q. StoreRotations gets its lanes in this same order.
template <typename V4, typename V8, typename V16>
__attribute__((target("avx512f"))) inline V16 Join(V4 a, V4 b, V4 c, V4 d) {
    const V8 ab = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
    const V8 cd = __builtin_shufflevector(c, d, 0, 1, 2, 3, 4, 5, 6, 7);
    return __builtin_shufflevector(ab, cd, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
// Sixteen key words: the four at `offset` bytes into each of four groups of the key, whose bones take
// `boneBytes` each (8 in a delta key, 16 in an absolute one).
__attribute__((target("avx512f"))) inline U16 LoadKeyWords(const uint8_t* key, size_t boneBytes,
                                                            const uint16_t* firstBones, size_t offset) {
    // firstBones holds bone indices, not group numbers, so the product is already the group's byte
    // offset. In a delta key a group with first bone 12 starts at byte 96: translations at 96 to
    // 111, rotations (offset 16) at 112 to 127.
    auto at = [&](int q) { return PoseLanes::LoadWords(key + boneBytes * size_t(firstBones[q]) + offset); };
    return Join<PoseLanes::U4, U8, U16>(at(0), at(1), at(2), at(3));
}
// Converts as signed, so a value must be below 2^31. The widest field here has 22 bits, which a
// float's 24-bit significand holds exactly.
__attribute__((target("avx512f"))) inline F16 ToFloat16(U16 v) {
    return __builtin_convertvector(I16(v), F16);
}

// A group's translation words, four in every quarter.
__attribute__((target("avx512f"))) inline U16 LoadWordsInQuarters(const uint8_t* p) {
    // The masked form: the plain one trips a false uninitialised warning in GCC's header.
    return U16(_mm512_maskz_broadcast_i32x4(__mmask16(0xFFFF), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// x, y and z in the first three quarters (z again in the fourth), chosen by constant masks: built lane by lane,
// the vector would be read back whole from the stack before its lanes' writes had landed.
__attribute__((target("avx512f"))) inline F16 PerQuarter(const float (&v)[3]) {
    const I16 lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return lane < 4 ? F16{} + v[0] : (lane < 8 ? F16{} + v[1] : F16{} + v[2]);
}

// A block's delta rotations decoded, not yet turned by the previous key's.
struct PendingDelta {
    F16 mX, mY, mZ, mLeft; // mLeft: 1 − x² − y² − z², whose root is w
};

// Decodes groups [0, 4·(used/4)) of a delta key; answers the first group left to the four-lane road.
// A translation is twelve lanes of its group (x, y and z quarters): each bone's word is read into every quarter
// and each quarter shifts, masks and scales its own component. The rotations go four groups a vector, field by
// field, since w and the product with the previous rotation mix the fields. The root that w waits for is long:
// a run of blocks is decoded first and turned after, so the roots of the blocks overlap.
__attribute__((target("avx512f"))) int32_t DecodeDeltaGroupsAvx512(const SkeletonPoseBlock& block, const uint8_t* key,
                                                                   const uint16_t* firstBones,
                                                                   const SkeletonPoseGroup* previous,
                                                                   SkeletonPoseGroup* slot, int32_t used) {
    // One shift and one mask per quarter pull x, y and z out of the same word. The word 0x00200C05
    // gives x = 5 (low 10 bits), y = 3 (next 11) and z = 1 (top 11). The last quarter is masked to
    // 0, as a translation has no fourth component.
    const U16 tShift = {0, 0, 0, 0, 10, 10, 10, 10, 21, 21, 21, 21, 0, 0, 0, 0};
    const U16 tMask = {0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x7FF, 0x7FF, 0x7FF, 0x7FF,
                       0x7FF, 0x7FF, 0x7FF, 0x7FF, 0,     0,     0,     0};
    const F16 tScale = {kInv10, kInv10, kInv10, kInv10, kInv11, kInv11, kInv11, kInv11,
                        kInv11, kInv11, kInv11, kInv11, 0,      0,      0,      0};
    const F16 tMin = PerQuarter(block.mDeltaTransMin), tRange = PerQuarter(block.mDeltaTransRange);
    const F16 rMinX = F16{} + block.mDeltaRotMin[0], rMinY = F16{} + block.mDeltaRotMin[1],
              rMinZ = F16{} + block.mDeltaRotMin[2];
    const F16 rRangeX = F16{} + block.mDeltaRotRange[0], rRangeY = F16{} + block.mDeltaRotRange[1],
              rRangeZ = F16{} + block.mDeltaRotRange[2];
    const F16 zero = F16{};
    // Up to four blocks of four groups are decoded before they are turned. With 27 used groups the
    // first round takes 16 and the second 8; the function answers 24, and groups 24 to 26 are left
    // to the caller's loop.
    constexpr int32_t kBlocks = 4;
    int32_t u = 0;
    while (u + 4 <= used) {
        const int32_t blocks = std::min(kBlocks, (used - u) / 4);
        PendingDelta pending[kBlocks];
        for (int32_t k = 0; k < blocks; ++k) {
            const int32_t first = u + 4 * k;
            for (int q = 0; q < 4; ++q) {
                // Bit 31 is never set after the shift and mask, so the signed conversion is exact.
                const U16 words = LoadWordsInQuarters(key + 8 * size_t(firstBones[first + q]));
                // The order of the products matters: code times scale, then times range, then plus
                // minimum, as in the narrower loops. Grouping them otherwise would round
                // differently, and the pose would depend on the processor.
                const F16 delta = tMin + ToFloat16((words >> tShift) & tMask) * tScale * tRange;
                // Sixteen lanes read and written: the fourth quarter (x of the rotations) is written again below.
                F16 p;
                // Relies on SkeletonPoseGroup laying out mTransX, mTransY, mTransZ and mRotX one
                // after the other, four floats each. Reordering those fields would break this copy
                // and the one below.
                std::memcpy(&p, previous[first + q].mTransX, sizeof p);
                const F16 t = p + delta;
                std::memcpy(slot[first + q].mTransX, &t, sizeof t);
            }
            // A group's rotation words follow its four translation words, 16 bytes on.
            const U16 r = LoadKeyWords(key, 8, firstBones + first, 16);
            const F16 rx = rMinX + ToFloat16(r & 0x3FF) * kInv10 * rRangeX;
            const F16 ry = rMinY + ToFloat16((r >> 10) & 0x7FF) * kInv11 * rRangeY;
            // The shift alone leaves the top 11 bits, since the words are unsigned; x and y need
            // their masks.
            const F16 rz = rMinZ + ToFloat16(r >> 21) * kInv11 * rRangeZ;
            pending[k] = {rx, ry, rz, 1.0f - rx * rx - ry * ry - rz * rz};
        }
        // Turning starts only after this run's translations are stored: StoreRotations then
        // overwrites the x lanes that the sixteen-lane copies above spilled into. Swapping the two
        // loops would leave wrong values in mRotX.
        for (int32_t k = 0; k < blocks; ++k) {
            const PendingDelta& d = pending[k];
            const F16 rx = d.mX, ry = d.mY, rz = d.mZ;
            // The masked form: the plain one trips a false uninitialised warning in GCC's header.
            const F16 rw = F16(_mm512_maskz_sqrt_ps(__mmask16(0xFFFF), __m512(d.mLeft > zero ? d.mLeft : zero)));
            const Quarters p = LoadRotations(previous + u + 4 * k);
            const F16 px = p.m[0], py = p.m[1], pz = p.m[2], pw = p.m[3];
            // A delta with x = y = z = 0 has w = 1 and leaves the previous rotation as it was.
            StoreRotations(slot + u + 4 * k, pw * rx + px * rw + py * rz - pz * ry, pw * ry + py * rw + pz * rx - px * rz,
                           pw * rz + pz * rw + px * ry - py * rx, pw * rw - px * rx - py * ry - pz * rz);
        }
        u += 4 * blocks;
    }
    return u;
}

// Decodes groups [0, 4·(used/4)) of an absolute key like DecodeDeltaGroupsAvx512; answers the first group left
// to the four-lane road. Each component's low bits are in the low word, its high bits in the high word.
__attribute__((target("avx512f"))) int32_t DecodeAbsoluteGroupsAvx512(const SkeletonPoseBlock& block,
                                                                      const uint8_t* key, const uint16_t* firstBones,
                                                                      SkeletonPoseGroup* slot, int32_t used) {
    const U16 tShift = {0, 0, 0, 0, 10, 10, 10, 10, 21, 21, 21, 21, 0, 0, 0, 0};
    const U16 tMask = {0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x7FF, 0x7FF, 0x7FF, 0x7FF,
                       0x7FF, 0x7FF, 0x7FF, 0x7FF, 0,     0,     0,     0};
    // How far the high word's bits move up: by the width of the low part, 10 for x and 11 for y
    // and z. An x with low part 3 and high part 2 becomes 3 + 2·1024 = 2051, out of 1048575.
    const U16 tHighShift = {10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 0, 0, 0, 0};
    const F16 tScale = {kInv20, kInv20, kInv20, kInv20, kInv22, kInv22, kInv22, kInv22,
                        kInv22, kInv22, kInv22, kInv22, 0,      0,      0,      0};
    const F16 tMin = PerQuarter(block.mAbsTransMin), tRange = PerQuarter(block.mAbsTransRange);
    const F16 zero = F16{};
    int32_t u = 0;
    for (; u + 4 <= used; u += 4) {
        for (int q = 0; q < 4; ++q) {
            // Sixteen lanes written: the fourth quarter (x of the rotations) is written again below.
            const uint8_t* group = key + 16 * size_t(firstBones[u + q]);
            // A group takes 64 bytes in an absolute key: translation low words at 0, translation
            // high words at 16, rotation low words at 32 and rotation high words at 48.
            const U16 low = LoadWordsInQuarters(group), high = LoadWordsInQuarters(group + 16);
            const U16 bits = ((low >> tShift) & tMask) | ((high >> tShift) & tMask) << tHighShift;
            const F16 t = tMin + ToFloat16(bits) * tScale * tRange;
            std::memcpy(slot[u + q].mTransX, &t, sizeof t);
        }
        const U16 rl = LoadKeyWords(key, 16, firstBones + u, 32), rh = LoadKeyWords(key, 16, firstBones + u, 48);
        // Unlike the translation, this needs no range from the block. The code 524288, just past
        // the middle, gives about 0.000001.
        const F16 x = ToFloat16((rl & 0x3FF) | (rh & 0x3FF) << 10) * kTwoInv20 - 1.0f;
        const F16 y = ToFloat16(((rl >> 10) & 0x7FF) | ((rh >> 10) & 0x7FF) << 11) * kTwoInv22 - 1.0f;
        const F16 z = ToFloat16((rl >> 21) | (rh >> 21) << 11) * kTwoInv22 - 1.0f;
        // w is not stored. It is rebuilt as the non-negative root, which loses nothing, since a
        // quaternion and its negative are the same rotation.
        const F16 left = 1.0f - x * x - y * y - z * z;
        const F16 w = F16(_mm512_maskz_sqrt_ps(__mmask16(0xFFFF), __m512(left > zero ? left : zero)));
        StoreRotations(slot + u, x, y, z, w);
    }
    return u;
}

// The processor is asked once, on the first call; later calls read the stored answer.
bool HasAvx512Decode() {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}

// Two used groups at a time where the processor has AVX2 but not AVX-512, with the four-lane road's
// operations lane by lane; answer the first group left to the four-lane road.
__attribute__((target("avx2"))) int32_t DecodeDeltaGroupsAvx2(const SkeletonPoseBlock& block, const uint8_t* key,
                                                              const uint16_t* firstBones,
                                                              const SkeletonPoseGroup* previous,
                                                              SkeletonPoseGroup* slot, int32_t used) {
    using namespace PoseLanes8;
    const F8 tMinX = F8{} + block.mDeltaTransMin[0], tMinY = F8{} + block.mDeltaTransMin[1],
             tMinZ = F8{} + block.mDeltaTransMin[2];
    const F8 tRangeX = F8{} + block.mDeltaTransRange[0], tRangeY = F8{} + block.mDeltaTransRange[1],
             tRangeZ = F8{} + block.mDeltaTransRange[2];
    const F8 rMinX = F8{} + block.mDeltaRotMin[0], rMinY = F8{} + block.mDeltaRotMin[1],
             rMinZ = F8{} + block.mDeltaRotMin[2];
    const F8 rRangeX = F8{} + block.mDeltaRotRange[0], rRangeY = F8{} + block.mDeltaRotRange[1],
             rRangeZ = F8{} + block.mDeltaRotRange[2];
    const F8 zero = F8{};
    int32_t u = 0;
    // Pairs of groups: with 5 used groups the loop handles 0 to 3 and answers 4, leaving the last
    // one to the four-lane loop.
    for (; u + 2 <= used; u += 2) {
        const uint8_t* first = key + 8 * size_t(firstBones[u]);
        const uint8_t* second = key + 8 * size_t(firstBones[u + 1]);
        // The low four lanes come from the first group and the high four from the second, which
        // need not be neighbours in the key, because unused groups between them are skipped.
        const U8 t = LoadWordPair(first, second), r = LoadWordPair(first + 16, second + 16);
        const SkeletonPoseGroup* p = previous + u;
        SkeletonPoseGroup* out = slot + u;
        StorePair(out, &SkeletonPoseGroup::mTransX,
                  LoadPair(p, &SkeletonPoseGroup::mTransX) + (tMinX + ToFloat(t & 0x3FF) * kInv10 * tRangeX));
        StorePair(out, &SkeletonPoseGroup::mTransY,
                  LoadPair(p, &SkeletonPoseGroup::mTransY) + (tMinY + ToFloat((t >> 10) & 0x7FF) * kInv11 * tRangeY));
        StorePair(out, &SkeletonPoseGroup::mTransZ,
                  LoadPair(p, &SkeletonPoseGroup::mTransZ) + (tMinZ + ToFloat(t >> 21) * kInv11 * tRangeZ));
        const F8 rx = rMinX + ToFloat(r & 0x3FF) * kInv10 * rRangeX;
        const F8 ry = rMinY + ToFloat((r >> 10) & 0x7FF) * kInv11 * rRangeY;
        const F8 rz = rMinZ + ToFloat(r >> 21) * kInv11 * rRangeZ;
        const F8 rw = Sqrt(Max(1.0f - rx * rx - ry * ry - rz * rz, zero));
        const F8 px = LoadPair(p, &SkeletonPoseGroup::mRotX), py = LoadPair(p, &SkeletonPoseGroup::mRotY);
        const F8 pz = LoadPair(p, &SkeletonPoseGroup::mRotZ), pw = LoadPair(p, &SkeletonPoseGroup::mRotW);
        StorePair(out, &SkeletonPoseGroup::mRotX, pw * rx + px * rw + py * rz - pz * ry);
        StorePair(out, &SkeletonPoseGroup::mRotY, pw * ry + py * rw + pz * rx - px * rz);
        StorePair(out, &SkeletonPoseGroup::mRotZ, pw * rz + pz * rw + px * ry - py * rx);
        StorePair(out, &SkeletonPoseGroup::mRotW, pw * rw - px * rx - py * ry - pz * rz);
    }
    return u;
}

// The absolute counterpart: it takes no previous pose, since such a key holds complete transforms.
// It joins the low and high parts of each component as 10 + 10 or 11 + 11 bits.
__attribute__((target("avx2"))) int32_t DecodeAbsoluteGroupsAvx2(const SkeletonPoseBlock& block, const uint8_t* key,
                                                                 const uint16_t* firstBones, SkeletonPoseGroup* slot,
                                                                 int32_t used) {
    using namespace PoseLanes8;
    const F8 minX = F8{} + block.mAbsTransMin[0], minY = F8{} + block.mAbsTransMin[1],
             minZ = F8{} + block.mAbsTransMin[2];
    const F8 rangeX = F8{} + block.mAbsTransRange[0], rangeY = F8{} + block.mAbsTransRange[1],
             rangeZ = F8{} + block.mAbsTransRange[2];
    const F8 zero = F8{};
    int32_t u = 0;
    for (; u + 2 <= used; u += 2) {
        const uint8_t* first = key + 16 * size_t(firstBones[u]);
        const uint8_t* second = key + 16 * size_t(firstBones[u + 1]);
        const U8 tl = LoadWordPair(first, second), th = LoadWordPair(first + 16, second + 16);
        const U8 rl = LoadWordPair(first + 32, second + 32), rh = LoadWordPair(first + 48, second + 48);
        const U8 tx = (tl & 0x3FF) | (th & 0x3FF) << 10;
        const U8 ty = ((tl >> 10) & 0x7FF) | ((th >> 10) & 0x7FF) << 11;
        const U8 tz = (tl >> 21) | (th >> 21) << 11;
        const U8 rx = (rl & 0x3FF) | (rh & 0x3FF) << 10;
        const U8 ry = ((rl >> 10) & 0x7FF) | ((rh >> 10) & 0x7FF) << 11;
        const U8 rz = (rl >> 21) | (rh >> 21) << 11;
        SkeletonPoseGroup* out = slot + u;
        StorePair(out, &SkeletonPoseGroup::mTransX, minX + ToFloat(tx) * kInv20 * rangeX);
        StorePair(out, &SkeletonPoseGroup::mTransY, minY + ToFloat(ty) * kInv22 * rangeY);
        StorePair(out, &SkeletonPoseGroup::mTransZ, minZ + ToFloat(tz) * kInv22 * rangeZ);
        const F8 x = ToFloat(rx) * kTwoInv20 - 1.0f;
        const F8 y = ToFloat(ry) * kTwoInv22 - 1.0f;
        const F8 z = ToFloat(rz) * kTwoInv22 - 1.0f;
        StorePair(out, &SkeletonPoseGroup::mRotX, x);
        StorePair(out, &SkeletonPoseGroup::mRotY, y);
        StorePair(out, &SkeletonPoseGroup::mRotZ, z);
        StorePair(out, &SkeletonPoseGroup::mRotW, Sqrt(Max(1.0f - x * x - y * y - z * z, zero)));
    }
    return u;
}

#endif

// Built on first use and shared by the contexts that the type description creates.
MemoryPool& ContextPool() {
    static PersistentMemoryPool pool(MemoryPoolSettings{false, "CompressedSkeletonPoseContext",
                                                        static_cast<int32_t>(sizeof(CompressedSkeletonPoseContext)),
                                                        64, 64, kPoolCategory});
    return pool.Get();
}

void ContextConstruct(void* object) {
    if (object) new (object) CompressedSkeletonPoseContext;
}
// Runs the destructor only and leaves the memory to its owner; ContextPoolLifetime has its own
// Delete entry.
void ContextDestroy(void* object) {
    if (object) static_cast<CompressedSkeletonPoseContext*>(object)->~CompressedSkeletonPoseContext();
}

// Contexts live in their pool; the description's new and delete take them from it and give them back.
using ContextPoolLifetime = MetaPoolLifetime<CompressedSkeletonPoseContext, ContextPool>;
constexpr MetaLifetimeTable kContextLifetime{&ContextPoolLifetime::New, &ContextPoolLifetime::Delete, &ContextConstruct,
                                             nullptr, &ContextDestroy, nullptr};

} // namespace

// Reads the header, then checks that the tables fit in the block and that the run table accounts
// for the stored keys. On failure it answers false, with the reason in why and mpBlock null, which
// Build takes as nothing to decode. The block's bytes are not copied: mpBlock points into the
// caller's memory, which must outlive this object's use.
bool SkeletonPoseBlock::Read(const uint8_t* block, int32_t size, const char** why) {
    *why = nullptr;
    mpBlock = nullptr;
    if (!block || size < int32_t(kHeaderBytes)) {
        *why = "the block is shorter than its 128-byte header";
        return false;
    }
    // The six vectors sit 16 bytes apart, so the fourth float of each row is skipped.
    for (int c = 0; c < 3; ++c) {
        mDeltaTransMin[c] = ReadFloat(block + 0 + 4 * c);
        mDeltaTransRange[c] = ReadFloat(block + 16 + 4 * c);
        mDeltaRotMin[c] = ReadFloat(block + 32 + 4 * c);
        mDeltaRotRange[c] = ReadFloat(block + 48 + 4 * c);
        mAbsTransMin[c] = ReadFloat(block + 64 + 4 * c);
        mAbsTransRange[c] = ReadFloat(block + 80 + 4 * c);
    }
    mBoneCount = ReadInt(block + 96);
    mKeyCount = ReadInt(block + 100);
    mAbsoluteCount = ReadInt(block + 104);
    mRunCount = ReadInt(block + 108);
    if (mBoneCount < 0 || mKeyCount < 0 || mAbsoluteCount < 0 || mRunCount < 0) {
        *why = "a count is negative";
        return false;
    }
    // The decoders load four bones at a time, so a partial last group would make them read into
    // the next key or table.
    if (mBoneCount % 4 != 0) {
        *why = "the bone count is not a multiple of 4";
        return false;
    }
    if (mAbsoluteCount > mKeyCount) {
        *why = "there are more absolute keys than keys";
        return false;
    }
    // 128 bits, because 16 · bones · absolute can come near 2^66 with counts of 31 bits; in 64
    // bits the sum could wrap to a small number and pass the size check.
    const unsigned __int128 bones = uint32_t(mBoneCount), keys = uint32_t(mKeyCount);
    const unsigned __int128 absolute = uint32_t(mAbsoluteCount), runs = uint32_t(mRunCount);
    // With 4 bones, 3 keys (1 absolute) and 1 run: 128 + 32 + 64 + 64 + 12 + 4 = 304 bytes. A
    // larger block is accepted.
    const unsigned __int128 needed =
        kHeaderBytes + 8 * bones + 16 * bones * absolute + 8 * bones * (keys - absolute) + 4 * keys + 4 * runs;
    if (needed > unsigned(size)) {
        *why = "the counts need more bytes than the block holds";
        return false;
    }
    // The tables follow one another: bone names, absolute keys, delta keys, times, runs. In the
    // example above they start at 128, 160, 224, 288 and 300. The size check has already bounded
    // these sums, so they cannot overflow here.
    mAbsoluteOffset = kHeaderBytes + 8 * uint64_t(mBoneCount);
    mDeltaOffset = mAbsoluteOffset + 16 * uint64_t(mBoneCount) * uint64_t(mAbsoluteCount);
    mTimesOffset = mDeltaOffset + 8 * uint64_t(mBoneCount) * uint64_t(mKeyCount - mAbsoluteCount);
    mRunsOffset = mTimesOffset + 4 * uint64_t(mKeyCount);
    mpBlock = block;

    // Walk the key order once: it must use exactly the keys stored, or decoding would read past them.
    for (int32_t i = 0; i < mRunCount; ++i)
        if (Run(i) < 0) {
            *why = "a run of delta keys is negative";
            mpBlock = nullptr;
            return false;
        }
    // Run(0) is the number of delta keys before the first absolute key, and Run(a) the number
    // after the a-th. Runs {1, 2} with 4 keys give delta, absolute, delta, delta. Past the end of
    // the table a run counts as 0, so the keys that remain are absolute. DecodeNext follows the
    // same order and must be changed together with this walk.
    int64_t absoluteUsed = 0, deltasUsed = 0, deltasLeft = mRunCount > 0 ? Run(0) : 0;
    for (int32_t n = 0; n < mKeyCount; ++n) {
        if (deltasLeft == 0) {
            ++absoluteUsed;
            if (absoluteUsed < mRunCount) deltasLeft = Run(int32_t(absoluteUsed));
        } else {
            ++deltasUsed;
            --deltasLeft;
        }
    }
    if (absoluteUsed != mAbsoluteCount || deltasUsed != int64_t(mKeyCount) - mAbsoluteCount) {
        *why = "the run table does not match the absolute and delta keys stored";
        mpBlock = nullptr;
        return false;
    }
    return true;
}

// Also sets the counts and flags back, so that a context without arrays has no used bones. The
// pointers are cleared so that a second call does not free the same memory again.
void CompressedSkeletonPoseContext::FreeArrays() {
    EngineHeap::Free(mpBoneMap);
    EngineHeap::Free(mpUsedGroups);
    EngineHeap::Free(mpRing);
    mpBoneMap = nullptr;
    mpUsedGroups = nullptr;
    mpRing = nullptr;
    mUsedBoneCount = 0;
    mbIdentityMap = false;
    mbTimesSorted = false;
}

// Answers false only when an allocation fails. Without a skeleton, without a block that passed
// Read, or when no bone is wanted, it answers true and leaves the context empty. The block must
// stay the same one for the decoding that follows, as the group list and the flags are taken from
// it.
bool CompressedSkeletonPoseContext::Build(const SkeletonPoseBlock& block, const Skeleton* skeleton,
                                          const float* boneMask, int32_t maskCount) {
    FreeArrays();
    mNewest = kNewContext;
    if (!skeleton || !block.mpBlock) return true;
    const int32_t groups = block.mBoneCount / 4;
    int32_t usedGroups = 0;
    // First pass: count the used groups; second pass: fill the arrays.
    for (int pass = 0; pass < 2; ++pass) {
        usedGroups = 0;
        for (int32_t g = 0; g < groups; ++g) {
            // -1 marks a bone that is not to be posed. One wanted bone is enough to keep its whole
            // group, so a kept group can still have -1 in up to three places.
            int16_t nodes[4] = {-1, -1, -1, -1};
            bool used = false;
            for (int l = 0; l < 4; ++l) {
                const int32_t node = skeleton->FindEntryIndex(Symbol(block.BoneName(4 * g + l)));
                // Node indices are kept in 16 bits: a skeleton larger than that cannot be posed by this track.
                if (node >= 0 && node < maskCount && node <= INT16_MAX && boneMask && boneMask[node] > 0.0f) {
                    nodes[l] = int16_t(node);
                    used = true;
                }
            }
            if (!used) continue;
            if (pass == 1) {
                std::memcpy(mpBoneMap + 4 * usedGroups, nodes, sizeof nodes);
                // The group's first bone index is kept rather than its number, since the decoders
                // multiply it by the bytes per bone: group 3 is stored as 12.
                mpUsedGroups[usedGroups] = uint16_t(4 * g);
            }
            ++usedGroups;
        }
        if (usedGroups == 0) return true;
        if (pass == 0) {
            // Four 16-bit node indices and one 16-bit first bone per used group, and four ring
            // slots of one SkeletonPoseGroup each. Ten used groups take 80 bytes, 20 bytes and 40
            // pose groups.
            mpBoneMap = static_cast<int16_t*>(EngineHeap::AllocCategory(eErrorAlloc, 8u * uint32_t(usedGroups), 4));
            mpUsedGroups = static_cast<uint16_t*>(EngineHeap::AllocCategory(eErrorAlloc, 2u * uint32_t(usedGroups), 4));
            mpRing = static_cast<SkeletonPoseGroup*>(
                EngineHeap::AllocCategory(eErrorAlloc, 4u * uint32_t(sizeof(SkeletonPoseGroup)) * uint32_t(usedGroups), 32));
            // If one allocation fails, those that succeeded are given back too, so the context is
            // either complete or empty.
            if (!mpBoneMap || !mpUsedGroups || !mpRing) {
                FreeArrays();
                return false;
            }
            std::memset(static_cast<void*>(mpRing), 0, 4 * sizeof(SkeletonPoseGroup) * size_t(usedGroups));
        }
    }
    mUsedBoneCount = 4 * usedGroups;
    mbTimesSorted = true;
    // Equal neighbouring times still count as sorted, and so does a track with fewer than two
    // keys.
    for (int32_t k = 1; k < block.mKeyCount; ++k) mbTimesSorted &= block.Time(k - 1) <= block.Time(k);
    mbIdentityMap = true;
    // True only if the i-th used bone is node i throughout; one skipped group before the end or
    // one bone marked -1 makes it false.
    for (int32_t i = 0; i < mUsedBoneCount; ++i) mbIdentityMap &= mpBoneMap[i] == i;
    return true;
}

// Goes back to before key 0. Slot 0 gets a pose with zero translations and identity rotations,
// because a track may begin with delta keys, and these need a previous pose to build on. The first
// DecodeNext then writes slot 1.
void CompressedSkeletonPoseContext::Reset(const SkeletonPoseBlock& block) {
    mDeltasLeft = block.mRunCount > 0 ? block.Run(0) : 0;
    mNewest = -1;
    mSlot = 0;
    mAbsoluteDecoded = 0;
    mDeltasDecoded = 0;
    SkeletonPoseGroup* slot = Slot(0);
    std::memset(static_cast<void*>(slot), 0, sizeof(SkeletonPoseGroup) * size_t(UsedGroupCount()));
    for (int32_t g = 0; g < UsedGroupCount(); ++g)
        for (float& w : slot[g].mRotW) w = 1.0f;
}

// Going forward continues from the newest key, and a target equal to it costs nothing. The ring
// holds the last four keys decoded, so with key 9 newest it has 6 to 9; asking for key 5 resets
// and decodes 0 to 5 again.
void CompressedSkeletonPoseContext::DecodeTo(const SkeletonPoseBlock& block, int32_t target) {
    if (target < mNewest) Reset(block);
    while (mNewest < target) DecodeNext(block);
}

void CompressedSkeletonPoseContext::DecodeNext(const SkeletonPoseBlock& block) {
    using namespace PoseLanes;
    const int32_t n = mNewest + 1;
    // Taken before mSlot moves on. The new slot is always a different one, so the decoders can
    // read the previous pose while they write the new one.
    const SkeletonPoseGroup* previous = Slot(mSlot);
    mSlot = (mSlot + 1) & 3;
    mNewest = n;
    SkeletonPoseGroup* slot = Slot(mSlot);
    const int32_t used = UsedGroupCount();
    // Past the last key the pose is repeated and the key counters stand still, so a target beyond
    // the end is allowed.
    if (n >= block.mKeyCount) {
        std::memcpy(static_cast<void*>(slot), previous, sizeof(SkeletonPoseGroup) * size_t(used));
    } else if (mDeltasLeft == 0) {
        const uint8_t* key = block.AbsoluteKey(mAbsoluteDecoded);
        const F4 minX = Splat(block.mAbsTransMin[0]), minY = Splat(block.mAbsTransMin[1]), minZ = Splat(block.mAbsTransMin[2]);
        const F4 rangeX = Splat(block.mAbsTransRange[0]), rangeY = Splat(block.mAbsTransRange[1]),
                 rangeZ = Splat(block.mAbsTransRange[2]);
        int32_t u = 0;
#if defined(__x86_64__) || defined(__i386__)
        // The vector routines answer where they stopped, and the loop below finishes from there.
        // With 7 used groups the AVX-512 routine leaves groups 4 to 6 and the AVX2 one leaves
        // group 6; on other processors the loop does all seven.
        if (HasAvx512Decode())
            u = DecodeAbsoluteGroupsAvx512(block, key, mpUsedGroups, slot, used);
        else if (PoseLanes8::HasAvx2())
            u = DecodeAbsoluteGroupsAvx2(block, key, mpUsedGroups, slot, used);
#endif
        for (; u < used; ++u) {
            // Each component's low bits in the low word, its high bits in the high word: x 10 + 10 bits, y and
            // z 11 + 11 bits.
            const uint8_t* group = key + 16 * size_t(mpUsedGroups[u]);
            const U4 tl = LoadWords(group), th = LoadWords(group + 16), rl = LoadWords(group + 32), rh = LoadWords(group + 48);
            const U4 tx = (tl & 0x3FF) | (th & 0x3FF) << 10;
            const U4 ty = ((tl >> 10) & 0x7FF) | ((th >> 10) & 0x7FF) << 11;
            const U4 tz = (tl >> 21) | (th >> 21) << 11;
            const U4 rx = (rl & 0x3FF) | (rh & 0x3FF) << 10;
            const U4 ry = ((rl >> 10) & 0x7FF) | ((rh >> 10) & 0x7FF) << 11;
            const U4 rz = (rl >> 21) | (rh >> 21) << 11;
            SkeletonPoseGroup& out = slot[u];
            Store(out.mTransX, minX + ToFloat(tx) * kInv20 * rangeX);
            Store(out.mTransY, minY + ToFloat(ty) * kInv22 * rangeY);
            Store(out.mTransZ, minZ + ToFloat(tz) * kInv22 * rangeZ);
            const F4 x = ToFloat(rx) * kTwoInv20 - 1.0f;
            const F4 y = ToFloat(ry) * kTwoInv22 - 1.0f;
            const F4 z = ToFloat(rz) * kTwoInv22 - 1.0f;
            Store(out.mRotX, x);
            Store(out.mRotY, y);
            Store(out.mRotZ, z);
            Store(out.mRotW, Sqrt(Max(1.0f - x * x - y * y - z * z, Splat(0.0f))));
        }
        ++mAbsoluteDecoded;
        // The count of absolute keys decoded so far is also the index of the run that follows the
        // latest one.
        if (mAbsoluteDecoded < block.mRunCount) mDeltasLeft = block.Run(mAbsoluteDecoded);
    } else {
        const uint8_t* key = block.DeltaKey(mDeltasDecoded);
        const F4 tMinX = Splat(block.mDeltaTransMin[0]), tMinY = Splat(block.mDeltaTransMin[1]),
                 tMinZ = Splat(block.mDeltaTransMin[2]);
        const F4 tRangeX = Splat(block.mDeltaTransRange[0]), tRangeY = Splat(block.mDeltaTransRange[1]),
                 tRangeZ = Splat(block.mDeltaTransRange[2]);
        const F4 rMinX = Splat(block.mDeltaRotMin[0]), rMinY = Splat(block.mDeltaRotMin[1]), rMinZ = Splat(block.mDeltaRotMin[2]);
        const F4 rRangeX = Splat(block.mDeltaRotRange[0]), rRangeY = Splat(block.mDeltaRotRange[1]),
                 rRangeZ = Splat(block.mDeltaRotRange[2]);
        int32_t u = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (HasAvx512Decode())
            u = DecodeDeltaGroupsAvx512(block, key, mpUsedGroups, previous, slot, used);
        else if (PoseLanes8::HasAvx2())
            u = DecodeDeltaGroupsAvx2(block, key, mpUsedGroups, previous, slot, used);
#endif
        for (; u < used; ++u) {
            const uint8_t* group = key + 8 * size_t(mpUsedGroups[u]);
            const U4 t = LoadWords(group), r = LoadWords(group + 16);
            const SkeletonPoseGroup& p = previous[u];
            SkeletonPoseGroup& out = slot[u];
            // The delta is added to the decoded previous pose, not to the last absolute key, so a
            // skipped or repeated delta key would shift the keys after it until the next absolute
            // one.
            Store(out.mTransX, Load(p.mTransX) + (tMinX + ToFloat(t & 0x3FF) * kInv10 * tRangeX));
            Store(out.mTransY, Load(p.mTransY) + (tMinY + ToFloat((t >> 10) & 0x7FF) * kInv11 * tRangeY));
            Store(out.mTransZ, Load(p.mTransZ) + (tMinZ + ToFloat(t >> 21) * kInv11 * tRangeZ));
            const F4 rx = rMinX + ToFloat(r & 0x3FF) * kInv10 * rRangeX;
            const F4 ry = rMinY + ToFloat((r >> 10) & 0x7FF) * kInv11 * rRangeY;
            const F4 rz = rMinZ + ToFloat(r >> 21) * kInv11 * rRangeZ;
            const F4 rw = Sqrt(Max(1.0f - rx * rx - ry * ry - rz * rz, Splat(0.0f)));
            const F4 px = Load(p.mRotX), py = Load(p.mRotY), pz = Load(p.mRotZ), pw = Load(p.mRotW);
            // The previous rotation, then the delta: p ⊗ r, not renormalised.
            Store(out.mRotX, pw * rx + px * rw + py * rz - pz * ry);
            Store(out.mRotY, pw * ry + py * rw + pz * rx - px * rz);
            Store(out.mRotZ, pw * rz + pz * rw + px * ry - py * rx);
            Store(out.mRotW, pw * rw - px * rx - py * ry - pz * rz);
        }
        ++mDeltasDecoded;
        --mDeltasLeft;
    }
    // After key 0 the other three slots get the same pose, so a reader of the ring finds key 0
    // there, not leftovers from before the reset, until keys 1 to 3 replace them.
    if (n == 0)
        for (int32_t s = 0; s < 4; ++s)
            if (s != mSlot) std::memcpy(static_cast<void*>(Slot(s)), slot, sizeof(SkeletonPoseGroup) * size_t(used));
}

void MetaTypeSetUp<CompressedSkeletonPoseContext>::Describe(MetaTypeBuilder<CompressedSkeletonPoseContext>& b) {
    // The context is decoding state that Build and DecodeTo can make again from the block, so it
    // is flagged as not serialized.
    b.AddFlags(MetaFlag_NotSerialized);
    b.Lifetime(&kContextLifetime);
}
