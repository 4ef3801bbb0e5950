// ".particle.json" and ".sprite.json": particle properties and sprite sheets, written by the engine's writers.
#include "SampleBuildRules.h"

#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSprite.h"
#include "GameEngine/render/ParticlePropertySamples.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceOperations.h"

#include <yajl/yajl_tree.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Both builders start here. A null tree comes back with the reason in error; otherwise the top
// level is known to be an object, so Get can be asked for its members at once. The values Get
// returns live inside the tree, so the tree has to outlast each use of them.
SampleJsonTree Parse(const std::string& source, std::string& error) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return nullptr;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    SampleJsonTree tree = ParseSampleJson(buffer.str(), error);
    if (tree && !YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object";
        return nullptr;
    }
    return tree;
}

// Looks up one direct member. The result is null when the member is absent and also when object is
// no JSON object, because yajl_tree_get only descends through objects. The callers lean on this:
// they fetch "name" and "samples" first and test afterwards whether the array entry was an object.
yajl_val Get(yajl_val object, const char* name) {
    const char* path[] = {name, nullptr};
    return yajl_tree_get(object, path, yajl_t_any);
}

// count numbers of an array into out; false with the reason.
bool Numbers(yajl_val value, float* out, size_t count, const std::string& what, std::string& error) {
    // The length must match exactly, so a 2-number position is refused as well as a 4-number one.
    // Null, as Get gives for an absent member, fails here too, which lets callers pass a lookup
    // straight in. After a failure part of out may already be overwritten.
    if (!value || !YAJL_IS_ARRAY(value) || value->u.array.len != count) {
        error = what + ": an array of " + std::to_string(count) + " numbers was expected";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!YAJL_IS_NUMBER(value->u.array.values[i])) {
            error = what + ": an array of " + std::to_string(count) + " numbers was expected";
            return false;
        }
        out[i] = float(YAJL_GET_DOUBLE(value->u.array.values[i]));
    }
    return true;
}

// Takes 0 to 65535 and writes out on success alone. An absent member arrives as null and gets the
// same message as a value such as -1, 2.5 or 70000.
bool Whole(yajl_val value, int32_t& out, const std::string& what, std::string& error) {
    if (!value || !YAJL_IS_INTEGER(value) || YAJL_GET_INTEGER(value) < 0 || YAJL_GET_INTEGER(value) > 0xFFFF) {
        error = what + ": a whole number from 0 to 65535 was expected";
        return false;
    }
    out = int32_t(YAJL_GET_INTEGER(value));
    return true;
}

// Last step of both builders: serialises the object to memory under the output's file name, copies
// the stream into bytes and gives them to ReplaceOutput. The check passed along loads the fresh
// file into a new T, so T needs a default constructor and a type description.
template <class T>
bool Write(T& object, const std::string& output, const char* what, std::string& error) {
    const Ptr<DataStream> stored = SerializeResourceToMemory(
        &object, TypeDescriptionOf<T>(),
        ResourceAddress(Symbol(std::filesystem::path(output).filename().string().c_str()), eResourceScheme_Memory), false);
    std::vector<char> bytes(stored ? size_t(stored->GetSize()) : 0);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    // The empty test has to come first: when serialising gave no stream, bytes is empty and the
    // condition ends there, before stored is dereferenced. A short read counts as a failure as
    // well.
    if (bytes.empty() || !stored->Read(op) || op.mTransferred != bytes.size()) {
        error = std::string(what) + " could not be written";
        return false;
    }
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), what,
        [](const std::string& fresh) {
            T read;
            return ReadStoredFile(fresh, &read, TypeDescriptionOf<T>());
        },
        std::string("the written ") + what + " does not read back", error);
}

