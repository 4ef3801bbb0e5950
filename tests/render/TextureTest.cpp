// Textures on the recording device: our format converter and block codec, device textures and locks,
// copies, the ".d3dtx" regions as written and as read (bounded), streaming, and gradient fills.

#include "render/FrameGraphTestSupport.h"
#include "render/RenderDeviceTestSupport.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Scene.h"
#include "support/HandleTableSupport.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxTextureConvert.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace texturetest {

using namespace rendertest;
using namespace testsupport;

// Fixture for the texture tests. It adds the meta type system and a locked heap to the recording
// device of the base fixture, and supplies a round trip: Patterned makes a texture with known
// texels, Write and Read carry it through file bytes, and Texels brings any level back as tightly
// packed ARGB8 for comparison. The device does not start in SetUp; a test calls Start itself, so
// it can first take formats out of mConfig.
class TextureTest : public RenderDeviceTest {
protected:
    // The locked heap is process-wide, so it is created only when none exists, and the flag
    // records that this fixture owns it.
    void SetUp() override {
        RenderDeviceTest::SetUp();
        InstallMetaCore();
        mbMadeLockedHeap = !LockedHeap::Exists();
        if (mbMadeLockedHeap) LockedHeap::Create();
    }
    // Undoes SetUp in reverse: the device goes first, then the meta core, and the heap last, and
    // the heap only if this fixture made it.
    void TearDown() override {
        // The quality setting is static and one test raises it to 2; left there, it would cut the
        // largest levels from textures of later tests.
        RenderDevice::SetTextureQuality(0);
        RenderDeviceTest::TearDown();
        UninstallMetaCore();
        if (mbMadeLockedHeap) LockedHeap::Destroy();
    }
    // An ASSERT inside a helper returns from the helper alone, so a failed start is recorded as a
    // failure but the calling test runs on.
    void Start() { ASSERT_TRUE(Initialize()); }

    // A texture of the format whose texels are the pattern (ARGB8 bytes B, G, R, A) at every level.
    static Ptr<RxTexture> Patterned(int32_t format, uint16_t width, uint16_t height, uint16_t levels,
                                    int32_t layout = eTextureLayout_2D) {
        Ptr<RxTexture> texture(EngineNew<RxTexture>());
        RxTextureCreateParams params;
        params.mLayout = layout;
        params.mFormat = format;
        params.mWidth = width;
        params.mHeight = height;
        // A count of 0 asks for the full chain. A 16 x 16 ARGB8 texture then gets 5 levels, down
        // to 1 x 1, while 16 x 16 DXT5 gets 3, ending at one 4 x 4 block.
        params.mMipCount = levels;
        EXPECT_TRUE(texture->Create(params));
        for (uint32_t face = 0; face < texture->FaceCount(); ++face)
            for (uint32_t level = 0; level < texture->mNumMipLevels; ++level) {
                RxTextureLock lock;
                // Locking as ARGB8 whatever the texture's own format lets one loop fill them all,
                // DXT5A included; the texture converts the texels itself. The two flags at the end
                // ask for writing without reading, the reverse of what Texels asks.
                RxTextureLockRequest request{eSurface_ARGB8, int32_t(level), int32_t(face), false, true};
                uint8_t* data = texture->Lock(lock, request);
                EXPECT_TRUE(data);
                // EXPECT_TRUE does not stop the function, so a refused lock has to be skipped here
                // before the loops write through a null pointer.
                if (!data) continue;
                for (int32_t y = 0; y < lock.mBlockRows; ++y)
                    for (int32_t x = 0; x < lock.mBlockColumns; ++x) {
                        uint8_t* p = data + y * lock.mPitch + x * 4;
                        // Face and level sit in the low four bits, below the steps of 16 for x and
                        // y, so a texel tells where it came from. Texel (1, 2) of face 3, level 1
                        // holds blue 19, green 33, red 132. The bytes wrap at 256, so on wide
                        // textures the row repeats after 64 texels.
                        p[0] = uint8_t(x * 16 + face);
                        p[1] = uint8_t(y * 16 + level);
                        p[2] = uint8_t(128 + x * 4);
                        p[3] = 255;
                    }
                texture->Unlock(lock);
            }
        return texture;
    }

    // The level's texels as ARGB8, row after row.
    static Bytes Texels(RxTexture& texture, uint32_t level, uint32_t face = 0) {
        RxTextureLock lock;
        RxTextureLockRequest request{eSurface_ARGB8, int32_t(level), int32_t(face), true, false};
        Bytes texels;
        // A refused lock gives an empty result instead of a failure, so callers that must tell the
        // two apart check the size.
        if (!texture.Lock(lock, request)) return texels;
        // Rows are copied one at a time because the pitch may exceed the row. Dropping the padding
        // makes textures with different pitches compare equal.
        for (int32_t y = 0; y < lock.mBlockRows; ++y)
            texels.insert(texels.end(), lock.mpData + y * lock.mPitch, lock.mpData + y * lock.mPitch + lock.mBlockColumns * 4);
        texture.Unlock(lock);
        return texels;
    }

    // Runs the same serializing operation as Read, through the type description, and collects what
    // the texture writes. Writing also updates the texture itself: its mVersion is 5 afterwards.
    static Bytes Write(RxTexture& texture) {
        return metatest::WriteFile([&](MetaStream& stream) {
            EXPECT_EQ(MetaPerformOperation(&texture, TypeDescriptionOf<RxTexture>(), nullptr, MetaOperation_StreamMembers, &stream),
                      eMetaOp_Succeed);
        });
    }

    // Reads a texture from file bytes; answers the serializer's result.
    static int32_t Read(RxTexture& texture, const Bytes& file, Ptr<DataStream>* keep = nullptr) {
        Ptr<DataStream> source = metatest::StreamOf(file);
        // Gives the caller its own reference to the source, so the stream outlives this function
        // and the texture can go on streaming from it.
        if (keep) *keep = source;
        MetaStream stream;
        // The answer -1 marks bytes that could not even be opened as a meta stream; the texture's
        // serializer has not run in that case.
        if (!stream.Open(source, eMetaStream_Read, nullptr)) return -1;
        const int32_t result =
            MetaPerformOperation(&texture, TypeDescriptionOf<RxTexture>(), nullptr, MetaOperation_StreamMembers, &stream);
        // The finish step is what starts loading the levels: at once when there is no frame queue,
        // otherwise as a request in the current frame's queue. It runs only after a successful
        // read, while the stream is still open.
        if (result == eMetaOp_Succeed)
            MetaPerformOperation(&texture, TypeDescriptionOf<RxTexture>(), nullptr, MetaOperation_StreamFinish, &stream);
        stream.Close();
        return result;
    }

    // True only while this fixture owns the locked heap and therefore has to destroy it.
    bool mbMadeLockedHeap = false;
};

// ---- The converter --------------------------------------------------------------------------------------------

TEST_F(TextureTest, EveryPlainFormatKeepsColoursWithinItsBits) {
    const float colours[][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}, {0.25f, 0.5f, 0.75f, 1}, {1, 1, 1, 1}};
    // The tolerance is the largest error allowed per channel, one full step of the format's
    // coarsest compared channel for the packed ones. With two alpha bits, 0.5 lands on 1/3 or 2/3,
    // an error of 1/6 against the allowed 1/3. The flags rgb and alpha leave out channels the
    // format cannot hold.
    const struct Case {
        int32_t format;
        float tolerance;
        bool rgb, alpha;
    } cases[] = {
        {eSurface_ARGB8, 1 / 255.0f, true, true},      {eSurface_ARGB16, 1e-4f, true, true},
        {eSurface_RGB565, 1 / 31.0f, true, false},     {eSurface_ARGB1555, 1 / 31.0f, true, false},
        {eSurface_ARGB4, 1 / 15.0f, true, true},       {eSurface_ARGB2101010, 1 / 3.0f, true, true},
        {eSurface_RGBA16F, 1e-3f, true, true},         {eSurface_RGBA32F, 0, true, true},
        {eSurface_A8, 1 / 255.0f, false, true},        {128, 1 / 255.0f, true, false},
    };
    for (const Case& c : cases) {
        // Sixteen bytes per pixel is what the widest format here needs, four 32-bit floats. With a
        // single row the pitch is never stepped, so the whole buffer size can be passed as the
        // pitch for every format.
        uint8_t bytes[5 * 16] = {};
        float back[5 * 4] = {};
        ASSERT_TRUE(EncodeSurface(c.format, 5, 1, &colours[0][0], bytes, sizeof(bytes)));
        ASSERT_TRUE(DecodeSurface(c.format, 5, 1, bytes, sizeof(bytes), back));
        for (int p = 0; p < 5; ++p)
            for (int ch = 0; ch < 4; ++ch) {
                // A8 carries no colour, and one alpha bit cannot represent 0.5, so comparing those
                // channels would fail for a correct conversion.
                if ((ch < 3 && !c.rgb) || (ch == 3 && !c.alpha)) continue;
                // The extra 1e-6 covers float rounding where an error sits right at the edge of
                // its tolerance.
                EXPECT_NEAR(back[p * 4 + ch], colours[p][ch], c.tolerance + 1e-6f) << c.format << " pixel " << p << " channel " << ch;
            }
    }
    // ARGB8 keeps its bytes in the device's order: blue, green, red, alpha.
    const float red[4] = {1, 0, 0, 0.5f};
    uint8_t argb[4];
    EncodeSurface(eSurface_ARGB8, 1, 1, red, argb, 4);
    // Alpha 0.5 is 127.5 in bytes and is expected to round up to 128.
    EXPECT_EQ(Bytes(argb, argb + 4), (Bytes{0, 0, 255, 128}));
    // Grey converts to luminance and back unchanged.
    const uint8_t grey[2] = {77, 200};
    uint8_t l8[2], again[8];
    // The destination comes first, then the source, each as format, bytes and pitch: two pixels of
    // 4 bytes make the pitch 8 on the ARGB8 side and 2 on the L8 side.
    ASSERT_TRUE(ConvertSurface(eSurface_ARGB8, again, 8, eSurface_L8, grey, 2, 2, 1));
    ASSERT_TRUE(ConvertSurface(eSurface_L8, l8, 2, eSurface_ARGB8, again, 8, 2, 1));
    EXPECT_EQ(Bytes(l8, l8 + 2), Bytes(grey, grey + 2));
    // A depth format has no colour conversion, and the converter has to report that by returning
    // false.
    EXPECT_FALSE(ConvertSurface(eSurface_ARGB8, again, 8, eSurface_Depth24, grey, 2, 2, 1));
}

