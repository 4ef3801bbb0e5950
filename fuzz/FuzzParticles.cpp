// Targets of the particle property (".particle") and sprite (".sprite") readers. What reads is used the way
// drawing uses it (every animation's samples evaluated across a life, every sprite animation's frames at a few
// ages) and written back.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSprite.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/scene/Agent.h"

#include <cstdio>
#include <cstdlib>

namespace {

using Seeds = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Aborting turns a broken rule into a crash the fuzzer can record; the target name tells the
// particle and sprite checks apart in the output.
void Require(bool holds, const char* target, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "%s fuzz target: %s\n", target, what);
    std::abort();
}

// True only if the stream opens and the members read. The && skips the read when the open fails,
// and the stream is closed either way. After false the object may be partly filled, so both
// callers return without using it.
template <class T>
bool ReadInto(T& object, const uint8_t* data, size_t size, const char* name) {
    MetaStream stream;
    const bool read = stream.Open(FuzzStreamOf(data, size, name), eMetaStream_Read, nullptr) &&
                      MetaPerformOperation(&object, TypeDescriptionOf<T>(), nullptr, MetaOperation_StreamMembers,
                                           &stream) == eMetaOp_Succeed;
    stream.Close();
    return read;
}

// Only a writer that does not open aborts here. The stored stream is dropped on return, since the
// point is to run the write and the close, not to compare bytes.
template <class T>
void WriteBack(T& object, const char* target) {
    MetaStream out;
    Require(out.OpenForWrite(ResourceAddress(Symbol("fuzz-out.bin")), nullptr), target, "no stream to write");
    // A read object may still refuse to write (a chore bit without a chore), but never crash doing so.
    (void)MetaPerformOperation(&object, TypeDescriptionOf<T>(), nullptr, MetaOperation_StreamMembers, &out);
    Ptr<DataStream> written;
    out.CloseToStream(&written);
}

// Turns an object into seed bytes by serializing it to memory and copying the stream out. The
// answer is empty if serializing gives no stream or an empty one.
template <class T>
std::vector<uint8_t> Stored(T& object, const char* name) {
    std::vector<uint8_t> bytes;
    Ptr<DataStream> stream = SerializeResourceToMemory(&object, TypeDescriptionOf<T>(),
                                                       ResourceAddress(Symbol(name), eResourceScheme_Memory), false);
    if (!stream) return bytes;
    bytes.resize(size_t(stream->GetSize()));
    if (bytes.empty()) return bytes;
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    stream->Read(op);
    // Keeps only what was transferred, so a short read gives a shorter seed instead of one padded
    // with zero bytes.
    bytes.resize(op.mTransferred);
    return bytes;
}

} // namespace

int FuzzParticleProperties(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    ParticleProperties properties;
    if (!ReadInto(properties, data, size, "fuzz.particle")) return 0;
    // Asks for every slot up to kTextureSlots, whatever texture count the file gave, so GetTexture
    // must also answer for unused slots.
    for (int32_t t = 0; t < ParticleProperties::kTextureSlots; ++t) (void)properties.GetTexture(t);
    for (int32_t a = 0; a < properties.mAnimations.GetSize(); ++a) {
        const ParticleProperties::Animation& animation = properties.mAnimations[a];
        const ParticlePropertySamples* samples = animation.mpSamples.get();
        // An animation may come without samples; that is valid and leaves nothing to evaluate.
        if (!samples) continue;
        // A count of 0 may go with a null array, but a positive count needs one, and a negative
        // count is never valid. This has to hold before Evaluate indexes the array below.
        Require(samples->mSampleCount >= 0 && (samples->mSampleCount == 0 || samples->samples), "particle",
                "a sample count without its samples");
        // Start, middle, end and twice the life. With 4 samples these are positions 0, 2, 4 and 8,
        // the last two beyond the final index, 3.
        for (float life : {0.0f, 0.5f, 1.0f, 2.0f}) {
            ParticlePropertySample out;
            samples->Evaluate(out, life * float(samples->mSampleCount));
        }
    }
    WriteBack(properties, "particle");
    return 0;
}

int FuzzParticleSprite(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    ParticleSprite sprite;
    if (!ReadInto(sprite, data, size, "fuzz.sprite")) return 0;
    // Runs from one below the first index to one past the last: a sprite with two animations is
    // asked for -1, 0, 1 and 2. SpriteFrames must therefore handle an index that names no
    // animation, and an empty sprite is still asked for -1 and 0.
    for (int32_t a = -1; a <= sprite.mAnimations.GetSize(); ++a) {
        ParticleBucket::Entry entry;
        entry.mSpriteAnimation = a;
        entry.mSpriteRate = 24.0f;
        // At a rate of 24, age times rate comes to 0, 7.2 and 24 million. The last is beyond 2^24,
        // where a float no longer holds every whole number, so frame arithmetic is tried at its
        // coarsest.
        for (float age : {0.0f, 0.3f, 1e6f}) {
            entry.mAge = age;
            float frameA = 0.0f, frameB = 0.0f;
            ParticleBucket::SpriteFrames(&sprite, entry, frameA, frameB);
        }
    }
    WriteBack(sprite, "sprite");
    return 0;
}

Seeds FuzzParticlePropertySeeds() {
    Seeds seeds;
    ParticleProperties empty;
    seeds.emplace_back("empty", Stored(empty, "empty.particle"));
    ParticleProperties flame;
    for (const char* name : {"rise", "flicker"}) {
        ParticleProperties::Animation& animation = *flame.mAnimations.Emplace();
        animation.mName = Symbol(name);
        animation.mDataFlags = Flags(ParticleProperties::eDataSamples);
        animation.mParams.mPositionMax = Vector3(0.0f, 1.0f, 0.0f);
        animation.mpSamples = std::make_shared<ParticlePropertySamples>();
        // If the allocation fails, the animation stays in the list with its unfilled samples
        // object, and the seed is still made.
        if (!animation.mpSamples->Allocate(4)) continue;
        for (int32_t s = 0; s < 4; ++s) {
            // Over the four samples position[1] climbs 0, 0.25, 0.5, 0.75 while color[3] falls 1,
            // 0.75, 0.5, 0.25, so neighbouring samples differ and evaluating between them has
            // something to blend.
            animation.mpSamples->samples[s].position[1] = 0.25f * float(s);
            animation.mpSamples->samples[s].shape[0] = animation.mpSamples->samples[s].shape[3] = 1.0f;
            animation.mpSamples->samples[s].color[3] = 1.0f - 0.25f * float(s);
        }
    }
    flame.mTextureCount = 0;
    seeds.emplace_back("two-animations", Stored(flame, "flame.particle"));
    return seeds;
}

Seeds FuzzParticleSpriteSeeds() {
    Seeds seeds;
    ParticleSprite empty;
    seeds.emplace_back("empty", Stored(empty, "empty.sprite"));
    ParticleSprite sheet;
    sheet.mName = "flame.sprite";
    sheet.mTextureX = 4;
    sheet.mTextureY = 2;
    sheet.mSpriteSize = Vector2(0.2f, 0.3f);
    // The 8 matches the 4 by 2 cells set above. The second entry ends in 0 instead, so the seeds
    // also hold an animation with a zero in that place.
    sheet.mAnimations.Push({Symbol("burn"), 0, 8});
    sheet.mAnimations.Push({Symbol("still"), 3, 0});
    seeds.emplace_back("sheet", Stored(sheet, "flame.sprite"));
    return seeds;
}
