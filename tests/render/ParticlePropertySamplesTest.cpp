// Baked particle property samples: evaluation between and past samples, and their stored form, including
// counts and sample runs a file cannot back.

#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/ParticlePropertySamples.h"
#include "GameEngine/stream/ResourceAddress.h"

#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace testsupport;

namespace {

class ParticlePropertySamplesTest : public metatest::MetaRegistered {};

// Treats a sample as 12 floats in a row and gives each a value of its own, so a mixed-up sample or
// field is noticed. Sample 1, float 2 becomes 102 * 0.37 - 3 = 34.74.
void Fill(ParticlePropertySamples& s) {
    for (int32_t i = 0; i < s.mSampleCount; ++i) {
        float* f = reinterpret_cast<float*>(&s.samples[i]);
        for (int k = 0; k < 12; ++k) f[k] = float(i * 100 + k) * 0.37f - 3.0f;
    }
}

const float* Floats(const ParticlePropertySample& s) { return reinterpret_cast<const float*>(&s); }

// Writes the samples through the same member streaming that Read uses and returns the finished
// file as a stream.
Ptr<DataStream> Store(ParticlePropertySamples& s) {
    MetaStream stream;
    EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("samples.bin"), eResourceScheme_Memory), nullptr));
    EXPECT_EQ(MetaPerformOperation(&s, TypeDescriptionOf<ParticlePropertySamples>(), nullptr,
                                   MetaOperation_StreamMembers, &stream),
              eMetaOp_Succeed);
    Ptr<DataStream> out;
    stream.CloseToStream(&out);
    return out;
}

bool Read(const Ptr<DataStream>& file, ParticlePropertySamples& s) {
    MetaStream stream;
    if (!stream.Open(file, eMetaStream_Read, nullptr)) return false;
    const int32_t result = MetaPerformOperation(&s, TypeDescriptionOf<ParticlePropertySamples>(), nullptr,
                                                MetaOperation_StreamMembers, &stream);
    // The result is kept until after the close, so the stream is closed whether or not the members
    // could be read.
    stream.Close();
    return result == eMetaOp_Succeed;
}

TEST_F(ParticlePropertySamplesTest, EvaluationHitsSamplesMixesBetweenAndHoldsTheLast) {
    ParticlePropertySamples s;
    ASSERT_TRUE(s.Allocate(3));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.samples) % 32, 0u);
    Fill(s);
    struct Case {
        float x;
        int32_t a, b;
        float f;
    };
    // x counts in samples: 1.25 lies a quarter of the way from sample 1 to sample 2. At or past
    // the last index the last sample holds, while negative and NaN positions take sample 0. For
    // float 0 at x = 0.5 the mix is -3 + (34 - -3) * 0.5 = 15.5.
    const Case cases[] = {
        {0.0f, 0, 0, 0.0f},  {1.0f, 1, 1, 0.0f},  {0.5f, 0, 1, 0.5f},    {1.25f, 1, 2, 0.25f},
        {2.0f, 2, 2, 0.0f},  {2.99f, 2, 2, 0.0f}, {-4.0f, 0, 0, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        ParticlePropertySample out;
        s.Evaluate(out, c.x);
        for (int k = 0; k < 12; ++k) {
            const float a = Floats(s.samples[c.a])[k], b = Floats(s.samples[c.b])[k];
            if (c.f == 0.0f)
                EXPECT_EQ(Floats(out)[k], a) << "x " << c.x << " float " << k; // exact, not near
            else
                EXPECT_FLOAT_EQ(Floats(out)[k], a + (b - a) * c.f) << "x " << c.x << " float " << k;
        }
    }
    ParticlePropertySamples one;
    ASSERT_TRUE(one.Allocate(1));
    Fill(one);
    ParticlePropertySample out;
    // With a single sample there is no neighbour to mix with, so a position between samples must
    // return that sample bit for bit.
    one.Evaluate(out, 0.75f);
    EXPECT_EQ(std::memcmp(&out, &one.samples[0], sizeof out), 0);
}