TEST_F(TextureTest, BlockFormatsDecodeTheirBlocksAndEncodeWithinTolerance) {
    // A DXT1 block of pure red and pure blue: index 0 red, 1 blue, 2 two thirds red, 3 one third red.
    const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0b11100100, 0, 0, 0};
    float pixels[16 * 4];
    ASSERT_TRUE(DecodeSurface(eSurface_DXT1, 4, 4, dxt1, 8, pixels));
    // The two-bit indices are read from the lowest bits up, so the first four pixels of the block
    // take palette entries 0, 1, 2 and 3 in turn.
    EXPECT_FLOAT_EQ(pixels[0], 1.0f);
    EXPECT_FLOAT_EQ(pixels[1 * 4 + 2], 1.0f);
    EXPECT_NEAR(pixels[2 * 4 + 0], 2.0f / 3.0f, 1e-6);
    // Pixel 3 is the mix with one third red, which leaves two thirds blue; the blue channel is the
    // one looked at.
    EXPECT_NEAR(pixels[3 * 4 + 2], 2.0f / 3.0f, 1e-6);
    // Colour 0 not above colour 1: three colours and transparent black.
    const uint8_t punch[8] = {0x1F, 0x00, 0x00, 0xF8, 0b11, 0, 0, 0};
    ASSERT_TRUE(DecodeSurface(eSurface_DXT1, 4, 4, punch, 8, pixels));
    // Pixel 0 now has index 3. Both its alpha and its red must be 0, since this entry is
    // transparent black and not a fourth colour.
    EXPECT_EQ(pixels[3], 0.0f);
    EXPECT_EQ(pixels[0], 0.0f);

    // Smooth images survive encoding within the blocks' precision.
    const uint32_t size = 8;
    // Eight by eight texels make four blocks, so the encoder also has to place blocks along both
    // axes.
    std::vector<float> image(size * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            float* p = &image[(y * size + x) * 4];
            // Colours along one line of colour space, as blocks hold them.
            const float t = float(x + y) / 14.0f;
            // The divisor is the largest x + y, 7 + 7, so t runs from 0 in the first texel to
            // exactly 1 in the last.
            p[0] = t;
            p[1] = 1.0f - t;
            p[2] = 0.5f;
            p[3] = t;
        }
    // Within one block t spans 6/14, about 0.43. Four colour entries lie 0.14 apart, so the
    // nearest is at most about 0.07 off, under 0.08. Eight single-channel entries lie 0.06 apart,
    // at most about 0.03 off, under 0.04.
    const struct Case {
        int32_t format;
        int channels; // checked channels from red
        float tolerance;
    } cases[] = {{eSurface_DXT1, 3, 0.08f}, {eSurface_DXT3, 4, 0.08f}, {eSurface_DXT5, 4, 0.08f},
                 {eSurface_DXT5A, 1, 0.04f}, {eSurface_DXN, 2, 0.04f}};
    for (const Case& c : cases) {
        // Compressed images are sized in rows of blocks: DXT1 at 8 x 8 has 2 rows of 2 blocks of 8
        // bytes, 32 bytes in all.
        std::vector<uint8_t> blocks(SurfaceRowBytes(c.format, size) * SurfaceBlockRows(c.format, size));
        ASSERT_TRUE(EncodeSurface(c.format, size, size, image.data(), blocks.data(), SurfaceRowBytes(c.format, size)));
        std::vector<float> back(image.size());
        ASSERT_TRUE(DecodeSurface(c.format, size, size, blocks.data(), SurfaceRowBytes(c.format, size), back.data()));
        // Keeping the single worst error gives one failure per format instead of one for each
        // texel.
        float worst = 0;
        for (size_t p = 0; p < size * size; ++p)
            for (int ch = 0; ch < c.channels; ++ch) worst = std::max(worst, std::fabs(back[p * 4 + ch] - image[p * 4 + ch]));
        EXPECT_LT(worst, c.tolerance) << c.format;
    }

    // ATI1 blocks become the alpha blocks of DXT5 and come back unchanged.
    const uint8_t ati1[16] = {200, 10, 1, 2, 3, 4, 5, 6, 50, 60, 7, 8, 9, 10, 11, 12};
    // An ATI1 block is 8 bytes and a DXT5 block 16, so two blocks need 16 and 32 bytes.
    uint8_t dxt5[32], packed[16];
    ExpandAti1ToDxt5(dxt5, ati1, 2);
    // The second block is checked, which also proves the step from block to block: bytes 16 to 23
    // are its alpha half, and bytes 24 to 31, the colour half, are expected to be zero.
    EXPECT_EQ(Bytes(dxt5 + 16, dxt5 + 24), Bytes(ati1 + 8, ati1 + 16));
    EXPECT_EQ(Bytes(dxt5 + 24, dxt5 + 32), Bytes(8, 0));
    // Packing drops the colour halves, so nothing of the ATI1 data may depend on them.
    PackDxt5ToAti1(packed, dxt5, 2);
    EXPECT_EQ(Bytes(packed, packed + 16), Bytes(ati1, ati1 + 16));
}

// ---- Device textures ------------------------------------------------------------------------------------------