// The three property maps a vertex program reads instead of the samples: one row per animation, one texel
// per sample (a shorter animation repeats its last), floats. Position map: the offset and 1 in alpha, so a
// program can tell a map from the black texture bound when a bucket has none; orientation map: the 2x2
// shape; colour map: colour and alpha.
bool MakePropertyMaps(ParticleProperties& properties, std::string& error) {
    // Expects each animation to have its samples allocated already, since the width comes from the
    // longest one. With animations of 3 and 8 samples the maps are 8 texels wide and 2 high. The
    // width starts at 1, so a map has at least one column.
    const int32_t rows = properties.mAnimations.GetSize();
    int32_t columns = 1;
    for (int32_t a = 0; a < rows; ++a) columns = std::max(columns, properties.mAnimations[a].mpSamples->mSampleCount);
    if (!StartTextureDevice()) {
        error = "no graphics device for the property maps";
        return false;
    }
    static const char* const kNames[3] = {"position", "orientation", "color"};
    for (int32_t slot = 0; slot < 3; ++slot) {
        // The properties own the new texture from here on, whatever happens below.
        RxTexture* texture = EngineNew<RxTexture>();
        properties.SetTexture(slot, texture);
        RxTextureCreateParams params;
        params.mFormat = eSurface_RGBA32F;
        params.mWidth = uint16_t(columns);
        params.mHeight = uint16_t(rows);
        params.mMipCount = 1;
        RxTextureLock lock;
        if (!texture || !texture->Create(params) ||
            !texture->Lock(lock, RxTextureLockRequest{eSurface_RGBA32F, 0, 0, false, true})) {
            error = std::string("the ") + kNames[slot] + " map could not be made";
            return false;
        }
        // The pitch is counted in bytes and may exceed the width of a row, so the row address is
        // worked out on the byte pointer before the cast to float. Rows stop at the smaller of the
        // animation count and what the lock reports.
        for (int32_t a = 0; a < rows && a < lock.mBlockRows; ++a) {
            const ParticlePropertySamples& samples = *properties.mAnimations[a].mpSamples;
            auto* row = reinterpret_cast<float*>(lock.mpData + size_t(a) * lock.mPitch);
            for (int32_t c = 0; c < columns; ++c) {
                // Clamps the column to the animation's last sample: with 3 samples, columns 3 and
                // up all read sample 2. The sample is then read as 12 floats in a row, with the
                // position at 0, the shape at 4 and the colour at 8.
                const auto* sample = reinterpret_cast<const float*>(&samples.samples[std::min(c, samples.mSampleCount - 1)]);
                float* texel = row + size_t(c) * 4;
                if (slot == 0) {
                    texel[0] = sample[0], texel[1] = sample[1], texel[2] = sample[2], texel[3] = 1.0f;
                } else {
                    // The slot number picks the group of four floats: slot 1 copies floats 4 to 7,
                    // slot 2 copies floats 8 to 11. This ties the order of kNames to the layout of
                    // a sample.
                    std::memcpy(texel, sample + 4 * slot, 4 * sizeof(float));
                }
            }
        }
        texture->Unlock(lock);
        texture->mName = (std::string("particle_") + kNames[slot] + ".d3dtx").c_str();
        texture->mType = eTxParticleProperties;
        texture->mPlatform.mVal = EnumPlatformType::ePlatform_PC;
        texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressU, 0);
        texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressV, 0);
        texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerFiltered, 1);
    }
    // Raised from 0 once the three maps are filled; a return further up leaves it at 0.
    properties.mTextureCount = 3;
    return true;
}

} // namespace

// Reads the animations into a ParticleProperties, derives the three maps from them and writes the
// result. An empty "animations" array is refused here, so the maps have at least one row.
bool BuildParticlePropertiesFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = Parse(source, error);
    if (!tree) return false;
    yajl_val animations = Get(tree.get(), "animations");
    if (!animations || !YAJL_IS_ARRAY(animations) || animations->u.array.len == 0) {
        error = "animations: an array of at least one animation was expected";
        return false;
    }
    ParticleProperties properties;
    properties.mTextureCount = 0;
    for (size_t a = 0; a < animations->u.array.len; ++a) {
        yajl_val value = animations->u.array.values[a];
        const std::string where = "animation " + std::to_string(a);
        yajl_val name = Get(value, "name");
        yajl_val samples = Get(value, "samples");
        if (!YAJL_IS_OBJECT(value) || !name || !YAJL_IS_STRING(name) || !samples || !YAJL_IS_ARRAY(samples) ||
            samples->u.array.len == 0) {
            error = where + ": {\"name\": text, \"samples\": [[12 numbers], ...]} was expected";
            return false;
        }
        ParticleProperties::Animation* animation = properties.mAnimations.Emplace();
        if (!animation) {
            error = "out of memory";
            return false;
        }
        animation->mName = Symbol(YAJL_GET_STRING(name));
        animation->mDataFlags = Flags(ParticleProperties::eDataSamples);
        float box[3];
        if (yajl_val v = Get(value, "positionMin")) {
            if (!Numbers(v, box, 3, where + " positionMin", error)) return false;
            animation->mParams.mPositionMin = Vector3(box[0], box[1], box[2]);
        }
        if (yajl_val v = Get(value, "positionMax")) {
            if (!Numbers(v, box, 3, where + " positionMax", error)) return false;
            animation->mParams.mPositionMax = Vector3(box[0], box[1], box[2]);
        }
        // Allocate fixes the sample count before the floats are read straight into the array. The
        // cast below treats a sample as 12 consecutive floats, so ParticlePropertySamples has to
        // keep that layout.
        animation->mpSamples = std::make_shared<ParticlePropertySamples>();
        if (!animation->mpSamples->Allocate(int32_t(samples->u.array.len))) {
            error = where + ": too many samples";
            return false;
        }
        // Each sample: position (3), an unused value, the 2x2 shape, colour and alpha.
        for (size_t s = 0; s < samples->u.array.len; ++s)
            if (!Numbers(samples->u.array.values[s], reinterpret_cast<float*>(&animation->mpSamples->samples[s]), 12,
                         where + " sample " + std::to_string(s), error))
                return false;
    }
    // Runs after the loop because the map width depends on the longest of the animations.
    if (!MakePropertyMaps(properties, error)) return false;
    return Write(properties, output, "particle properties", error);
}