TEST_F(ParticlePropertySamplesTest, SamplesRoundTripBitExactAndEmptyWritesOnlyTheCount) {
    ParticlePropertySamples s;
    ASSERT_TRUE(s.Allocate(5));
    Fill(s);
    reinterpret_cast<uint32_t*>(&s.samples[3])[5] = 0x7FC01234u; // a NaN payload survives
    ParticlePropertySamples back;
    ASSERT_TRUE(back.Allocate(2)); // replaced, not leaked
    ASSERT_TRUE(Read(Store(s), back));
    ASSERT_EQ(back.mSampleCount, 5);
    // Compared as bytes, 48 per sample, because the NaN set above would not equal itself as a
    // float.
    EXPECT_EQ(std::memcmp(back.samples, s.samples, 5 * 48), 0);

    ParticlePropertySamples empty, emptyBack;
    ASSERT_TRUE(empty.Allocate(0));
    EXPECT_EQ(empty.samples, nullptr);
    const Bytes full = ReadAll(Store(s)), bare = ReadAll(Store(empty));
    // Both files carry the same framing, so the difference is the sample data alone, 240 bytes.
    EXPECT_EQ(full.size() - bare.size(), 5u * 48u);
    ASSERT_TRUE(Read(MemoryStreamOf(bare, "empty.bin"), emptyBack));
    EXPECT_EQ(emptyBack.mSampleCount, 0);
    EXPECT_EQ(emptyBack.samples, nullptr);
}

TEST_F(ParticlePropertySamplesTest, ReadsThatCannotBeBackedFailEmpty) {
    ParticlePropertySamples s;
    ASSERT_TRUE(s.Allocate(4));
    Fill(s);
    const Bytes file = ReadAll(Store(s));
    ParticlePropertySamples empty;
    // A file without samples ends with its count, and the full file is laid out the same up to
    // there, so this offset finds the count in both.
    const size_t countAt = ReadAll(Store(empty)).size() - 4; // the count is the last word of the member data
    struct Case {
        const char* what;
        Bytes bytes;
    };
    auto withCount = [&](uint32_t count) {
        Bytes b = file;
        std::memcpy(&b[countAt], &count, 4);
        return b;
    };
    // The last 7 bytes gone, and the default section's size (the header's second word) told so.
    auto cutShort = [&] {
        Bytes b(file.begin(), file.end() - 7);
        uint32_t section;
        std::memcpy(&section, &b[4], 4);
        section -= 7;
        std::memcpy(&b[4], &section, 4);
        return b;
    };
    // As a signed number 0xFFFFFFFF is -1. 89478486 * 48 is 2^32 + 32, which would wrap to 32 in
    // 32 bits. 5000000 samples need 240000000 bytes, which fits in 32 bits, but the file holds
    // only 192.
    const Case cases[] = {
        {"samples cut short", cutShort()},
        {"negative count", withCount(0xFFFFFFFFu)},
        {"count past the 32-bit size", withCount(89478486u)},
        {"count past the file", withCount(5000000u)},
    };
    for (const Case& c : cases) {
        ParticlePropertySamples back;
        // The target starts with samples of its own, so the checks below show that a failed read
        // leaves it empty and not with its old contents.
        ASSERT_TRUE(back.Allocate(3));
        EXPECT_FALSE(Read(MemoryStreamOf(c.bytes, "spoilt.bin"), back)) << c.what;
        EXPECT_EQ(back.mSampleCount, 0) << c.what;
        EXPECT_EQ(back.samples, nullptr) << c.what;
    }
    // A refused count also drops the four samples that s held.
    EXPECT_FALSE(s.Allocate(-1));
    EXPECT_FALSE(s.Allocate(89478486));
    EXPECT_EQ(s.mSampleCount, 0);
}

TEST_F(ParticlePropertySamplesTest, DefaultLightFillSettingsAreABucketsDefaults) {
    const LightFillSettings d;
    // The default world matrix is the identity, which puts an object at the origin unless a test
    // moves it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(d.worldMatrix[r][c], r == c ? 1.0f : 0.0f);
    EXPECT_EQ(d.envTint.a, 1.0f);
    EXPECT_EQ(d.reflectionTint.a, 1.0f);
    EXPECT_EQ(d.envTint.r + d.ambientColor.a + d.reflectionTint.b, 0.0f);
    EXPECT_EQ(d.lightProbeSample, nullptr);
    EXPECT_FALSE(d.lightmapped);
}

} // namespace