TEST_F(TextureTest, BlockTexturesUploadCompressedOrDecodedToTheSameTexels) {
    // The same DXT5 bytes on a device with S3TC (kept compressed) and one without (decoded to ARGB8).
    std::vector<float> image(16 * 16 * 4);
    // The values jump from channel to channel and compress badly, but that does not matter here:
    // both devices get the same blocks, and only the decoded results are compared.
    for (size_t i = 0; i < image.size(); ++i) image[i] = float((i * 37) % 255) / 255.0f;
    // Four DXT5 blocks across take 64 bytes, and 16 texel rows make 4 block rows, which gives 256
    // bytes.
    std::vector<uint8_t> blocks(SurfaceRowBytes(eSurface_DXT5, 16) * 4);
    EncodeSurface(eSurface_DXT5, 16, 16, image.data(), blocks.data(), SurfaceRowBytes(eSurface_DXT5, 16));
    Bytes seen[2];
    // The pass with S3TC has to run first, because the formats erased for the other pass are not
    // put back into mConfig.
    for (int withS3tc = 1; withS3tc >= 0; --withS3tc) {
        if (!withS3tc)
            for (GfxFormat format : {eGfxFormat_DXT1, eGfxFormat_DXT3, eGfxFormat_DXT5, eGfxFormat_ATI1, eGfxFormat_ATI2})
                mConfig.mFormats.erase(format);
        Start();
        Ptr<RxTexture> texture(EngineNew<RxTexture>());
        RxTextureCreateParams params;
        params.mFormat = eSurface_DXT5;
        params.mWidth = params.mHeight = 16;
        params.mMipCount = 1;
        ASSERT_TRUE(texture->Create(params));
        // The texture keeps its DXT5 surface format either way; what changes is the format of the
        // device texture behind it.
        EXPECT_EQ(texture->GetDeviceTexture()->GetDesc().mFormat, withS3tc ? eGfxFormat_DXT5 : eGfxFormat_A8R8G8B8);
        RxTextureLock lock;
        // Format -1 locks in the texture's own format. Even where the device stores ARGB8 the
        // caller sees DXT5 blocks, so pitch 64 and 4 block rows hold in both passes.
        ASSERT_TRUE(texture->Lock(lock, RxTextureLockRequest{-1, 0, 0, false, true}));
        EXPECT_EQ(lock.mPitch, 64);
        EXPECT_EQ(lock.mBlockRows, 4);
        for (int row = 0; row < 4; ++row) std::memcpy(lock.mpData + row * lock.mPitch, blocks.data() + row * 64, 64);
        texture->Unlock(lock);
        EXPECT_FALSE(texture->IsLocked());
        seen[withS3tc] = Texels(*texture, 0);
        EXPECT_EQ(seen[withS3tc].size(), 16u * 16u * 4u);

        // Written without a lock (as streamed levels are): the same texels, refused while locked, for a
        // level the device texture does not hold and for rows past the caller's bytes.
        Ptr<RxTexture> written(EngineNew<RxTexture>());
        // The full chain of a block format ends at a single block: 16, 8 and 4 texels, three
        // levels.
        params.mMipCount = 0;
        ASSERT_TRUE(written->Create(params));
        ASSERT_EQ(written->mNumMipLevels, 3u);
        ASSERT_TRUE(written->WriteLevel(0, 0, blocks.data(), 64, blocks.size()));
        EXPECT_EQ(Texels(*written, 0), seen[withS3tc]) << (withS3tc ? "compressed" : "decoded on upload");
        const Bytes before = Texels(*written, 1);
        // Level 1 is 8 x 8 texels, two rows of 32 bytes, so 64 bytes are needed and one too few is
        // offered.
        EXPECT_FALSE(written->WriteLevel(1, 0, blocks.data(), 32, 32 * 2 - 1)) << "rows past the bytes";
        // A pitch of 16 covers one block, but a row of level 1 has two.
        EXPECT_FALSE(written->WriteLevel(1, 0, blocks.data(), 16, blocks.size())) << "a pitch short of a row";
        EXPECT_FALSE(written->WriteLevel(3, 0, blocks.data(), 16, blocks.size())) << "no such level";
        EXPECT_FALSE(written->WriteLevel(0, 1, blocks.data(), 64, blocks.size())) << "no such face";
        // The lock is on level 2 while the write goes to level 1: one open lock blocks writes to
        // the whole texture, not just to its own level.
        ASSERT_TRUE(written->Lock(lock, RxTextureLockRequest{-1, 2, 0, true, false}));
        EXPECT_FALSE(written->WriteLevel(1, 0, blocks.data(), 64, blocks.size())) << "locked";
        written->Unlock(lock);
        EXPECT_EQ(Texels(*written, 1), before) << "refused writes change nothing";
        // A pitch wider than the row is accepted. The second block row is then read from byte 64,
        // so the call uses bytes 0 to 31 and 64 to 95 of the 256.
        EXPECT_TRUE(written->WriteLevel(1, 0, blocks.data(), 64, blocks.size()));
        EXPECT_NE(Texels(*written, 1), before);
        // The textures let go of their device objects before the device shuts down and the next
        // pass starts a new one.
        texture = written = nullptr;
        RenderDevice::Shutdown();
    }
    // The compressed path decodes when the texels are read back, the other when they are uploaded;
    // the two must agree byte for byte.
    EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(TextureTest, LocksMapLevelsFormatsAndSurfaces) {
    Start();
    // ATI1 locked directly reports the blocks' own pitch.
    Ptr<RxTexture> ati1 = Patterned(eSurface_DXT5A, 40, 8, 1);
    RxTextureLock lock;
    // A lock in the texture's own format needs no conversion, so it maps the device surface
    // directly and has no staging copy.
    ASSERT_TRUE(ati1->Lock(lock, RxTextureLockRequest{-1, 0, 0, true, false}));
    EXPECT_FALSE(lock.mpStaging);
    // Forty texels are ten blocks of 64 bits, which makes 80 bytes a row.
    EXPECT_EQ(lock.mPitch, (64 * 10 + 7) / 8);
    // The refused call gets the record of the lock still open, and that record is used for the
    // unlock right after, so a refusal must leave it usable.
    EXPECT_EQ(ati1->Lock(lock, RxTextureLockRequest{-1, 0, 0, true, false}), nullptr) << "one lock at a time";
    ati1->Unlock(lock);

    // L8 copied into A8 keeps its bytes.
    Ptr<RxTexture> luminance(EngineNew<RxTexture>());
    RxTextureCreateParams params;
    params.mFormat = eSurface_L8;
    params.mWidth = 4;
    params.mHeight = 2;
    params.mMipCount = 1;
    ASSERT_TRUE(luminance->Create(params));
    ASSERT_TRUE(luminance->Lock(lock, RxTextureLockRequest{-1, 0, 0, false, true}));
    // The eight values 10 to 17 are laid out as two rows of four, stepping by the pitch the lock
    // reports and not by the width.
    for (int i = 0; i < 8; ++i) lock.mpData[(i / 4) * lock.mPitch + i % 4] = uint8_t(10 + i);
    luminance->Unlock(lock);
    luminance->mName = "grey";
    Ptr<RxTexture> alpha(EngineNew<RxTexture>());
    ASSERT_TRUE(alpha->CopyFrom(*luminance, eSurface_A8, ~0u));
    EXPECT_EQ(alpha->mSurfaceFormat, eSurface_A8);
    EXPECT_EQ(alpha->mName, String("grey"));
    ASSERT_TRUE(alpha->Lock(lock, RxTextureLockRequest{-1, 0, 0, true, false}));
    // Row 1, column 3 is the last value written, 10 + 7. Reading it through the new lock's pitch
    // shows that the second row landed where it should.
    EXPECT_EQ(lock.mpData[lock.mPitch + 3], 17);
    alpha->Unlock(lock);

    // A format conversion keeps the texels; the same format changes nothing.
    Ptr<RxTexture> colour = Patterned(eSurface_ARGB8, 8, 8, 2);
    const Bytes before = Texels(*colour, 1);
    // Kept to show that converting to the format already in use leaves the device texture in place
    // instead of making a new one.
    const auto device = colour->GetDeviceTexture();
    EXPECT_TRUE(colour->ConvertFormat(eSurface_ARGB8));
    EXPECT_EQ(colour->GetDeviceTexture(), device);
    EXPECT_TRUE(colour->ConvertFormat(eSurface_RGBA16F));
    EXPECT_EQ(colour->mSurfaceFormat, eSurface_RGBA16F);
    // Half floats have enough precision for every 8-bit value to round back to itself, so the
    // texels must match exactly and not just closely.
    EXPECT_EQ(Texels(*colour, 1), before);

    // A depth target the device's table lacks is a bare surface.
    ati1 = luminance = alpha = colour = nullptr;
    // The change to the format table is made before the device is started again, and the textures
    // above have been released by then because they belong to the device about to shut down.
    mConfig.mFormats.erase(eGfxFormat_INTZ);
    RenderDevice::Shutdown();
    Start();
    ASSERT_EQ(RenderDevice::GetDeviceFormat(eSurface_Depth16), eGfxFormat_Unknown);
    Ptr<RxTexture> depth(EngineNew<RxTexture>());
    // The params object still carries the single level set for the L8 texture; only format, usage
    // and size change.
    params.mFormat = eSurface_Depth16;
    params.mUsage = eResourceUsage_RenderTarget;
    params.mWidth = params.mHeight = 32;
    ASSERT_TRUE(depth->Create(params));
    // With no sampled depth format to use, the texture has no device texture at all. Code working
    // with such targets has to go through GetSurface, which here gives a plain D16 surface.
    EXPECT_FALSE(depth->GetDeviceTexture());
    ASSERT_TRUE(depth->GetSurface(0));
    EXPECT_EQ(depth->GetSurface(0)->GetDesc().mFormat, eGfxFormat_D16);
    EXPECT_EQ(depth->GetCategory(), eRenderResource_RenderTarget);
    EXPECT_FALSE(depth->Create(RxTextureCreateParams{})) << "width 0";
}

// A cube is one cube texture of the device, bound whole: its six faces keep their own texels through locks,
// whole-level writes and mip growth.
TEST_F(TextureTest, CubesAreOneDeviceCubeTextureOfSixFaces) {
    Start();
    // Clears the calls recorded so far, so that the count below covers the creation of the cube
    // alone.
    Gfx().ClearCalls();
    Ptr<RxTexture> cube = Patterned(eSurface_ARGB8, 8, 8, 2, eTextureLayout_Cube);
    EXPECT_EQ(Gfx().CountCalls("CreateTexture"), 1u) << "one device texture, not one per face";
    ASSERT_TRUE(cube->GetDeviceTexture());
    EXPECT_EQ(cube->GetDeviceTexture()->GetDesc().mKind, eGfxTexture_Cube);
    EXPECT_EQ(cube->GetDeviceTexture()->GetFaceCount(), 6u);
    EXPECT_EQ(cube->GetSize(), MipChainBytes(eTextureLayout_Cube, eSurface_ARGB8, 8, 8, 2));
    for (uint32_t face = 0; face < 6; ++face) {
        const Bytes texels = Texels(*cube, 1, face);
        ASSERT_EQ(texels.size(), 4u * 4 * 4);
        // The first texel of a face has x and y 0, which leaves the face number in blue and the
        // level in green.
        EXPECT_EQ(texels[0], face) << "face " << face << " keeps its own texels";
        EXPECT_EQ(texels[1], 1) << "level 1";
    }
    const std::shared_ptr<GfxSurface> a = cube->GetSurface(0, 2), b = cube->GetSurface(0, 3);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->GetId(), b->GetId());

    // A whole level of one face written at once.
    const Bytes grey(16 * 4, 0x77);
    // Level 1 is 4 x 4 texels of 4 bytes, hence a pitch of 16 and 64 bytes in all.
    ASSERT_TRUE(cube->WriteLevel(1, 4, grey.data(), 16, grey.size()));
    EXPECT_EQ(Texels(*cube, 1, 4), grey);
    EXPECT_EQ(Texels(*cube, 1, 3)[0], 3) << "the other faces are left as they were";

    // Streaming grows the chain of every face, keeping the smaller levels: an 8 x 8 image of two levels whose
    // device texture holds the 4 x 4 one.
    Ptr<RxTexture> streamed(EngineNew<RxTexture>());
    RxTextureCreateParams params;
    params.mLayout = eTextureLayout_Cube;
    params.mFormat = eSurface_ARGB8;
    params.mWidth = params.mHeight = 4;
    params.mMipCount = 1;
    ASSERT_TRUE(streamed->Create(params));
    for (uint32_t face = 0; face < 6; ++face) {
        const Bytes level(4 * 4 * 4, uint8_t(0x10 + face));
        ASSERT_TRUE(streamed->WriteLevel(0, face, level.data(), 16, level.size()));
    }
    // Changing the sizes by hand puts the texture in the state of a partly streamed one: the
    // single level on the device now counts as level 1 of an 8 x 8 image.
    streamed->mWidth = streamed->mHeight = 8;
    streamed->mNumMipLevels = 2;
    Gfx().ClearCalls();
    // The argument is the number of levels the device texture should hold afterwards. One new
    // device texture replaces the old, and the contents of the old one are carried over.
    ASSERT_TRUE(streamed->GrowMipChain(2));
    EXPECT_EQ(Gfx().CountCalls("CreateTexture"), 1u);
    EXPECT_EQ(streamed->mNumMipLevelsAllocated, 2u);
    EXPECT_EQ(streamed->GetDeviceTexture()->GetDesc().mKind, eGfxTexture_Cube);
    // What was written as level 0 is found at level 1 after the growth, for each face with its own
    // fill value.
    for (uint32_t face = 0; face < 6; ++face) EXPECT_EQ(Texels(*streamed, 1, face), Bytes(4 * 4 * 4, uint8_t(0x10 + face))) << face;
}

// ---- Files ----------------------------------------------------------------------------------------------------

// The region headers as written: offset of the stream header in the file.
size_t FindStreamHeader(const Bytes& file, int32_t regions, int32_t total) {
    // The header is three little-endian words: region count, auxiliary record count and total
    // region bytes. The middle word is fixed at 0, so a file with auxiliary records is not found
    // by this search.
    const Bytes header = LE32(uint32_t(regions)) + LE32(0) + LE32(uint32_t(total));
    // Adding the header size to i, instead of subtracting it from the file size, keeps the
    // unsigned comparison right for a file shorter than the header.
    for (size_t i = 0; i + header.size() <= file.size(); ++i)
        if (std::equal(header.begin(), header.end(), file.begin() + long(i))) return i;
    // No match; callers assert on this value before using the result as an offset.
    return SIZE_MAX;
}

