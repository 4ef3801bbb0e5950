/*
 * Holds a baked particle animation as one heap block of 48-byte samples and reads it back by
 * linear interpolation. The pointer and the count change together: Clear empties both, and
 * Allocate always starts from Clear, so an old block is released before a new one is requested.
 * StreamMembers relies on the two when reading, taking the count through the described member
 * first and the samples as raw bytes after it. Evaluate changes nothing in the object.
 */
#include "GameEngine/render/ParticlePropertySamples.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

#include <cmath>
#include <cstring>

void ParticlePropertySamples::Clear() {
    if (samples) EngineHeap::Free(samples);
    samples = nullptr;
    mSampleCount = 0;
}

bool ParticlePropertySamples::Allocate(int32_t n) {
    Clear();
    // A count from a file is checked before it reaches the heap: its bytes must fit 32 bits.
    if (n <= 0) return n == 0;
    // The product is formed in 64 bits because it would wrap in 32. With 48 bytes a sample the
    // largest count that passes is 89478485.
    if (uint64_t(n) * kSampleBytes > 0xFFFFFFFFull) return false;
    void* block = EngineHeap::AllocCategory(-1, uint32_t(n) * kSampleBytes, 32);
    if (!block) return false;
    std::memset(block, 0, size_t(n) * kSampleBytes);
    samples = static_cast<ParticlePropertySample*>(block);
    mSampleCount = n;
    return true;
}

void ParticlePropertySamples::Evaluate(ParticlePropertySample& out, float x) const {
    if (!samples || mSampleCount <= 0) return;
    if (!(x >= 0.0f)) x = 0.0f;
    const float floorX = std::floor(x);
    // The comparison is made in float, so a huge x never reaches the integer conversion. With four
    // samples, x = 2.25 gives i = 2, j = 3 and f = 0.25; x = 9.5 gives i = j = 3, where the
    // difference is zero and f has no effect.
    int32_t i = floorX >= float(mSampleCount - 1) ? mSampleCount - 1 : int32_t(floorX);
    const float f = x - floorX;
    const int32_t j = i + 1 < mSampleCount ? i + 1 : mSampleCount - 1;
    const float* a = reinterpret_cast<const float*>(&samples[i]);
    const float* b = reinterpret_cast<const float*>(&samples[j]);
    float* o = reinterpret_cast<float*>(&out);
    for (int32_t k = 0; k < 12; ++k) o[k] = a[k] + (b[k] - a[k]) * f;
}

int32_t ParticlePropertySamples::StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto& self = *static_cast<ParticlePropertySamples*>(object);
    if (stream->mMode == eMetaStream_Read) {
        // The default streaming overwrites mSampleCount, so an old block has to go first, while
        // pointer and count still agree.
        self.Clear();
        const int32_t answer = MetaDefaultStreamMembers(object, type, member, userData);
        const int32_t stored = self.mSampleCount;
        // The count read is kept aside and the member zeroed, so the object counts as empty until
        // Allocate has memory for the samples.
        self.mSampleCount = 0;
        // A failed or hostile count, or samples cut short, leave the object empty and fail the read.
        const uint64_t size = stream->StreamSize(), position = stream->StreamPosition();
        // The subtraction is unsigned, so a position at or past the end is turned into zero bytes
        // left. Checking the count against this avoids allocating for samples the stream cannot
        // hold.
        const uint64_t left = size > position ? size - position : 0;
        if (answer != eMetaOp_Succeed || stored < 0 || uint64_t(stored) * kSampleBytes > left ||
            !self.Allocate(stored)) {
            self.Clear();
            return eMetaOp_Fail;
        }
        if (self.mSampleCount > 0 &&
            !stream->RawBytes(self.samples, uint32_t(self.mSampleCount) * uint32_t(kSampleBytes))) {
            self.Clear();
            return eMetaOp_Fail;
        }
        return answer;
    }
    const int32_t answer = MetaDefaultStreamMembers(object, type, member, userData);
    if (self.mSampleCount > 0 && self.samples)
        stream->RawBytes(self.samples, uint32_t(self.mSampleCount) * uint32_t(kSampleBytes));
    return answer;
}

void MetaTypeSetUp<ParticlePropertySamples>::Describe(MetaTypeBuilder<ParticlePropertySamples>& b) {
    b.Member("mSampleCount", &ParticlePropertySamples::mSampleCount);
    b.Operation(MetaOperation_StreamMembers, &ParticlePropertySamples::StreamMembers);
}