// Fills a ParticleSprite from the sheet's texture name, grid, size and optional blend mode and
// animations. The handle table is declared before the sprite, so the sprite and its texture handle
// are destroyed first.
bool BuildParticleSpriteFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = Parse(source, error);
    if (!tree) return false;
    // Without a handle table the sheet's handle would stay empty and be written without its name.
    HandleTableScope table;
    if (!table.Ok()) {
        error = "no handle table for the sheet's texture";
        return false;
    }
    ParticleSprite sprite;
    sprite.mName = std::filesystem::path(output).filename().string().c_str();
    yajl_val texture = Get(tree.get(), "texture");
    if (!texture || !YAJL_IS_STRING(texture)) {
        error = "texture: the sheet's texture name was expected";
        return false;
    }
    sprite.mhTexture[0] = Handle<RxTexture>(String(YAJL_GET_STRING(texture)));
    float pair[2];
    if (!Numbers(Get(tree.get(), "grid"), pair, 2, "grid", error)) return false;
    // The grid arrives as floats and is cut to whole numbers before the test, so 0.5 turns into 0
    // and is refused.
    sprite.mTextureX = int32_t(pair[0]);
    sprite.mTextureY = int32_t(pair[1]);
    if (sprite.mTextureX < 1 || sprite.mTextureY < 1) {
        error = "grid: at least one frame each way";
        return false;
    }
    if (!Numbers(Get(tree.get(), "size"), pair, 2, "size", error)) return false;
    sprite.mSpriteSize = Vector2(pair[0], pair[1]);
    if (yajl_val blend = Get(tree.get(), "blend")) {
        int32_t mode = 0;
        if (!Whole(blend, mode, "blend", error)) return false;
        sprite.mBlendMode.mVal = mode;
    }
    if (yajl_val animations = Get(tree.get(), "animations")) {
        if (!YAJL_IS_ARRAY(animations)) {
            error = "animations: an array was expected";
            return false;
        }
        for (size_t a = 0; a < animations->u.array.len; ++a) {
            yajl_val value = animations->u.array.values[a];
            const std::string where = "animation " + std::to_string(a);
            yajl_val name = Get(value, "name");
            ParticleSprite::Animation animation;
            // The lookups of "name", "start" and "frames" are harmless on an entry that is no
            // object, because Get then gives null. Whole writes the frame numbers directly into
            // the animation, which is pushed only after the whole entry has passed.
            if (!YAJL_IS_OBJECT(value) || !name || !YAJL_IS_STRING(name) ||
                !Whole(Get(value, "start"), animation.mStartFrame, where + " start", error) ||
                !Whole(Get(value, "frames"), animation.mFrameCount, where + " frames", error)) {
                // Whole has already named the faulty member when it was the one to refuse; the
                // general message is for a bad entry or name. This relies on error being empty
                // when the builder is called.
                if (error.empty()) error = where + ": {\"name\": text, \"start\": n, \"frames\": n} was expected";
                return false;
            }
            animation.mName = Symbol(YAJL_GET_STRING(name));
            sprite.mAnimations.Push(animation);
        }
    }
    return Write(sprite, output, "particle sprite", error);
}