TEST_F(TextureTest, WritingPutsRegionsSmallestFirstAndReadingStreamsThemBack) {
    Start();
    Ptr<RxTexture> texture = Patterned(eSurface_ARGB8, 16, 16, 0);
    ASSERT_EQ(texture->mNumMipLevels, 5u);
    texture->mName = "bark";
    const Bytes file = Write(*texture);
    EXPECT_EQ(texture->mVersion, 5);
    // Five levels of 256, 64, 16, 4 and 1 texels are 341 texels, so 1364 bytes.
    const int32_t total = 4 * (16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1);
    const size_t at = FindStreamHeader(file, 5, total);
    ASSERT_NE(at, SIZE_MAX) << "5 regions, no auxiliary records";
    for (int32_t i = 0; i < 5; ++i) {
        int32_t region[5];
        // Region headers follow the 12-byte stream header, 20 bytes each, as five words: face,
        // level, level count, byte size and pitch.
        std::memcpy(region, &file[at + 12 + size_t(i) * 20], 20);
        EXPECT_EQ(region[0], 0);
        EXPECT_EQ(region[1], 4 - i) << "levels from the smallest";
        EXPECT_EQ(region[2], 1);
    }

    Ptr<RxTexture> back(EngineNew<RxTexture>());
    ASSERT_EQ(Read(*back, file), eMetaOp_Succeed);
    EXPECT_EQ(back->mVersion, 5);
    EXPECT_EQ(back->mName, String("bark"));
    EXPECT_EQ(back->mWidth, 16u);
    EXPECT_EQ(back->GetRegions().size(), 5u);
    EXPECT_EQ(back->GetCategory(), eRenderResource_DiffuseTexture);
    EXPECT_EQ(back->mNumSurfacesLoaded, 5u) << "with no frame queue the finish loads at once";
    EXPECT_FALSE(back->IsStreaming());
    // Each level is compared, since a mix-up between file order, smallest first, and level order,
    // largest first, would show only level by level.
    for (uint32_t level = 0; level < 5; ++level) EXPECT_EQ(Texels(*back, level), Texels(*texture, level)) << level;
}

TEST_F(TextureTest, PaddedRowsCubesAndAuxiliaryRecordsAreWritten) {
    Start();
    Ptr<RxTexture> narrow(EngineNew<RxTexture>());
    RxTextureCreateParams params;
    params.mFormat = eSurface_L8;
    params.mWidth = 6;
    params.mHeight = 2;
    params.mMipCount = 1;
    ASSERT_TRUE(narrow->Create(params));
    const Bytes file = Write(*narrow);
    const size_t at = FindStreamHeader(file, 1, 16);
    ASSERT_NE(at, SIZE_MAX) << "two rows of 6 bytes padded to 8";
    int32_t region[5];
    std::memcpy(region, &file[at + 12], 20);
    // The size covers the padding: two rows at the padded pitch of 8.
    EXPECT_EQ(region[3], 16);
    EXPECT_EQ(region[4], 8);

    Ptr<RxTexture> cube = Patterned(eSurface_ARGB8, 4, 4, 2, eTextureLayout_Cube);
    // One auxiliary record of three bytes, not a multiple of four, must come back unchanged beside
    // the regions.
    cube->AuxiliaryRecords().push_back({Symbol("extra"), {1, 2, 3}});
    const Bytes cubeFile = Write(*cube);
    Ptr<RxTexture> back(EngineNew<RxTexture>());
    ASSERT_EQ(Read(*back, cubeFile), eMetaOp_Succeed);
    ASSERT_EQ(back->GetRegions().size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        // Regions are grouped by level and then by face: entries 0 to 5 are level 1 of the six
        // faces, 6 to 11 level 0. Entry 7 is level 0 of face 1.
        EXPECT_EQ(back->GetRegions()[i].mMipIndex, i < 6 ? 1 : 0);
        EXPECT_EQ(back->GetRegions()[i].mFaceIndex, int32_t(i % 6));
    }
    ASSERT_EQ(back->GetAuxiliaryData().size(), 1u);
    EXPECT_EQ(back->GetAuxiliaryData()[0].mData, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Texels(*back, 0, 5), Texels(*cube, 0, 5));
}

TEST_F(TextureTest, BadRegionTablesFailTheReadAndKeepNoRegion) {
    Start();
    Ptr<RxTexture> texture = Patterned(eSurface_ARGB8, 8, 8, 2);
    const Bytes file = Write(*texture);
    // Level 0 has 64 texels and level 1 has 16, together 320 bytes.
    const int32_t total = 4 * (64 + 16);
    const size_t at = FindStreamHeader(file, 2, total);
    ASSERT_NE(at, SIZE_MAX);
    // Makes a copy of the good file with one word replaced at an offset counted from the stream
    // header. Further words can be changed along with it, so that a case breaks one rule while the
    // related sums still agree.
    auto Patch = [&](size_t offset, int32_t value, std::initializer_list<std::pair<size_t, int32_t>> more = {}) {
        Bytes bad = file;
        std::memcpy(&bad[at + offset], &value, 4);
        for (const auto& [other, word] : more) std::memcpy(&bad[at + other], &word, 4);
        return bad;
    };
    // The offsets come out as 12 and 32. Within a region, +0 is the face, +4 the level, +8 the
    // level count, +12 the size and +16 the pitch.
    const size_t r0 = at + 12 - at, r1 = r0 + 20; // the two region headers (level 1, then level 0 of 8 rows)
    // Level 0 has 8 rows of 32 bytes, 256 in all. A pitch of 16 breaks the row rule; in the longer
    // variant the size becomes 128 and the total 64 + 128 = 192, so the other checks are
    // satisfied.
    const struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"more regions than levels", Patch(0, 3)},
        {"a negative count", Patch(0, -1)},
        {"a huge count", Patch(0, 0x7FFFFFFF)},
        {"a face of a 2D texture", Patch(r0 + 0, 1)},
        {"a level past the last", Patch(r1 + 4, 2)},
        {"a negative level", Patch(r1 + 4, -1)},
        {"a pitch under the row", Patch(r1 + 16, 16)},
        // The size and the total agree with the short pitch: only the pitch rule refuses it.
        {"a pitch under the row, pitch x rows its size", Patch(r1 + 16, 16, {{r1 + 12, 16 * 8}, {8, 4 * 16 + 16 * 8}})},
        {"a size that is not pitch x rows", Patch(r1 + 12, 4 * 64 - 4)},
        {"a total that is not the sum", Patch(8, total - 4)},
        {"a total past the bytes", Patch(8, total + 4)},
        {"two surfaces in one region", Patch(r0 + 8, 2)},
    };
    for (const Case& c : cases) {
        Ptr<RxTexture> back(EngineNew<RxTexture>());
        EXPECT_EQ(Read(*back, c.file), 3) << c.name;
        // A read that fails partway must not leave the regions it had already accepted, or the
        // texture would later stream from a table that was refused.
        EXPECT_TRUE(back->GetRegions().empty()) << c.name;
        EXPECT_FALSE(back->HasStreamData()) << c.name;
    }
    Ptr<RxTexture> zeroCount(EngineNew<RxTexture>());
    EXPECT_EQ(Read(*zeroCount, Patch(r1 + 8, 0)), eMetaOp_Succeed) << "a count of 0 reads 1";
    EXPECT_EQ(zeroCount->GetRegions()[1].mMipCount, 1);
    // Any byte changed: a clear answer, never a crash.
    for (size_t i = 0; i < file.size(); ++i)
        for (uint8_t flip : {uint8_t(0x80), uint8_t(0xFF)}) {
            // Each pass starts from the good file, so exactly one byte is wrong: once with its top
            // bit flipped, once with all its bits flipped.
            Bytes changed = file;
            changed[i] ^= flip;
            Ptr<RxTexture> back(EngineNew<RxTexture>());
            const int32_t result = Read(*back, changed);
            // Other results are acceptable, because a changed byte may be texel data and read
            // without trouble. What must hold is that the refusal with 3 leaves no regions.
            if (result == 3) {
                EXPECT_TRUE(back->GetRegions().empty()) << i;
            }
        }
    // Cut short anywhere: never a crash.
    for (size_t size = 0; size < file.size(); size += 7) {
        Ptr<RxTexture> cut(EngineNew<RxTexture>());
        // The length grows by 7, which is odd, so the cuts fall at every position inside a
        // four-byte word and not just between words.
        const Bytes shortFile(file.begin(), file.begin() + long(size));
        Ptr<DataStream> source = metatest::StreamOf(shortFile);
        MetaStream stream;
        // A cut inside the meta stream's own header is already refused on opening, and there is
        // nothing further to read.
        if (!stream.Open(source, eMetaStream_Read, nullptr)) continue;
        MetaPerformOperation(cut.Get(), TypeDescriptionOf<RxTexture>(), nullptr, MetaOperation_StreamMembers, &stream);
        stream.Close();
    }
}

// ---- Streaming ------------------------------------------------------------------------------------------------

// A read texture that has loaded nothing yet: the finish is left out.
Ptr<RxTexture> Unloaded(const Bytes& file, Ptr<DataStream> stream = nullptr) {
    Ptr<RxTexture> texture(EngineNew<RxTexture>());
    // Without a stream of its own, the texture reads from a memory stream over the bytes. When a
    // stream is passed in, the file argument is not used.
    if (!stream) stream = metatest::StreamOf(file);
    MetaStream meta;
    EXPECT_TRUE(meta.Open(stream, eMetaStream_Read, nullptr));
    // Members and regions are read by direct calls, in the order of the file, in place of the
    // complete operation that Read performs.
    EXPECT_EQ(MetaDefaultStreamMembers(texture.Get(), TypeDescriptionOf<RxTexture>(), nullptr, &meta), eMetaOp_Succeed);
    EXPECT_EQ(texture->StreamRegions(meta), eMetaOp_Succeed);
    meta.Close();
    return texture;
}

