// The fuzz targets of the bit-packed key readers, run on their seeds and on every stored input. Seeds come
// from the test encoder: they must load (a seed that stopped loading would leave the fuzzer exploring
// nothing but the error paths). Every other file under a target's corpus folder (inputs that once failed)
// must run without a fault under the sanitizers.
//
// With ENGINE_WRITE_FUZZ_SEEDS set, the seeds are (re)written to fuzz/corpus/<target>/seed-<n>.

#include "animation/BitPackedTestWriter.h"
#include "fuzz/AnimationKeysFuzz.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

using namespace bitpacked;

namespace {

// The default section a track's animation holds: the blocks with their framing, written by the engine's
// meta stream writer.
Bytes Section(const std::function<void(MetaStream&)>& write) {
    MetaStream writer;
    EXPECT_TRUE(writer.OpenForWrite(ResourceAddress(Symbol("seed.anm")), nullptr));
    write(writer);
    Ptr<DataStream> file;
    writer.CloseToStream(&file);
    MetaStream reader;
    EXPECT_TRUE(reader.Open(file, eMetaStream_Read, nullptr));
    Bytes bytes(reader.StreamSize());
    if (!bytes.empty()) reader.RawBytes(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

Bytes Framed(const std::vector<Bytes>& blocks) {
    return Section([&](MetaStream& s) {
        for (const Bytes& b : blocks) WriteFramed(s, b);
    });
}

std::vector<float> Times(uint32_t count, float step) {
    std::vector<float> t;
    for (uint32_t k = 0; k < count; ++k) t.push_back(float(k) * step);
    return t;
}

std::vector<std::vector<float>> Motion(uint32_t count, uint32_t components) {
    std::vector<std::vector<float>> keys;
    for (uint32_t k = 0; k < count; ++k) {
        std::vector<float> key;
        for (uint32_t c = 0; c < components; ++c) key.push_back(std::cos(0.4f * float(k) + float(c)));
        keys.push_back(key);
    }
    return keys;
}

std::vector<uint32_t> Codes(uint32_t count) {
    std::vector<uint32_t> codes;
    for (uint32_t k = 0; k < count; ++k) codes.push_back((k / 4) % 4);
    return codes;
}

Bytes ValueSeed(uint32_t components, bool rotation, uint32_t keys, uint32_t width, uint32_t perBlock) {
    return Framed({EncodeValueKeys(components, rotation, Motion(keys, components), Codes(keys), width, perBlock),
                   ExactTimeStream(Times(keys, 0.1f))});
}

Bytes WithCount(uint16_t count, const Bytes& section) {
    Bytes bytes = {uint8_t(count), uint8_t(count >> 8)};
    bytes.insert(bytes.end(), section.begin(), section.end());
    return bytes;
}

Bytes PoseSeed(const PoseBlockSpec& spec) {
    const Bytes block = BuildPoseBlock(spec);
    return Section([&](MetaStream& s) {
        int32_t size = int32_t(block.size());
        s.Value32(&size);
        s.RawBytes(const_cast<uint8_t*>(block.data()), uint32_t(block.size()));
    });
}

PoseBlockSpec PoseSpec(int32_t bones, int32_t keys, int32_t every) {
    PoseBlockSpec spec;
    for (int32_t b = 0; b < bones; ++b) spec.mBoneNames.push_back(Symbol(String::Format("b%d", b)).GetCRC());
    for (int32_t k = 0; k < keys; ++k) {
        const bool absolute = k % every == 0;
        std::vector<PoseBone> key;
        for (int32_t b = 0; b < bones; ++b)
            key.push_back(PoseBone{Vector3(0.1f * float(k), float(b), 0.0f),
                                   Quaternion::FromAxisAngle(Vector3(0, 0, 1), absolute ? 0.2f * float(k) : 0.05f)});
        spec.mKeys.push_back(key);
        spec.mbAbsolute.push_back(absolute);
        spec.mTimes.push_back(float(k) / 30.0f);
    }
    // No deltas first; each absolute key followed by the deltas up to the next one.
    spec.mRuns.push_back(0);
    for (int32_t k = 0; k < keys; k += every) spec.mRuns.push_back(std::min(every - 1, keys - 1 - k));
    return spec;
}

struct Target {
    const char* mName;
    int (*mFuzz)(const uint8_t*, size_t);
    bool (*mLoad)(const uint8_t*, size_t);
    std::vector<Bytes> mSeeds;
};

std::vector<Target> Targets() {
    TimeStreamSpec relative;
    relative.mWidthBits = 3;
    relative.mCountBits = 3;
    relative.mFractionBits = 4;
    relative.mScaleIndex = 3;
    relative.mBlocks = {{false, 4, 2, 9, 0.0f, {3, 15}}, {true, 2, 3, 15, 0.0f, {0, 3, 1}}, {true, 0, 0, 0, 0.0f, {}}};
    return {
        {"KeyTimeStream",
         &FuzzKeyTimeStream,
         &animationfuzz::LoadKeyTimes,
         {WithCount(3, Framed({{0x00, 0xE0, 0x07}})), WithCount(300, Framed({EvenTimeStream(300)})),
          WithCount(6, Framed({ExactTimeStream({0.0f, 0.125f, 0.5f, 0.5f, 2.0f, 2.25f})})),
          WithCount(20, Framed({BuildTimeStream(relative)}))}},
        {"CompressedVector3Keys2",
         &FuzzCompressedVector3Keys2,
         &animationfuzz::LoadVector3Keys,
         {ValueSeed(3, false, 1, 8, 1), ValueSeed(3, false, 24, 10, 5), ValueSeed(3, false, 40, 3, 255)}},
        {"CompressedQuaternionKeys2",
         &FuzzCompressedQuaternionKeys2,
         &animationfuzz::LoadQuaternionKeys,
         {ValueSeed(4, true, 2, 8, 1), ValueSeed(4, true, 30, 12, 7)}},
        {"CompressedTransformKeys",
         &FuzzCompressedTransformKeys,
         &animationfuzz::LoadTransformKeys,
         {ValueSeed(7, true, 3, 6, 2), ValueSeed(7, true, 25, 9, 6)}},
        {"CompressedSkeletonPoseKeys",
         &FuzzCompressedSkeletonPoseKeys,
         &animationfuzz::LoadSkeletonPoseKeys,
         {PoseSeed(PoseSpec(4, 1, 1)), PoseSeed(PoseSpec(8, 7, 4)), PoseSeed(PoseSpec(12, 12, 5))}},
    };
}

const std::filesystem::path kCorpus = "../fuzz/corpus";

} // namespace

TEST(AnimationKeysFuzzReplayTest, SeedsLoadAndStoredInputsRunClean) {
    const bool write = std::getenv("ENGINE_WRITE_FUZZ_SEEDS") != nullptr;
    for (const Target& target : Targets()) {
        SCOPED_TRACE(target.mName);
        const std::filesystem::path folder = kCorpus / target.mName;
        for (size_t i = 0; i < target.mSeeds.size(); ++i) {
            const Bytes& seed = target.mSeeds[i];
            EXPECT_TRUE(target.mLoad(seed.data(), seed.size())) << "seed " << i;
            if (write) {
                std::filesystem::create_directories(folder);
                std::ofstream(folder / ("seed-" + std::to_string(i)), std::ios::binary)
                    .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
            }
            // Every prefix of a seed is a damaged input the readers must refuse or play safely.
            for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 40) target.mFuzz(seed.data(), cut);
        }
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " holds the target's corpus";
        size_t seeds = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            target.mFuzz(input.data(), input.size());
            if (entry.path().filename().string().rfind("seed-", 0) == 0) {
                ++seeds;
                EXPECT_TRUE(target.mLoad(input.data(), input.size())) << entry.path();
            }
        }
        EXPECT_GT(seeds, 0u);
    }
}

TEST(AnimationKeysFuzzReplayTest, ByteFlipsOfTheSeedsAreRefusedOrPlaySafely) {
    // Every byte of the smaller seeds set to 0x00, 0xFF and flipped: run under the sanitizers, no input may
    // read outside its blocks; and a flip that still loads plays every time.
    for (const Target& target : Targets()) {
        SCOPED_TRACE(target.mName);
        const Bytes& seed = target.mSeeds.front();
        size_t refused = 0;
        for (size_t i = 0; i < seed.size(); ++i)
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(~seed[i])}) {
                Bytes input = seed;
                input[i] = value;
                refused += !target.mLoad(input.data(), input.size());
            }
        EXPECT_GT(refused, 0u) << "damage is noticed";
    }
}
