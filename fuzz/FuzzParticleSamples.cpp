// Target of the particle property samples reader: the count, then the samples as one raw run; a count that the
// bytes left cannot hold fails before anything is allocated. Samples that read are evaluated across the life
// and beyond it, and written again.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/ParticlePropertySamples.h"

namespace {

// Feeds raw bytes to the sample reader, evaluates whatever reads at seven points and writes it
// once more. The seed function builds blocks of 1, 3 and 16 samples and stores them through the
// same writer, so the seeds have the layout the reader takes. WriteSamplesBytes answers an empty
// vector on any failure: the seed function drops such a seed, while the fuzz target ignores the
// result and runs the writer only to exercise it.
std::vector<uint8_t> WriteSamplesBytes(ParticlePropertySamples& samples) {
    std::vector<uint8_t> bytes;
    MetaStream writer;
    if (!writer.OpenForWrite(ResourceAddress(Symbol("fuzz.samples")), nullptr)) return bytes;
    const int32_t written = MetaPerformOperation(&samples, TypeDescriptionOf<ParticlePropertySamples>(), nullptr,
                                                 MetaOperation_StreamMembers, &writer);
    Ptr<DataStream> stored;
    writer.CloseToStream(&stored);
    // The write result is tested only here, so the writer is closed even after a failed write. The
    // upper bound keeps the cast to the 32-bit mSize below from cutting the size short.
    if (written != eMetaOp_Succeed || !stored || stored->GetSize() == 0 || stored->GetSize() > UINT32_MAX) return bytes;
    bytes.resize(size_t(stored->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    if (!stored->Read(op) || op.mTransferred != bytes.size()) bytes.clear();
    return bytes;
}

} // namespace

int FuzzParticleSamples(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    MetaStream stream;
    if (stream.Open(FuzzStreamOf(data, size, "fuzz.samples"), eMetaStream_Read, nullptr)) {
        ParticlePropertySamples samples;
        const int32_t read = MetaPerformOperation(&samples, TypeDescriptionOf<ParticlePropertySamples>(), nullptr,
                                                  MetaOperation_StreamMembers, &stream);
        // A failed read must leave the block empty, with a null pointer and a count of zero.
        // Anything else traps, so the fuzzer records the input.
        if (read != eMetaOp_Succeed && (samples.samples || samples.mSampleCount != 0)) __builtin_trap();
        if (read == eMetaOp_Succeed) {
            ParticlePropertySample out;
            // Each x is a fraction of the life, scaled to sample positions. With 4 samples, 0.5
            // asks for position 2, 1.0 for 4 (one past the last index, 3) and -1.0 for -4, so
            // Evaluate has to cope with positions outside the array.
            for (float x : {-1.0f, 0.0f, 0.25f, 0.5f, 0.999f, 1.0f, 7.5f})
                samples.Evaluate(out, x * float(samples.mSampleCount));
            WriteSamplesBytes(samples);
        }
    }
    stream.Close();
    return 0;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzParticleSampleSeeds() {
    FuzzStartEngine();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    for (int32_t count : {1, 3, 16}) {
        ParticlePropertySamples samples;
        if (!samples.Allocate(count)) continue;
        for (int32_t i = 0; i < count; ++i) {
            samples.samples[i].position[0] = float(i);
            // Falls from 1 but never reaches 0: for 3 samples it is 1, 0.67 and 0.33.
            samples.samples[i].color[3] = 1.0f - float(i) / float(count);
        }
        std::vector<uint8_t> bytes = WriteSamplesBytes(samples);
        if (!bytes.empty()) seeds.emplace_back("samples" + std::to_string(count), std::move(bytes));
    }
    return seeds;
}