TEST_F(TextureTest, RequestsRoundLevelsAndQualityLeavesOutTheLargest) {
    Start();
    Ptr<RxTexture> source = Patterned(eSurface_ARGB8, 16, 16, 5);
    const Bytes file = Write(*source);
    // The required count is the value rounded to the nearest, the requested count the value
    // rounded up: 2.4 gives 2 and 3, 2.6 gives 3 and 3. A negative value requires nothing, yet one
    // level is still requested.
    const struct Case {
        float value;
        uint32_t required, requested, loaded;
    } cases[] = {{2.4f, 2, 3, 2}, {2.6f, 3, 3, 3}, {-1.0f, 0, 1, 0}};
    for (const Case& c : cases) {
        Ptr<RxTexture> texture = Unloaded(file);
        // The stamp must come before the request: it is what limits the load in this frame to the
        // required levels.
        texture->StampStreamFrame();
        texture->RequestMips(c.value);
        EXPECT_EQ(texture->mNumSurfacesRequired, c.required) << c.value;
        EXPECT_EQ(texture->mNumSurfacesRequested, c.requested) << c.value;
        EXPECT_EQ(texture->mNumSurfacesLoaded, c.loaded) << "stamped this frame: only the required ones";
        // Moving to the next frame makes the stamp old, and then the same texture may fetch the
        // levels it was only asked for.
        RxTexture::AdvanceStreamFrame();
        texture->ContinueStreaming();
        EXPECT_EQ(texture->mNumSurfacesLoaded, c.requested) << "the next frame fetches the rest";
    }
    // Level 0 of a texture holding only level 4 and up: no surface.
    Ptr<RxTexture> partial = Unloaded(file);
    partial->StampStreamFrame();
    partial->RequestMips(1.0f);
    EXPECT_EQ(partial->mNumSurfacesLoaded, 1u);
    // Three of five levels allocated means levels 2, 3 and 4. Hence surface 2 exists though
    // nothing is loaded into it yet, while 0 and 1 have no surface.
    EXPECT_EQ(partial->mNumMipLevelsAllocated, 3u) << "the device texture grows one level ahead of the request";
    EXPECT_FALSE(partial->GetSurface(0));
    EXPECT_FALSE(partial->GetSurface(1));
    EXPECT_TRUE(partial->GetSurface(2));
    RxTextureLock lock;
    EXPECT_EQ(partial->Lock(lock, RxTextureLockRequest{-1, 1, 0, false, true}), nullptr) << "a level not allocated";
    EXPECT_EQ(Texels(*partial, 4), Texels(*source, 4));

    RenderDevice::SetTextureQuality(2);
    // Quality 2 takes two levels off a standard texture, 5 to 3. A texture of one level keeps it,
    // and an environment map keeps all five whatever the setting.
    const struct QualityCase {
        uint16_t levels;
        int32_t type;
        uint32_t desired;
    } qualities[] = {{5, eTxStandard, 3}, {1, eTxStandard, 1}, {5, eTxEnvMap, 5}};
    for (const QualityCase& q : qualities) {
        Ptr<RxTexture> texture = Patterned(eSurface_ARGB8, 16, 16, q.levels);
        texture->mType = q.type;
        EXPECT_EQ(texture->DesiredSurfaceCount(), q.desired) << q.levels << " " << q.type;
    }
}

TEST_F(TextureTest, BatchesCloseAtSixtyFourKilobytesAndAFailedReadKeepsWhatItHas) {
    Start();
    // 64 x 64 ARGB8: levels of 16384, 4096, 1024 ... bytes; all together under 64 KB.
    Ptr<RxTexture> small = Unloaded(Write(*Patterned(eSurface_ARGB8, 64, 64, 0)));
    small->RequestAllMips();
    // Seven levels from 64 x 64 down add up to 21844 bytes, so the batch takes them all without
    // reaching its limit.
    EXPECT_EQ(small->GetStreamBatchCount(), 1u);
    EXPECT_EQ(small->mNumSurfacesLoaded, 7u);

    // 256 x 256: the levels up to 128 x 128 are one batch (that level brings it past 64 KB), then 256 x 256.
    Ptr<RxTexture> source = Patterned(eSurface_ARGB8, 256, 256, 0);
    const Bytes file = Write(*source);
    Ptr<RxTexture> large = Unloaded(file);
    large->RequestAllMips();
    EXPECT_EQ(large->mNumSurfacesLoaded, 9u);
    // The levels up to 64 x 64 hold 21844 bytes; the 65536 bytes of the next one bring the batch
    // to 87380, where it closes. Level 0, with 262144 bytes, is the second batch.
    EXPECT_EQ(large->GetStreamBatchCount(), 2u);
    EXPECT_EQ(Texels(*large, 0), Texels(*source, 0));

    // The region bytes go away under the texture: it keeps the levels it had and streams no more.
    const std::string path = (std::filesystem::temp_directory_path() / ("texturetest-" + std::to_string(getpid()) + ".d3dtx")).string();
    // A real file is used so that its bytes can be cut away while the texture still holds the
    // stream. The process id in its name keeps test runs side by side from sharing it.
    Ptr<DataStream> underlying = DataStreamFile_Win::Open(String(path.c_str()), eResourceAccess_ReadWrite, DataStreamFile_Win::eCreateAlways);
    ASSERT_TRUE(underlying);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(file.data());
    op.mSize = uint32_t(file.size());
    ASSERT_TRUE(underlying->Write(op));
    Ptr<RxTexture> failing = Unloaded(file, underlying);
    failing->StampStreamFrame();
    // Seven of nine levels are levels 8 to 2, so the two largest are still to be read when the
    // file is emptied.
    failing->RequestMips(7.0f);
    ASSERT_EQ(failing->mNumSurfacesLoaded, 7u);
    ASSERT_TRUE(underlying->Truncate(0));
    failing->RequestAllMips();
    EXPECT_EQ(failing->mNumSurfacesLoaded, 7u);
    // After a failed read the texture must stop asking; otherwise it would try the same bytes
    // again each time its levels are requested.
    EXPECT_FALSE(failing->IsStreaming());
    EXPECT_EQ(Texels(*failing, 2), Texels(*source, 2));
    // Both references to the stream are dropped before the file is removed.
    failing = nullptr;
    underlying = nullptr;
    std::filesystem::remove(path);
}

TEST_F(TextureTest, ATextureUnloadedThroughItsDescriptionLeavesTheFramesQueue) {
    Start();
    RenderThreadStart();
    SetRenderMultithreaded(false);
    const Bytes file = Write(*Patterned(eSurface_ARGB8, 16, 16, 5));
    RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue();
    ASSERT_NE(queue, nullptr);
    // Ptr<DataStream> keeps the region bytes: the texture streams, so finishing the read queues its levels.
    auto* texture = EngineNew<RxTexture>();
    // The texture above is held by a plain pointer on purpose: it is deleted through its type
    // description, and a Ptr would release it a second time.
    Ptr<DataStream> keep;
    ASSERT_EQ(Read(*texture, file, &keep), eMetaOp_Succeed);
    ASSERT_EQ(queue->Count(RenderResourceUpdateQueue::eList_TextureRequest), 1);
    // As the object cache unloads it.
    TypeDescriptionOf<RxTexture>()->Delete(texture);
    // The queue refers to the texture, so an entry left behind would point at a deleted object
    // when the frame is flushed.
    EXPECT_EQ(queue->Count(RenderResourceUpdateQueue::eList_TextureRequest), 0);
    RenderThreadStop(); // the frame's flush would use the texture
    // The setting is shared by the whole process and is put back for the tests that follow.
    SetRenderMultithreaded(true);
}

// Made resident, a streamed texture has every wanted level on the device; one never created has no device
// texture to answer with.
TEST_F(TextureTest, AResidentTextureHasEveryLevelOnTheDevice) {
    Start();
    Ptr<RxTexture> streamed = Unloaded(Write(*Patterned(eSurface_ARGB8, 16, 16, 5)));
    EXPECT_TRUE(streamed->MakeResident());
    EXPECT_EQ(streamed->mNumSurfacesLoaded, 5u);
    // Constructed but without Create, so it has neither levels nor a stream.
    Ptr<RxTexture> empty(EngineNew<RxTexture>());
    EXPECT_FALSE(empty->MakeResident());
}

// Attached to its handle record, a texture counts its own object there, not its file's bytes: its texels are
// video memory, asked of operation 77.
TEST_F(TextureTest, AttachedToItsRecordATextureCountsItsObject) {
    Start();
    // The table must exist before the empty record is made, and both before the first handle is.
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    {
        Ptr<RxTexture> texture = Patterned(eSurface_ARGB8, 64, 64, 1);
        Handle<RxTexture> handle(Symbol("attached.d3dtx"));
        HandleObjectInfo* record = handle.GetHandleObjectInfo();
        ASSERT_NE(record, nullptr);
        // Sets a size based on the texel bytes first, so that the check below can tell that
        // attaching the object replaced it.
        record->SetSizeKB(64 * 64 * 4 + 200);
        EXPECT_EQ(record->SetObject(texture.Get()), eMetaOp_Succeed);
        EXPECT_EQ(record->GetSizeKB(), HandleObjectInfo::SizeKBFor(uint32_t(sizeof(RxTexture))));
        // The record was given a plain pointer, so it is detached before the texture and the
        // handle leave this scope.
        record->SetObject(nullptr);
    }
    DeleteObjectsAndDestroyHandleTable();
}

// A scene's brush and environment textures are drawn over the whole screen: adding the scene to a frame asks
// for every level of each that streams.
TEST_F(TextureTest, AScenesOwnStreamedTexturesAreAskedForEveryLevel) {
    Start();
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    RenderThreadStart();
    SetRenderMultithreaded(false);
    InitEffectParameterTables();
    RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue();
    ASSERT_NE(queue, nullptr);
    const Bytes file = Write(*Patterned(eSurface_ARGB8, 16, 16, 5));
    // Each texture reads from its own memory stream over the same bytes.
    Ptr<RxTexture> brush = Unloaded(file);
    Ptr<RxTexture> environment = Unloaded(file);
    ASSERT_TRUE(brush->HasStreamData());
    {
        Scene scene;
        scene.mSettings.mhFXBrushFarTexture = Handle<RxTexture>(Symbol("brush_far.d3dtx"));
        scene.mSettings.mhLightEnvReflectionTexture = Handle<RxTexture>(Symbol("reflection.d3dtx"));
        // The objects are attached to their records by hand, so the handles resolve without any
        // file being loaded. Both are detached again before the scene ends.
        scene.mSettings.mhFXBrushFarTexture.GetHandleObjectInfo()->SetObject(brush.Get());
        scene.mSettings.mhLightEnvReflectionTexture.GetHandleObjectInfo()->SetObject(environment.Get());
        LinearHeap heap(0x80000);
        RenderFrameGraph graph(heap, nullptr);
        ASSERT_TRUE(graph.Setup());
        // Only the difference counts, so requests queued before the scene was added do not disturb
        // the check.
        const int32_t before = queue->Count(RenderResourceUpdateQueue::eList_TextureRequest);
        ASSERT_NE(graph.AddScene(&scene, false), nullptr);
        EXPECT_EQ(queue->Count(RenderResourceUpdateQueue::eList_TextureRequest), before + 2);
        uint32_t heapShortfall = 0, deviceShortfall = 0;
        ASSERT_TRUE(queue->Flush(heapShortfall, deviceShortfall));
        // The queue is ended after the flush, as a frame does, so that levels held back for the
        // end of the frame are loaded too.
        queue->End();
        for (RxTexture* texture : {brush.Get(), environment.Get()}) EXPECT_EQ(texture->mNumSurfacesLoaded, 5u);
        scene.mSettings.mhFXBrushFarTexture.GetHandleObjectInfo()->SetObject(nullptr);
        scene.mSettings.mhLightEnvReflectionTexture.GetHandleObjectInfo()->SetObject(nullptr);
    }
    RenderThreadStop();
    SetRenderMultithreaded(true);
    // The textures go while the handle table still exists; the table is destroyed last.
    brush = nullptr;
    environment = nullptr;
    DeleteObjectsAndDestroyHandleTable();
}

// Threaded: a frame already handed over requests the levels of a texture that the game thread then unloads
// (as the object cache does, or straight through its description) while "RenderThread" is still busy with the
// frame before. The queued frame still finds the texture when it flushes (AddressSanitizer sees the rest).
TEST_F(TextureTest, ATextureUnloadedWhileAQueuedFrameRequestsItsLevelsOutlivesThatFrame) {
    Start();
    SetRenderMultithreaded(true);
    RenderThreadStart();
    ASSERT_TRUE(RenderFrameManager::IsMultithreaded());
    const Bytes file = Write(*Patterned(eSurface_ARGB8, 64, 64, 0));
    RenderFrameManager* manager = RenderFrameManager::Get();
    for (int round = 0; round < 8; ++round) {
        // Even rounds unload as the object cache does, odd rounds delete in place. The first must
        // return without waiting, the second must wait, and the gate is opened accordingly.
        const bool throughCache = round % 2 == 0;
        // The draw callback of this round refers to the gate by reference, so the render thread
        // has to be idle before the round ends and the variable goes.
        std::atomic<bool> gate{false};
        // Frame A keeps the render thread until the gate opens.
        ASSERT_TRUE(RenderFrameManager::BeginFrameGraph());
        ASSERT_TRUE(AddCallbackDraw(*RenderFrameManager::CurrentSceneList(), [&gate] {
            // The time limit lets the render thread go on after 20 seconds, so a failure elsewhere
            // does not hang the run.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!gate.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
        RenderFrameManager::SubmitFrame();
        // Frame B: reading the texture queues its levels; B waits behind A.
        auto* texture = EngineNew<RxTexture>();
        ASSERT_NE(texture, nullptr);
        Ptr<DataStream> keep;
        ASSERT_EQ(Read(*texture, file, &keep), eMetaOp_Succeed);
        ASSERT_EQ(RenderFrameManager::CurrentUpdateQueue()->Count(RenderResourceUpdateQueue::eList_TextureRequest), 1);
        RenderFrameManager::SubmitFrame();
        // Two frames in flight show the order the test depends on: A is held in its callback and
        // B, which refers to the texture, is still queued.
        ASSERT_EQ(manager->GetInFlightCount(), 2) << "round " << round;
        // Taken while A is held, so neither frame is counted yet and both together add exactly 2.
        const uint64_t executed = manager->GetExecutedFrames();
        if (throughCache) {
            ASSERT_EQ(MetaPerformOperation(texture, TypeDescriptionOf<RxTexture>(), nullptr,
                                           MetaOperation_DeleteUnloadedObject, nullptr),
                      eMetaOp_Succeed);
            // The gate opens only after the unload has returned. An unload that waited for the
            // queued frames would be stuck until the callback's time limit.
            gate.store(true, std::memory_order_release);
        } else {
            // Deleted in place, it waits for the frames in flight: the gate opens meanwhile.
            std::thread opener([&gate] {
                // Deletion blocks this thread, so another one must open the gate. The pause gives
                // the deletion time to begin before the frames can finish.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                gate.store(true, std::memory_order_release);
            });
            TypeDescriptionOf<RxTexture>()->Delete(texture);
            // Checked right after the deletion, before any other wait: when it returns, both A and
            // B must already have run.
            EXPECT_EQ(manager->GetExecutedFrames(), executed + 2) << "round " << round;
            opener.join();
        }
        RenderThreadWaitIdle();
        EXPECT_EQ(manager->GetExecutedFrames(), executed + 2) << "round " << round;
        keep = nullptr;
    }
    // Released through the cache, the textures go once frames built after the unload have run.
    RenderFrameManager::SubmitFrame();
    RenderFrameManager::SubmitFrame();
    RenderThreadWaitIdle();
    EXPECT_EQ(RenderResourceRegistry::ListCount(2), 0);
    RenderThreadStop();
}

TEST_F(TextureTest, QueuedRequestsAndGradientFillsRunAtTheFlush) {
    Start();
    LinearHeap heap(0x80000);
    RenderResourceUpdateQueue queue(heap);
    Ptr<RxTexture> plain = Patterned(eSurface_ARGB8, 4, 4, 1);
    // The second argument is the kind of request and the third the level value. A texture without
    // stream data is left out when it is added, not at the flush.
    queue.AddTextureRequest(plain.Get(), 2, 0);
    EXPECT_EQ(queue.Count(RenderResourceUpdateQueue::eList_TextureRequest), 0) << "a texture that does not stream";
    Ptr<RxTexture> streamed = Unloaded(Write(*Patterned(eSurface_ARGB8, 16, 16, 5)));
    // Both requests concern the same texture. Kind 1 makes two levels required; kind 0 asks for
    // all five without requiring them, which decides what loads at the flush and what at the end.
    queue.AddTextureRequest(streamed.Get(), 1, 2.0f);
    queue.AddTextureRequest(streamed.Get(), 0, 5.0f);

    // The bands cover 64 texels and their width rounds up: three steps give 22, 22 and the
    // remaining 20. The start grey 0.7 is 178.5 and the middle 0.85 is 216.75 in bytes; the
    // expected values are the whole parts, 178 and 216.
    const struct GradientCase {
        int32_t steps;
        std::vector<std::pair<int, uint8_t>> bands; // texels, grey
    } gradients[] = {
        {1, {{64, 178}}},
        {2, {{32, 178}, {32, 255}}},
        {3, {{22, 178}, {22, 216}, {20, 255}}},
    };
    const float from[4] = {0.7f, 0.7f, 0.7f, 1.0f}, to[4] = {1, 1, 1, 1};
    std::vector<Ptr<RxTexture>> toon;
    for (const GradientCase& g : gradients) {
        // These textures are only constructed. The fill itself gives them their size and format
        // when the queue is flushed.
        toon.emplace_back(EngineNew<RxTexture>());
        queue.AddGradientFill(toon.back().Get(), from, to, g.steps);
    }
    uint32_t heapShortfall = 0, deviceShortfall = 0;
    ASSERT_TRUE(queue.Flush(heapShortfall, deviceShortfall));
    EXPECT_EQ(streamed->mNumSurfacesRequired, 2u);
    EXPECT_EQ(streamed->mNumSurfacesLoaded, 2u) << "kind 1 stamps: the wanted ones wait for the next frame";
    queue.End();
    EXPECT_EQ(streamed->mNumSurfacesLoaded, 5u) << "the frame ended: the wanted ones come";
    for (size_t i = 0; i < toon.size(); ++i) {
        const Bytes texels = Texels(*toon[i], 0);
        ASSERT_EQ(texels.size(), 256u);
        // Runs on from one band to the next, so a band of the wrong width shows as a wrong grey in
        // the texels after it.
        size_t x = 0;
        for (const auto& [count, grey] : gradients[i].bands)
            for (int k = 0; k < count; ++k, ++x) {
                EXPECT_EQ(texels[x * 4], grey) << gradients[i].steps << " steps, texel " << x;
                EXPECT_EQ(texels[x * 4 + 3], 255);
            }
    }
}

} // namespace texturetest

namespace texturetest {

// ---- The temporary render-target pool --------------------------------------------------------------------------

class RenderTargetPoolTest : public TextureTest {
protected:
    // The pool is static and its targets belong to the device, so it is emptied before the base
    // fixture shuts the device down. The frame number is reset because later tests would otherwise
    // see targets of the wrong age.
    void TearDown() override {
        RenderTargetPool::Clear();
        RenderTargetPool::SetEngineFrame(0);
        TextureTest::TearDown();
    }
};

TEST_F(RenderTargetPoolTest, TargetsAreReusedByUsageAndSizeAndPurgedAfterTenFrames) {
    Start();
    RenderTargetPool::SetEngineFrame(100);
    RxTexture* first = RenderTargetPool::Acquire(eRenderTargetUsage_RGBA16F, 64, 32, 1);
    RxTexture* second = RenderTargetPool::Acquire(eRenderTargetUsage_RGBA16F, 64, 32, 1);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->mSurfaceFormat, eSurface_RGBA16F);
    EXPECT_EQ(first->mAccess, 1);
    EXPECT_EQ(first->mSamplerState.GetField(RxSamplerStateBlock::eSamplerAddressU), 0u);
    EXPECT_EQ(first->GetCategory(), eRenderResource_RenderTarget);
    // The second target is released first on purpose; the next acquire shows that free targets are
    // handed out in the order of their release.
    EXPECT_TRUE(RenderTargetPool::Release(second));
    EXPECT_TRUE(RenderTargetPool::Release(first));
    EXPECT_FALSE(RenderTargetPool::Release(first)) << "already free";
    RxTexture stranger;
    // A texture the pool did not hand out is refused and must not enter the free list.
    EXPECT_FALSE(RenderTargetPool::Release(&stranger));
    EXPECT_EQ(RenderTargetPool::FreeCount(), 2);

    EXPECT_EQ(RenderTargetPool::Acquire(eRenderTargetUsage_RGBA16F, 64, 32, 1), second) << "the earlier release first";
    RxTexture* wider = RenderTargetPool::Acquire(eRenderTargetUsage_RGBA16F, 65, 32, 1);
    EXPECT_TRUE(wider && wider != first) << "one pixel off makes a new target";
    EXPECT_EQ(RenderTargetPool::Acquire(eRenderTargetUsage_RGBA16F, 0, 32, 1), nullptr);
    // In use are the reused second target and the wider one; the first is the one left free.
    EXPECT_EQ(RenderTargetPool::InUseCount(), 2);
    EXPECT_EQ(RenderTargetPool::FreeCount(), 1);

    // The free one was last acquired in frame 100: it goes at the first collect from frame 110.
    mLines.clear();
    // The log was cleared just before, so the lines checked come from this dump alone.
    RenderTargetPool::DumpFree();
    EXPECT_TRUE(Logged("Render Target eRenderTargetUsage_RGBA16F (64x32)"));
    EXPECT_FALSE(Logged("Render Target eRenderTargetUsage_RGBA16F (65x32)")) << "in use";
    mLines.clear();
    RenderTargetPool::DumpAll();
    EXPECT_TRUE(Logged("Render Target eRenderTargetUsage_RGBA16F (65x32)")) << "the dump lists targets in use too";
    // Frame 109 is nine frames after the last use and the target stays; at 110 the difference is
    // ten and it goes. The two targets in use are not touched by either collect.
    RenderTargetPool::SetEngineFrame(109);
    RenderTargetPool::Collect();
    EXPECT_EQ(RenderTargetPool::FreeCount(), 1);
    RenderTargetPool::SetEngineFrame(110);
    RenderTargetPool::Collect();
    EXPECT_EQ(RenderTargetPool::FreeCount(), 0);

    // Depth usages make depth targets; the write-only one is flagged so.
    RxTexture* shadow = RenderTargetPool::Acquire(eRenderTargetUsage_WriteOnlyDepthStencil, 16, 16, 1);
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->mSurfaceFormat, eSurface_DepthStencil32);
    EXPECT_EQ(shadow->mAccess, 2);
    // A usage number without a name gives a fixed text and not a null pointer.
    EXPECT_STREQ(RenderTargetUsageName(6), "Unknown");
    // Detaching takes the target out of the pool's records, which is why the release after it
    // fails. Clearing the pool no longer covers it, so it has to be deleted separately.
    PooledRenderTarget* detached = RenderTargetPool::Detach(shadow);
    ASSERT_TRUE(detached);
    EXPECT_EQ(RenderTargetPool::Release(shadow), false) << "the caller owns it now";
    RenderTargetPool::DeleteDetached(detached);
}

} // namespace texturetest

namespace texturetest {

// Loader threads release device data and ask for whole textures without touching the device or waiting for
// the thread that draws: the objects join the deferred releases, the loads wait for that thread.
TEST_F(TextureTest, LoaderThreadsLeaveDeviceWorkToTheThreadThatDraws) {
    Start();
    const Bytes file = Write(*Patterned(eSurface_ARGB8, 16, 16, 5));
    constexpr int kTextures = 16;
    std::vector<Ptr<RxTexture>> released, loaded;
    for (int i = 0; i < kTextures; ++i) {
        released.push_back(Patterned(eSurface_ARGB8, 8, 8, 1));
        loaded.push_back(Unloaded(file));
    }
    // The list may already hold entries from setting up, so only its growth is compared.
    const int32_t waitingBefore = RenderResourceRegistry::ListCount(3);
    // From here the frame manager counts as running, though this test starts no render thread;
    // that makes the main thread the one that draws.
    RenderFrameManager::SetRunning(true);
    std::vector<std::thread> loaders;
    for (int t = 0; t < 4; ++t)
        loaders.emplace_back([&, t] {
            ThreadContext context;
            // Each loader registers as an engine thread of its own and unregisters before its
            // context goes out of scope.
            ThreadContext::BeginEngineThread(&context, ThreadContext::kPoolIndex, 0);
            // The four loaders step by four from different starts, so thread 1 takes textures 1,
            // 5, 9 and 13. No texture is touched by two loaders, and the vectors need no lock.
            for (int i = t; i < kTextures; i += 4) {
                released[size_t(i)]->ReleaseDeviceData();
                EXPECT_FALSE(loaded[size_t(i)]->LoadAllNow()) << "only asked";
            }
            ThreadContext::EndEngineThread(&context);
        });
    for (std::thread& loader : loaders) loader.join();
    for (int i = 0; i < kTextures; ++i) {
        EXPECT_FALSE(released[size_t(i)]->GetDeviceTexture());
        EXPECT_EQ(loaded[size_t(i)]->mNumSurfacesLoaded, 0u);
    }
    // One device object for each released texture, 16 in all: the textures have let go of them,
    // but they are not destroyed yet.
    EXPECT_EQ(RenderResourceRegistry::ListCount(3), waitingBefore + kTextures) << "the device objects wait for release";
    // The thread that draws (here the main one) loads at its next request.
    loaded[0]->RequestMips(0.0f);
    // A request for 0 would by itself bring a single level. All five arrive because the loader's
    // earlier demand for the whole texture is carried out now.
    EXPECT_EQ(loaded[0]->mNumSurfacesLoaded, 5u);
    RenderFrameManager::SetRunning(false);
    // The releases left by the loaders are taken over first, and the deferred deletes run after
    // that, so the device objects are gone before the fixture shuts the device down.
    ProcessOffThreadReleases();
    RunDeferredResourceDeletes(~0ull);
}

} // namespace texturetest

// ---- Streaming through the stream manager ----------------------------------------------------------------------

#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "resource/ProbeStream.h"

#include <chrono>

namespace texturetest {

// Adds the stream manager to the texture fixture. With it present, a texture's batches are read by
// a worker and land in a completion step on this thread, where the tests above see them loaded at
// once. Probed and PumpUntil let a test control when a read runs and when its result is delivered.
class AsyncTextureTest : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        ASSERT_TRUE(AsyncStreamManager::Create());
        mpManager = GetAsyncStreamManager();
    }
    // The manager goes first, while the device still exists, because its reads write into surfaces
    // of that device.
    void TearDown() override {
        AsyncStreamManager::Destroy();
        TextureTest::TearDown();
    }

    // The file's bytes behind a probe, so that reads can be held, failed and counted. Probes of one device
    // class share the manager's worker.
    static Ptr<DataStream> Probed(const Bytes& file) {
        // The memory stream starts empty and grows as the file is written into it; the probe then
        // wraps the filled stream.
        Ptr<DataStream> memory = CreateMemoryStream(Symbol("texture"), 0, eMemoryStreamAlloc_EngineHeap);
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(file.data());
        op.mSize = uint32_t(file.size());
        EXPECT_TRUE(memory->Write(op));
        return ProbeStream::Make(memory, eDataStreamDevice_Memory);
    }

    // Runs the main thread's completion step until the condition holds (false after five seconds).
    template <typename Condition>
    bool PumpUntil(Condition condition) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            // Completions are delivered on the thread that calls this, so without the call the
            // condition could not come true however long the wait. The condition is tested first,
            // so one that already holds delivers nothing.
            mpManager->Update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Level bytes as the device surface holds them, without the texture's own locks (which would wait).
    static Bytes SurfaceBytes(RxTexture& texture, uint32_t level) {
        std::shared_ptr<GfxSurface> surface = texture.GetSurface(level);
        Bytes bytes;
        GfxLockedRect locked;
        // A level without a surface, or one that cannot be locked, gives an empty result.
        if (!surface || surface->Lock(locked, nullptr, eGfxLock_ReadOnly) != eGfxResult_Ok) return bytes;
        const GfxSurfaceDesc desc = surface->GetDesc();
        // Four bytes per texel are assumed, so this fits textures whose device format is ARGB8.
        for (uint32_t y = 0; y < desc.mHeight; ++y)
            bytes.insert(bytes.end(), static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch,
                         static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch + desc.mWidth * 4);
        surface->Unlock();
        return bytes;
    }

    AsyncStreamManager* mpManager = nullptr;
};

TEST_F(AsyncTextureTest, LevelsArriveSmallestFirstWhileTheTextureDrawsWithWhatItHas) {
    Start();
    // 256 x 256 ARGB8: levels 8 to 1 are the first batch (level 1 brings it past 64 KB), level 0 the second.
    Ptr<RxTexture> source = Patterned(eSurface_ARGB8, 256, 256, 0);
    const Bytes file = Write(*source);
    Ptr<DataStream> probe = Probed(file);
    Ptr<RxTexture> texture = Unloaded(file, probe);
    // Opening the texture already read through the probe, so later counts are taken relative to
    // this one.
    const int32_t readsBefore = ProbeStream::Of(probe).mReads.load();

    texture->RequestAllMips();
    EXPECT_NE(texture->GetPendingStreamRequest(), 0u) << "the batch is read by the stream manager";
    EXPECT_EQ(texture->mNumSurfacesLoaded, 0u) << "nothing lands before the completion step";
    // A second demand while the batch is under way must join it and not read the same levels
    // twice.
    texture->RequestAllMips();
    EXPECT_EQ(texture->GetStreamBatchCount(), 1u) << "one batch in flight at a time";

    // Only this batch is delivered here; the one its completion asks for waits for the next step.
    mpManager->WaitForRequest(texture->GetPendingStreamRequest());
    EXPECT_EQ(texture->mNumSurfacesLoaded, 8u);
    EXPECT_NE(texture->GetPendingStreamRequest(), 0u) << "the completion asked for the next batch";
    EXPECT_TRUE(texture->IsLocked()) << "a batch of one region reads straight into its locked surface";
    // Nine levels with the eight smallest loaded leave level 1 as the most detailed one to draw
    // with.
    EXPECT_EQ(texture->FirstLoadedMip(), 1u);
    ASSERT_TRUE(texture->GetDeviceTexture());
    EXPECT_EQ(texture->GetDeviceTexture()->GetLod(), 1u) << "drawing starts at the most detailed loaded level";
    // Texels would need a lock on the texture, which is still held for the second batch, so the
    // surface is read directly.
    EXPECT_EQ(SurfaceBytes(*texture, 1), Texels(*source, 1));

    ASSERT_TRUE(PumpUntil([&] { return texture->GetPendingStreamRequest() == 0; }));
    EXPECT_EQ(texture->mNumSurfacesLoaded, 9u);
    EXPECT_FALSE(texture->IsLocked());
    EXPECT_FALSE(texture->IsStreaming());
    EXPECT_EQ(texture->GetDeviceTexture()->GetLod(), 0u);
    EXPECT_EQ(Texels(*texture, 0), Texels(*source, 0));
    const std::vector<uint64_t> offsets = ProbeStream::Of(probe).ReadOffsets();
    ASSERT_EQ(offsets.size(), size_t(readsBefore) + 2);
    // The first batch is levels 8 to 1, 4 x 21845 = 87380 bytes, and level 0 follows directly
    // after it in the file.
    EXPECT_EQ(offsets.back() - offsets[offsets.size() - 2], 87380u) << "the small levels' bytes come first";
}

// A completion asks for the next batch before its own bytes go into the surfaces, unless the device texture
// must grow for it first: either way every level ends up with its own texels.
TEST_F(AsyncTextureTest, BatchesReadWhileTheLastOneUploadsLandInTheirOwnLevels) {
    Start();
    // One demand for everything lets batches overlap; asking level by level makes the device
    // texture grow in between. Both are tried with plain texels and with blocks, whose rows and
    // sizes are counted differently.
    const struct Case {
        int32_t format;
        bool stepByStep; // the levels asked for one by one: the device texture grows between batches
    } cases[] = {{eSurface_ARGB8, false}, {eSurface_ARGB8, true}, {eSurface_DXT5, false}, {eSurface_DXT5, true}};
    for (const Case& c : cases) {
        Ptr<RxTexture> source = Patterned(c.format, 256, 256, 0);
        const Bytes file = Write(*source);
        Ptr<RxTexture> texture = Unloaded(file, Probed(file));
        // Taken from the texture because the formats differ: the chain of a block format ends at
        // one 4 x 4 block, that of ARGB8 at 1 x 1.
        const uint32_t levels = texture->mNumMipLevels;
        if (c.stepByStep) {
            for (uint32_t wanted = 1; wanted <= levels; ++wanted) {
                texture->RequestMips(float(wanted));
                ASSERT_TRUE(PumpUntil([&] { return texture->GetPendingStreamRequest() == 0; }));
                // At least the wanted count, since a batch may bring more levels than were asked
                // for.
                EXPECT_GE(texture->mNumSurfacesLoaded, wanted) << c.format;
            }
        } else {
            texture->RequestAllMips();
            // As a frame's end does: wait here for every batch.
            texture->WaitStreamRequests();
        }
        EXPECT_EQ(texture->mNumSurfacesLoaded, levels) << c.format << (c.stepByStep ? " step by step" : "");
        EXPECT_FALSE(texture->IsLocked());
        EXPECT_FALSE(texture->IsStreaming());
        for (uint32_t level = 0; level < levels; ++level)
            EXPECT_EQ(Texels(*texture, level), Texels(*source, level))
                << c.format << (c.stepByStep ? " step by step" : "") << ", level " << level;
    }
}

TEST_F(AsyncTextureTest, ReleasingATextureCancelsItsPendingRead) {
    Start();
    const Bytes file = Write(*Patterned(eSurface_ARGB8, 64, 64, 1));
    // All three textures share this probe, so its gate holds back every read of theirs.
    Ptr<DataStream> probe = Probed(file);
    ProbeStream& gate = ProbeStream::Of(probe);
    Ptr<RxTexture> running = Unloaded(file, probe);
    Ptr<RxTexture> queued = Unloaded(file, probe);
    Ptr<RxTexture> kept = Unloaded(file, probe);
    const int32_t readsBefore = gate.mReads.load();
    // The gate closes only now, because the textures had to read their headers through the same
    // probe.
    gate.CloseGate();
    // Clears the signal left by those earlier reads, so that the wait below answers to the next
    // read and not to an old one.
    gate.mEntered.Reset();
    running->RequestAllMips();
    ASSERT_TRUE(gate.mEntered.WaitFor(5000)) << "the first read is held at the gate";
    queued->RequestAllMips();
    kept->RequestAllMips();
    ASSERT_NE(queued->GetPendingStreamRequest(), 0u);
    // The surface is locked as soon as the read is queued, so dropping this texture must also
    // cancel the read that would write into it.
    EXPECT_TRUE(queued->IsLocked());

    // A queued read is dropped without running; the texture goes at once.
    queued = nullptr;
    // A running read is waited for: it writes into the surface the texture is about to let go of.
    std::thread opener([&] {
        // Releasing the running texture blocks the test's thread, so the gate is opened from
        // another one, after a pause that lets the release begin to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.OpenGate();
    });
    running = nullptr;
    opener.join();

    ASSERT_TRUE(PumpUntil([&] { return kept->GetPendingStreamRequest() == 0; }));
    EXPECT_EQ(kept->mNumSurfacesLoaded, 1u);
    // Two reads ran: the one held at the gate and that of the texture which was kept.
    EXPECT_EQ(gate.mReads.load(), readsBefore + 2) << "the released texture's queued read never ran";
    mpManager->Update(0);
    // A cancelled request must be freed as well, not only the completed ones.
    EXPECT_EQ(mpManager->RequestsAlive(), 0);
}

TEST_F(AsyncTextureTest, AReadThatFailsEndsStreamingWithTheLevelsThere) {
    Start();
    Ptr<RxTexture> source = Patterned(eSurface_ARGB8, 256, 256, 0);
    const Bytes file = Write(*source);
    Ptr<DataStream> probe = Probed(file);
    Ptr<RxTexture> texture = Unloaded(file, probe);
    // The file ends before the largest level: reads that reach its bytes fail.
    ProbeStream::Of(probe).FailReadsIn(file.size() - 16, file.size());
    texture->RequestAllMips();
    ASSERT_TRUE(PumpUntil([&] { return texture->GetPendingStreamRequest() == 0; }));
    // Level 0 is the last region in the file, so the failing range touches only the second batch;
    // the eight levels of the first arrive as usual.
    EXPECT_EQ(texture->mNumSurfacesLoaded, 8u);
    EXPECT_FALSE(texture->IsStreaming()) << "no further read is tried";
    EXPECT_FALSE(texture->IsLocked());
    EXPECT_EQ(texture->FirstLoadedMip(), 1u);
    EXPECT_EQ(Texels(*texture, 1), Texels(*source, 1));
    texture->RequestAllMips();
    // Even a new demand starts no read once streaming has ended in failure.
    EXPECT_EQ(texture->GetPendingStreamRequest(), 0u);
}

TEST_F(AsyncTextureTest, RequiredLevelsAreReadBeforeWantedOnes) {
    Start();
    const Bytes file = Write(*Patterned(eSurface_ARGB8, 16, 16, 5));
    // Each texture gets its own probe, so its gate and read count can be handled separately, while
    // the shared device class puts all three on one worker.
    Ptr<DataStream> blockerProbe = Probed(file), wantedProbe = Probed(file), requiredProbe = Probed(file);
    Ptr<RxTexture> blocker = Unloaded(file, blockerProbe);
    Ptr<RxTexture> wanted = Unloaded(file, wantedProbe);
    Ptr<RxTexture> required = Unloaded(file, requiredProbe);
    for (ProbeStream* p : {&ProbeStream::Of(blockerProbe), &ProbeStream::Of(wantedProbe), &ProbeStream::Of(requiredProbe)}) {
        p->CloseGate();
        p->mEntered.Reset();
    }
    const int32_t wantedReadsBefore = ProbeStream::Of(wantedProbe).mReads.load();
    // This read takes the worker and stays at its gate, so the two asked for next have to queue
    // and the manager must choose between them.
    blocker->RequestAllMips();
    ASSERT_TRUE(ProbeStream::Of(blockerProbe).mEntered.WaitFor(5000));

    // The optional request is made first, so that serving the required one first cannot be
    // explained by the order of asking.
    wanted->RequestMipsOptional(5.0f);
    required->RequestMips(5.0f);
    AsyncStreamRequestInfo info;
    ASSERT_TRUE(mpManager->GetRequestInfo(info, wanted->GetPendingStreamRequest()));
    EXPECT_EQ(info.mPriorityClass, 0);
    // Copied out because the next query overwrites the record. The class is compared before the
    // deadline, and a lower deadline is the earlier one.
    const float wantedDeadline = info.mPriority;
    ASSERT_TRUE(mpManager->GetRequestInfo(info, required->GetPendingStreamRequest()));
    EXPECT_EQ(info.mPriorityClass, 1);
    EXPECT_LT(info.mPriority, wantedDeadline) << "wanted levels wait a second longer";

    ProbeStream::Of(blockerProbe).OpenGate();
    ASSERT_TRUE(ProbeStream::Of(requiredProbe).mEntered.WaitFor(5000));
    EXPECT_EQ(ProbeStream::Of(wantedProbe).mReads.load(), wantedReadsBefore) << "the required read was served first";

    // A texture whose levels become required is raised ahead of what waits.
    Ptr<RxTexture> raised = Unloaded(file, Probed(file));
    raised->RequestMipsOptional(5.0f);
    // The read is already pending as an optional one; this second call must raise that request to
    // the required class.
    raised->RequestMips(5.0f);
    ASSERT_TRUE(mpManager->GetRequestInfo(info, raised->GetPendingStreamRequest()));
    EXPECT_EQ(info.mPriorityClass, 1);

    // All the gates are opened and every read is awaited before the test ends, so none is left
    // held when the manager is destroyed.
    ProbeStream::Of(requiredProbe).OpenGate();
    ProbeStream::Of(wantedProbe).OpenGate();
    ASSERT_TRUE(PumpUntil([&] {
        return !wanted->GetPendingStreamRequest() && !required->GetPendingStreamRequest() &&
               !raised->GetPendingStreamRequest() && !blocker->GetPendingStreamRequest();
    }));
    EXPECT_EQ(required->mNumSurfacesLoaded, 5u);
    EXPECT_EQ(raised->mNumSurfacesLoaded, 5u);
}

} // namespace texturetest
