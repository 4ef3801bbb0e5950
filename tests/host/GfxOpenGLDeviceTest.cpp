// The OpenGL graphics device without a screen (EGL on Mesa's software rasteriser): what it says it can do,
// clears within viewport and scissor with rows from the top, drawing with our program text and the classic
// face rule, indexed draws of 16- and 32-bit indices and instanced streams, formats read through their swizzles
// and block decoders, targets read back, and its context moving to another thread. Pixel checks compare region
// means within a tolerance.

#include "Host/gfx/GfxMemoryObjects.h"
#include "Host/gfx/GfxOpenGLDevice.h"
#include "Host/gfx/GfxOpenGLObjects.h"
#include "Host/window/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// In units of the 0 to 255 channel scale, so a region's mean may sit up to 6 steps from the
// expected value, that bound included. It has to absorb rounding in the rasteriser and in the
// block decoders, yet stay far below the gap between any two colours a check must tell apart.
constexpr double kTolerance = 6.0;

// The mean of each channel over a rectangle of an image.
struct Mean {
    // Indexed red, green, blue, alpha, as ExpectColour reads it. That differs from locked texture
    // memory, where blue comes first, so the two kinds of check must not share indices.
    double mChannels[4] = {};
};

// Sums the pixels of a half-open rectangle and divides by their number: right and bottom are
// excluded, so (0, 0, 64, 8) covers 64 * 8 = 512 pixels, the rows 0 to 7. Nothing is clipped here,
// so the caller has to keep the rectangle inside the image.
Mean RegionMean(const GfxImage& image, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    Mean mean;
    double count = 0;
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = left; x < right; ++x, ++count)
            for (int c = 0; c < 4; ++c) mean.mChannels[c] += image.Pixel(x, y)[c];
    // An empty rectangle leaves the count at 0. Dividing by at least 1 then gives a mean of 0 in
    // place of a NaN, so a region given by mistake with no area reads as black.
    for (double& channel : mean.mChannels) channel /= std::max(count, 1.0);
    return mean;
}

// Compares red, green and blue and leaves alpha out. The checks are EXPECTs, so a wrong channel
// doesn't hide the other two and the calling test goes on; the text in where is what tells one
// table row or region from another in the output.
void ExpectColour(const Mean& mean, double r, double g, double b, const char* where) {
    EXPECT_NEAR(mean.mChannels[0], r, kTolerance) << where;
    EXPECT_NEAR(mean.mChannels[1], g, kTolerance) << where;
    EXPECT_NEAR(mean.mChannels[2], b, kTolerance) << where;
}

// Positions in the classic clip space; the epilogue flips y and maps depth, as effect programs do.
const char* const kVertexProgram = R"(#version 330 core
in vec3 aPosition;
in vec2 aTexCoord0;
out vec2 vTexCoord;
uniform vec4 uVertexConstants[256];
void main() {
    vTexCoord = aTexCoord0;
    vec4 position = vec4(aPosition, 1.0) + uVertexConstants[0];
    gl_Position = vec4(position.x, -position.y, position.z * 2.0 - position.w, position.w);
}
)";

// Reads register 0 alone, so the whole draw has one colour and a region's mean can be compared
// with it directly. It takes no input from the vertex program, whose vTexCoord output simply goes
// unread.
const char* const kColourProgram = R"(#version 330 core
out vec4 oColor0;
uniform vec4 uPixelConstants[224];
void main() { oColor0 = uPixelConstants[0]; }
)";

// The texture for uSampler0 is the one the tests put on unit 0 with SetTexture(0, ...), and the
// filter and address modes come from the sampler states of that same unit.
const char* const kTextureProgram = R"(#version 330 core
in vec2 vTexCoord;
out vec4 oColor0;
uniform sampler2D uSampler0;
void main() { oColor0 = texture(uSampler0, vTexCoord); }
)";

// GoogleTest makes a new fixture object for each test, so render states, bindings and constants
// set by one test don't reach the next. Each test therefore sets up the states it depends on and
// starts from a fresh device.
class GfxOpenGLDeviceTest : public ::testing::Test {
protected:
    // Makes the device and a back buffer 64 wide and 32 high. The pixel regions in the tests are
    // worked out from that size, so changing it means recomputing them: the screen's halves meet
    // at x = 32 and its quarters are 16 pixels wide.
    void SetUp() override {
        std::string error;
        mpDevice = GfxOpenGLDevice::Create(GfxStartSettings(), &error);
        // GTEST_SKIP returns from SetUp, which keeps the null device from being used below, and
        // GoogleTest then doesn't run the test's body. A machine without a usable driver thus
        // reports skipped tests and not failures.
        if (!mpDevice) GTEST_SKIP() << "no OpenGL without a screen here: " << error;
        GfxPresentParams params;
        params.mWidth = 64;
        params.mHeight = 32;
        ASSERT_EQ(mpDevice->CreateDevice(params, 0x56), eGfxResult_Ok);
    }

    // The read is checked with EXPECT because the ASSERT macros return without a value and can't
    // stand in a function that returns an image. After a failed read the test is marked as failed
    // but its later checks still run.
    GfxImage Read() {
        GfxImage image;
        EXPECT_TRUE(mpDevice->ReadBackBuffer(image));
        return image;
    }

    // A quad or triangle in the classic clip space, with texture coordinates.
    void Geometry(const std::vector<float>& vertices) {
        // The vertices are 5 floats each: x, y, z, u, v. The size is taken from the vector, so
        // kQuad's 30 floats make 120 bytes, which are 6 vertices of 20 bytes or two triangles.
        GfxBufferDesc desc;
        desc.mBytes = uint32_t(vertices.size() * sizeof(float));
        mpBuffer = mpDevice->CreateBuffer(desc, nullptr);
        // A failed ASSERT only leaves this helper and not the test that called it. That is why the
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE; without it a test would go on to draw
        // with nothing set.
        ASSERT_TRUE(mpBuffer);
        void* data = nullptr;
        // Offset 0 with size 0 asks for the whole buffer, which the copy of all desc.mBytes below
        // relies on.
        ASSERT_EQ(mpBuffer->Lock(0, 0, &data, 0), eGfxResult_Ok);
        std::memcpy(data, vertices.data(), desc.mBytes);
        ASSERT_EQ(mpBuffer->Unlock(), eGfxResult_Ok);
        // The texture coordinates start at byte 12, after three 4-byte floats, and end at byte 20,
        // which is the stride handed to SetStreamSource below. The three numbers have to change
        // together.
        mpLayout = mpDevice->CreateVertexLayout({{0, 0, eGfxDecl_Float3, eGfxDeclUsage_Position, 0},
                                                 {0, 12, eGfxDecl_Float2, eGfxDeclUsage_TexCoord, 0}});
        // The device is given raw pointers here, so the buffer and the layout are kept in fixture
        // members: they have to live until the test's last draw, long after this helper has
        // returned.
        mpDevice->SetStreamSource(0, mpBuffer.get(), 0, 20);
        mpDevice->SetVertexLayout(mpLayout.get());
    }

    // Pairs the shared vertex program with the given pixel program and sets both. That vertex
    // program adds uVertexConstants[0] to each position and the tests set no vertex constants, so
    // the drawn geometry lands where the regions expect it only if that register starts at zero. A
    // second call, as in the cube test, replaces both programs.
    void Programs(const char* pixel) {
        std::string error;
        mpVertex = mpDevice->CreateShader(eGfxShader_Vertex, kVertexProgram, &error);
        // The driver's compile message is streamed into the failure, since a program text the
        // driver refuses would otherwise show up only as a null pointer.
        ASSERT_TRUE(mpVertex) << error;
        mpPixel = mpDevice->CreateShader(eGfxShader_Pixel, pixel, &error);
        ASSERT_TRUE(mpPixel) << error;
        mpDevice->SetShader(eGfxShader_Vertex, mpVertex.get());
        mpDevice->SetShader(eGfxShader_Pixel, mpPixel.get());
    }

    // A buffer of the kind holding the bytes, on the device or in system memory.
    std::shared_ptr<GfxBuffer> Buffer(GfxBufferKind kind, const void* bytes, size_t size,
                                      GfxPool pool = GfxBufferDesc().mPool) {
        // Unlike Geometry, this helper reports failure by returning null, whether creating,
        // locking or unlocking went wrong. Callers have to check the pointer before they set the
        // buffer, and can then name the table row in their own message.
        GfxBufferDesc desc;
        desc.mKind = kind;
        desc.mBytes = uint32_t(size);
        desc.mPool = pool;
        std::shared_ptr<GfxBuffer> buffer = mpDevice->CreateBuffer(desc, nullptr);
        void* data = nullptr;
        // The null check must come first: the short circuit keeps Lock from being called on a
        // buffer that wasn't made.
        if (!buffer || buffer->Lock(0, 0, &data, 0) != eGfxResult_Ok) return nullptr;
        std::memcpy(data, bytes, size);
        return buffer->Unlock() == eGfxResult_Ok ? buffer : nullptr;
    }

    // The device is declared first on purpose of order: members are destroyed in reverse, so the
    // programs, the layout and the buffer go while the device still exists. Keep it above the
    // objects it makes.
    std::unique_ptr<GfxDevice> mpDevice;
    std::shared_ptr<GfxBuffer> mpBuffer;
    std::shared_ptr<GfxVertexLayout> mpLayout;
    std::shared_ptr<GfxShader> mpVertex;
    std::shared_ptr<GfxShader> mpPixel;
};

// A quad over the whole target, texture coordinates with v = 0 at the top.
const std::vector<float> kQuad = {-1, 1, 0.5f, 0, 0, 1, 1, 0.5f, 1, 0, -1, -1, 0.5f, 0, 1,
                                  -1, -1, 0.5f, 0, 1, 1, 1, 0.5f, 1, 0, 1, -1, 0.5f, 1, 1};

} // namespace

// Checks the answers given before anything is drawn. The format table mixes accepted and refused
// rows, so a CheckFormat that gave one answer to everything would fail, and it asks about
// compressed formats both ways: DXT5 as a plain texture is accepted while DXT1 as a render target
// is refused, which shows that the usage counts as well as the format.
TEST_F(GfxOpenGLDeviceTest, ItOffersWhatTheRenderCodeExpectsOfIt) {
    EXPECT_FALSE(mpDevice->GetRendererName().empty());
    GfxCaps caps;
    ASSERT_EQ(mpDevice->GetDeviceCaps(caps), eGfxResult_Ok);
    EXPECT_EQ(caps.mVertexShaderVersion, 0xFFFE0300u);
    EXPECT_EQ(caps.mPixelShaderVersion, 0xFFFF0300u);
    EXPECT_GE(caps.mMaxSimultaneousTargets, 8u) << "the software rasteriser draws to eight";
    EXPECT_TRUE(caps.mbAnisotropicMinFilter);
    EXPECT_TRUE(caps.mbBorderAddress);
    EXPECT_FALSE(mpDevice->IsExtendedAvailable()) << "storage is the driver's: the managed pool";
    // Usage 0 asks about a plain resource that is neither a target nor a depth buffer.
    struct Case {
        uint32_t usage;
        GfxResourceType type;
        GfxFormat format;
        bool supported;
    } cases[] = {
        {eGfxUsage_DepthStencil, eGfxResourceType_Texture, eGfxFormat_INTZ, true},
        {eGfxUsage_DepthStencil, eGfxResourceType_Texture, eGfxFormat_D16, true},
        {eGfxUsage_DepthStencil, eGfxResourceType_Texture, eGfxFormat_D24X8, true},
        {eGfxUsage_DepthStencil, eGfxResourceType_Texture, eGfxFormat_DF16, false},
        {eGfxUsage_RenderTarget, eGfxResourceType_Surface, eGfxFormat_NULL, true},
        {0, eGfxResourceType_Surface, eGfxFormat_NVDB, false},
        {0, eGfxResourceType_Texture, eGfxFormat_DXT5, true},
        {0, eGfxResourceType_Texture, eGfxFormat_ATI2, true},
        {eGfxUsage_RenderTarget, eGfxResourceType_Texture, eGfxFormat_R16F, true},
        {eGfxUsage_RenderTarget, eGfxResourceType_Texture, eGfxFormat_DXT1, false},
        {eGfxUsage_QueryVertexTexture, eGfxResourceType_Texture, eGfxFormat_A32B32G32R32F, true},
    };
    // EXPECT lets the loop run through all rows, so one run lists each format that gets the wrong
    // answer together with the usage it was asked with.
    for (const Case& c : cases)
        EXPECT_EQ(mpDevice->CheckFormat(c.usage, c.type, c.format), c.supported) << GfxFormatName(c.format) << " " << c.usage;
    // A colour target of the NULL format has to go with a real depth format, which is the pairing
    // needed to draw depth alone.
    EXPECT_TRUE(mpDevice->CheckDepthStencilMatch(eGfxFormat_NULL, eGfxFormat_D16));
}

TEST_F(GfxOpenGLDeviceTest, ClearsKeepToTheViewportAndScissorWithRowsFromTheTop) {
    // Gives the whole target a known colour first. The later check for black outside the two
    // confined clears means something only because of this line.
    mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
    // Rows 0 to 7 counted from the top. OpenGL counts window rows from the bottom, so a device
    // that passed the rectangle on unchanged would paint the rows 24 to 31 and fail the first
    // region below.
    mpDevice->SetViewport(GfxViewport{0, 0, 64, 8, 0.0f, 1.0f});
    mpDevice->Clear(eGfxClear_Target | eGfxClear_Depth | eGfxClear_Stencil, 0xFFFF0000u, 1.0f, 0);
    // The viewport has to be widened again before the next clear. A clear is confined by viewport
    // and scissor together, and the old viewport's rows 0 to 7 don't meet the scissor's rows 16 to
    // 31, so nothing would be painted blue.
    mpDevice->SetViewport(GfxViewport{0, 0, 64, 32, 0.0f, 1.0f});
    // The rectangle's right and bottom are excluded, so it is the lower right quarter of the
    // target. It is set here but takes effect on clears through the scissor test enabled on the
    // next line.
    mpDevice->SetScissorRect(GfxRect{32, 16, 64, 32});
    mpDevice->SetRenderState(eGfxRS_ScissorTestEnable, 1);
    mpDevice->Clear(eGfxClear_Target, 0xFF0000FFu, 1.0f, 0);
    const GfxImage image = Read();
    ASSERT_EQ(image.mWidth, 64u);
    ExpectColour(RegionMean(image, 0, 0, 64, 8), 255, 0, 0, "the top rows");
    // This region touches both coloured rectangles, one along its top and one along its right
    // side, so a clear that went one row or column too far would start to shift its mean.
    ExpectColour(RegionMean(image, 0, 8, 32, 32), 0, 0, 0, "left, below the top");
    ExpectColour(RegionMean(image, 32, 16, 64, 32), 0, 0, 255, "the scissor rectangle at the bottom right");
}

// Draws one triangle under the three cull modes. The cull state names the winding that is dropped,
// so culling counter-clockwise faces keeps this clockwise triangle. The vertex program flips y on
// its way out, which reverses the winding OpenGL sees; the device's face rule has to take that
// into account.
TEST_F(GfxOpenGLDeviceTest, TrianglesDrawWithClockwiseFrontFaces) {
    ASSERT_NO_FATAL_FAILURE(Programs(kColourProgram));
    // Top left, top right, bottom left: clockwise on the screen.
    ASSERT_NO_FATAL_FAILURE(Geometry({-1, 1, 0.5f, 0, 0, 1, 1, 0.5f, 0, 0, -1, -1, 0.5f, 0, 0}));
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    mpDevice->SetShaderConstants(eGfxShader_Pixel, 0, green, 1);
    // The clears in this test touch colour only. With the depth test off, the result can't depend
    // on what the depth buffer happens to hold.
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    struct Case {
        uint32_t cull;
        bool drawn;
    } cases[] = {{eGfxCull_CounterClockwise, true}, {eGfxCull_Clockwise, false}, {eGfxCull_None, true}};
    for (const Case& c : cases) {
        // Clearing in every round matters for the culled case: without it the green of the round
        // before would remain and look like a drawn triangle.
        mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
        mpDevice->SetRenderState(eGfxRS_CullMode, c.cull);
        ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 1), eGfxResult_Ok);
        const GfxImage image = Read();
        // The triangle's long edge runs from the top right to the bottom left corner. The far
        // corner of this region, (12, 8), gives 12/64 + 8/32 = 0.44, below 1 and so inside; the
        // other region starts at (52, 24), which gives 1.56 and lies outside.
        ExpectColour(RegionMean(image, 2, 2, 12, 8), 0, c.drawn ? 255 : 0, 0, "the top left corner");
        ExpectColour(RegionMean(image, 52, 24, 62, 30), 0, 0, 0, "the bottom right corner");
    }
    // Adding blend on top of a cleared grey.
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);
    // The grey is 64 in each channel. Adding the green draw leaves red and blue at 64, and green
    // at 64 + 255 = 319, which the 8-bit target holds as 255. The expected colour below therefore
    // also shows that the sum saturates and doesn't wrap.
    mpDevice->Clear(eGfxClear_Target, 0xFF404040u, 1.0f, 0);
    mpDevice->SetRenderState(eGfxRS_AlphaBlendEnable, 1);
    mpDevice->SetRenderState(eGfxRS_SrcBlend, 2);
    mpDevice->SetRenderState(eGfxRS_DestBlend, 2);
    ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 1), eGfxResult_Ok);
    ExpectColour(RegionMean(Read(), 2, 2, 12, 8), 64, 255, 64, "added to the grey");
}

TEST_F(GfxOpenGLDeviceTest, ConstantsSetAgainUnchangedStillReachEveryProgram) {
    // Constants that already hold the bits set are not sent again: what each program draws with must still be
    // what was set last, across changes of program and spans where only some registers change. The second
    // program declares only the registers it reads, as effect programs do: the span sent may run past them.
    const char* const thirdRegister = R"(#version 330 core
out vec4 oColor0;
uniform vec4 uPixelConstants[3];
void main() { oColor0 = uPixelConstants[2]; }
)";
    ASSERT_NO_FATAL_FAILURE(Programs(kColourProgram));
    std::string error;
    // Reads register 2 where the first program reads register 0. One set of three registers can
    // thus hold a different colour for each program, and the colour drawn tells which register was
    // read and whether it was up to date.
    std::shared_ptr<GfxShader> third = mpDevice->CreateShader(eGfxShader_Pixel, thirdRegister, &error);
    ASSERT_TRUE(third) << error;
    ASSERT_NO_FATAL_FAILURE(Geometry(kQuad));
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);
    const float green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1};
    // Lays three registers of four floats end to end, 12 floats in all, in the flat form
    // SetShaderConstants takes.
    auto rows = [](const float* a, const float* b, const float* c) {
        std::vector<float> values(a, a + 4);
        values.insert(values.end(), b, b + 4);
        values.insert(values.end(), c, c + 4);
        return values;
    };
    // An empty values list means that no constants are set in that step and only the program
    // changes. These rows are the ones that catch a device which skips sending unchanged constants
    // but forgets that the other program hasn't received them yet.
    struct Case {
        const char* what;
        std::vector<float> values; // from register 0
        uint32_t start;
        bool thirdProgram;
        uint8_t r, g, b;
    } cases[] = {
        {"first set", rows(green, blue, red), 0, false, 0, 255, 0},
        {"the same again", rows(green, blue, red), 0, false, 0, 255, 0},
        {"the other program takes them all", {}, 0, true, 255, 0, 0},
        {"only the last changes", rows(green, blue, green), 0, true, 0, 255, 0},
        {"back to the first program", {}, 0, false, 0, 255, 0},
        {"one register alone, unchanged", std::vector<float>(blue, blue + 4), 1, false, 0, 255, 0},
        {"only the first changes", rows(red, blue, green), 0, false, 255, 0, 0},
        {"and the other program sees the third", {}, 0, true, 0, 255, 0},
    };
    // The rows build on each other and must keep their order. After the first two the registers
    // hold green, blue, red, so the second program draws red from register 2. The fourth row
    // changes only that register to green, and the seventh changes only register 0 to red; the
    // last row then has to find green still in register 2.
    for (const Case& c : cases) {
        // The program is set before the constants, so a row with values sends them while the
        // program that will draw is the current one, and a row without values has to rely on what
        // was set for the other.
        mpDevice->SetShader(eGfxShader_Pixel, c.thirdProgram ? third.get() : mpPixel.get());
        // The last argument counts registers, not floats: 12 floats are 3 registers. The row that
        // sets one register alone passes 4 floats with start 1, which must leave register 0 as it
        // was.
        if (!c.values.empty())
            mpDevice->SetShaderConstants(eGfxShader_Pixel, c.start, c.values.data(), uint32_t(c.values.size() / 4));
        mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 2), eGfxResult_Ok);
        ExpectColour(RegionMean(Read(), 8, 4, 56, 28), c.r, c.g, c.b, c.what);
    }
}

// Fills a small texture with one repeated block per format and draws it over the whole target. All
// texels are equal, so filtering and the exact sample positions have no influence, and a wrong
// colour points to the channel order or the decoding.
TEST_F(GfxOpenGLDeviceTest, FormatsReadThroughTheirSwizzlesAndBlockDecoders) {
    ASSERT_NO_FATAL_FAILURE(Programs(kTextureProgram));
    ASSERT_NO_FATAL_FAILURE(Geometry(kQuad));
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);
    // The block holds the bytes of one block as they lie in memory, which for an uncompressed
    // format is a single texel. In the first row 0x30 comes first and is expected as blue, 0x90
    // comes third and is expected as red.
    struct Case {
        const char* what;
        GfxFormat format;
        std::vector<uint8_t> block;
        double r, g, b;
    } cases[] = {
        {"A8R8G8B8 as BGRA", eGfxFormat_A8R8G8B8, {0x30, 0x60, 0x90, 0xFF}, 0x90, 0x60, 0x30},
        {"L8 through a swizzle", eGfxFormat_L8, {0x80}, 0x80, 0x80, 0x80},
        {"A8L8", eGfxFormat_A8L8, {0x40, 0xFF}, 0x40, 0x40, 0x40},
        // Colour 0 pure red (5:6:5), every index 0.
        {"DXT1 as S3TC", eGfxFormat_DXT1, {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0}, 255, 0, 0},
        // Red 0 = 200, every index 0.
        {"ATI1 as RGTC", eGfxFormat_ATI1, {200, 0, 0, 0, 0, 0, 0, 0}, 200, 0, 0},
    };
    for (const Case& c : cases) {
        GfxTextureDesc desc;
        desc.mWidth = desc.mHeight = 4;
        desc.mFormat = c.format;
        std::shared_ptr<GfxTexture> texture = mpDevice->CreateTexture(desc, nullptr);
        ASSERT_TRUE(texture) << c.what;
        GfxLockedRect locked;
        ASSERT_EQ(texture->Lock(0, locked, nullptr, 0), eGfxResult_Ok) << c.what;
        const GfxFormatInfo info = GfxGetFormatInfo(c.format);
        // Gives 4 * 4 = 16 one-texel blocks for the uncompressed formats, and a single block for
        // DXT1 and ATI1, whose blocks span 4 by 4 texels.
        const uint32_t blocks = (4 / info.mBlockWidth) * (4 / info.mBlockHeight);
        // Writes the blocks one after another without looking at the pitch, which holds as long as
        // a row of this 4-texel level is packed tightly. For L8 that is 4 bytes a row and 16 bytes
        // in all.
        for (uint32_t i = 0; i < blocks; ++i)
            std::memcpy(static_cast<uint8_t*>(locked.mpBits) + size_t(i) * c.block.size(), c.block.data(), c.block.size());
        ASSERT_EQ(texture->Unlock(0), eGfxResult_Ok);
        mpDevice->SetTexture(0, texture.get());
        mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 2), eGfxResult_Ok) << c.what;
        ExpectColour(RegionMean(Read(), 8, 4, 56, 28), c.r, c.g, c.b, c.what);
    }
}

// A texture drawn over u in [0, 2]: wrapped it shows its pattern twice, clamped its second half is the edge texel,
// and a border address reads the border colour there.
TEST_F(GfxOpenGLDeviceTest, AddressModesTileClampOrBorderATextureBeyondItsEdge) {
    ASSERT_NO_FATAL_FAILURE(Programs(kTextureProgram));
    // Across the 64 pixels u runs from 0 to 2, so 16 pixels cover half a unit of u, exactly one of
    // the texture's two texels. That is why the expectations below are given as four quarters.
    const std::vector<float> stretched = {-1, 1, 0.5f, 0, 0, 1, 1, 0.5f, 2, 0, -1, -1, 0.5f, 0, 1,
                                          -1, -1, 0.5f, 0, 1, 1, 1, 0.5f, 2, 0, 1, -1, 0.5f, 2, 1};
    ASSERT_NO_FATAL_FAILURE(Geometry(stretched));
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);
    // Two texels: red, then green (BGRA bytes).
    GfxTextureDesc desc;
    desc.mWidth = 2;
    desc.mHeight = 1;
    desc.mFormat = eGfxFormat_A8R8G8B8;
    std::shared_ptr<GfxTexture> texture = mpDevice->CreateTexture(desc, nullptr);
    ASSERT_TRUE(texture);
    GfxLockedRect locked;
    ASSERT_EQ(texture->Lock(0, locked, nullptr, 0), eGfxResult_Ok);
    // Two texels of four bytes, blue first: the first has 0xFF in its red byte, the second in its
    // green byte, and both are opaque.
    const uint8_t texels[8] = {0, 0, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF};
    std::memcpy(locked.mpBits, texels, sizeof texels);
    ASSERT_EQ(texture->Unlock(0), eGfxResult_Ok);
    mpDevice->SetTexture(0, texture.get());
    // Point filtering keeps the quarters pure. With a linear filter red and green would blend
    // across the 16 pixels each texel covers, and no mean would match either colour.
    for (GfxSamplerState state : {eGfxSS_MagFilter, eGfxSS_MinFilter}) mpDevice->SetSamplerState(0, state, eGfxFilter_Point);
    mpDevice->SetSamplerState(0, eGfxSS_MipFilter, eGfxFilter_None);
    // Blue doesn't occur in the texture, so a quarter that shows it can only have read the border
    // colour.
    mpDevice->SetSamplerState(0, eGfxSS_BorderColor, 0xFF0000FFu);
    struct Quarter {
        double r, g, b;
    };
    const Quarter red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    // Quarters 0 and 1 are the texture itself and the same in all modes; the modes differ in
    // quarters 2 and 3, where u lies beyond 1. Clamping repeats the last texel, green; the border
    // gives blue; wrapping starts again with red.
    const struct {
        const char* what;
        GfxAddress mode;
        Quarter quarters[4];
    } cases[] = {
        // Samplers start wrapped: wrap comes last, set again after the others.
        {"clamp", eGfxAddress_Clamp, {red, green, green, green}},
        {"border", eGfxAddress_Border, {red, green, blue, blue}},
        {"wrap", eGfxAddress_Wrap, {red, green, red, green}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mpDevice->SetSamplerState(0, eGfxSS_AddressU, c.mode);
        // v stays within 0 and 1, so one fixed mode is enough for it and the outcome depends on
        // the mode for u alone.
        mpDevice->SetSamplerState(0, eGfxSS_AddressV, eGfxAddress_Clamp);
        mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 2), eGfxResult_Ok);
        const GfxImage image = Read();
        // Each quarter of the 64-pixel width, a margin kept from its edges.
        for (uint32_t q = 0; q < 4; ++q) {
            const Quarter& expected = c.quarters[q];
            // Leaves 3 pixels out on either side of a quarter: for q = 2 the columns 35 to 44 of
            // 32 to 47 are measured, which keeps samples on a texel boundary from weighing on the
            // mean.
            ExpectColour(RegionMean(image, q * 16 + 3, 4, q * 16 + 13, 28), expected.r, expected.g, expected.b,
                         ("quarter " + std::to_string(q)).c_str());
        }
    }
}

// A cube texture is sampled by direction: each face shows its own colour, and a plain texture bound to the same
// unit afterwards is read as before.
TEST_F(GfxOpenGLDeviceTest, CubeTexturesAreSampledByDirection) {
    // The direction is a constant and not an interpolated value, so the whole quad samples one
    // point of the cube and takes the colour of one face.
    const char* const cubeProgram = R"(#version 330 core
out vec4 oColor0;
uniform vec4 uPixelConstants[224];
uniform samplerCube uSampler0;
void main() { oColor0 = texture(uSampler0, uPixelConstants[0].xyz); }
)";
    ASSERT_NO_FATAL_FAILURE(Programs(cubeProgram));
    ASSERT_NO_FATAL_FAILURE(Geometry(kQuad));
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);
    GfxTextureDesc desc;
    desc.mKind = eGfxTexture_Cube;
    desc.mWidth = desc.mHeight = 4;
    std::shared_ptr<GfxTexture> cube = mpDevice->CreateTexture(desc, nullptr);
    ASSERT_TRUE(cube);
    ASSERT_EQ(cube->GetFaceCount(), 6u);
    // +X red, -X green, +Y blue, -Y white, +Z yellow, -Z grey; -Y through a lock, the others written.
    const uint32_t colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFFFFFF00u, 0xFF808080u};
    // The face number follows the usual order +X, -X, +Y, -Y, +Z, -Z, and the direction table
    // further down lists the same order. If the device mapped a face number to another side, the
    // colours would come out exchanged.
    for (uint32_t face = 0; face < 6; ++face) {
        const std::vector<uint32_t> pixels(16, colours[face]);
        // One face goes through the lock and the rest through WriteFace, so both ways of filling a
        // face are covered. Only the locked path has to step by the returned pitch; the written
        // rows are the caller's own, 4 texels of 4 bytes making 16 bytes each.
        if (face == 3) {
            GfxLockedRect locked;
            ASSERT_EQ(cube->LockFace(face, 0, locked, nullptr, 0), eGfxResult_Ok);
            for (uint32_t row = 0; row < 4; ++row)
                std::memcpy(static_cast<uint8_t*>(locked.mpBits) + size_t(row) * locked.mPitch, pixels.data(), 16);
            ASSERT_EQ(cube->UnlockFace(face, 0), eGfxResult_Ok);
        } else {
            ASSERT_EQ(cube->WriteFace(face, 0, nullptr, pixels.data(), 16), eGfxResult_Ok) << face;
        }
    }
    mpDevice->SetTexture(0, cube.get());
    struct Case {
        float x, y, z;
        double r, g, b;
    } cases[] = {{1, 0, 0, 255, 0, 0},   {-1, 0, 0, 0, 255, 0},   {0, 1, 0, 0, 0, 255},
                 {0, -1, 0, 255, 255, 255}, {0, 0, 1, 255, 255, 0}, {0, 0, -1, 128, 128, 128}};
    // Each direction points along one axis at the middle of a face, far from the edges where
    // neighbouring faces could be filtered in. The -Z face expects 128, since its grey is 0x80 in
    // each channel.
    for (const Case& c : cases) {
        const float direction[4] = {c.x, c.y, c.z, 0.0f};
        mpDevice->SetShaderConstants(eGfxShader_Pixel, 0, direction, 1);
        mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 2), eGfxResult_Ok);
        ExpectColour(RegionMean(Read(), 8, 4, 56, 28), c.r, c.g, c.b, "the face the direction points at");
    }

    // The program has to change along with the texture: the cube program declares a samplerCube
    // and this one a sampler2D. In OpenGL a texture unit has a separate binding for each of the
    // two kinds, so the device must use the 2D one here although the unit held a cube until now.
    ASSERT_NO_FATAL_FAILURE(Programs(kTextureProgram));
    // Only the kind changes, so the plain texture keeps the cube's 4 by 4 size and format and the
    // 16-byte rows fit it as well.
    desc.mKind = eGfxTexture_2D;
    std::shared_ptr<GfxTexture> plain = mpDevice->CreateTexture(desc, nullptr);
    ASSERT_TRUE(plain);
    const std::vector<uint32_t> teal(16, 0xFF008080u);
    ASSERT_EQ(plain->Write(0, nullptr, teal.data(), 16), eGfxResult_Ok);
    mpDevice->SetTexture(0, plain.get());
    mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 2), eGfxResult_Ok);
    ExpectColour(RegionMean(Read(), 8, 4, 56, 28), 0, 128, 128, "a plain texture on the unit the cube had");
}

TEST_F(GfxOpenGLDeviceTest, TargetsReadBackIntoSystemMemoryAndTexturesUpdateFromIt) {
    GfxTextureDesc desc;
    desc.mWidth = desc.mHeight = 16;
    desc.mUsage = eGfxUsage_RenderTarget;
    desc.mPool = eGfxPool_Default;
    std::shared_ptr<GfxTexture> target = mpDevice->CreateTexture(desc, nullptr);
    ASSERT_TRUE(target);
    GfxLockedRect locked;
    EXPECT_EQ(target->Lock(0, locked, nullptr, 0), eGfxResult_InvalidCall) << "targets are read back, not locked";
    // The target's surface and not the texture itself is set, as index 0 of the colour targets.
    // The clear that follows must land in this 16 by 16 image and no longer in the back buffer.
    ASSERT_EQ(mpDevice->SetRenderTarget(0, target->GetSurface(0)), eGfxResult_Ok);
    // The depth surface in use belongs to the 64 by 32 back buffer. Taking it off leaves the small
    // target as the only thing the next clear has to deal with.
    mpDevice->SetDepthStencilSurface(nullptr);
    mpDevice->Clear(eGfxClear_Target, 0xFF204060u, 1.0f, 0);

    // The description is reused with the usage and pool changed, so size and format stay the same
    // as the target's and the copy needs no conversion.
    desc.mUsage = 0;
    desc.mPool = eGfxPool_System;
    std::shared_ptr<GfxTexture> copy = mpDevice->CreateTexture(desc, nullptr);
    ASSERT_TRUE(copy);
    ASSERT_EQ(mpDevice->GetRenderTargetData(target->GetSurface(0).get(), copy->GetSurface(0).get()), eGfxResult_Ok);
    ASSERT_EQ(copy->Lock(0, locked, nullptr, eGfxLock_ReadOnly), eGfxResult_Ok);
    // The clear colour is 0xFF204060 with alpha in the top byte. In memory its low byte comes
    // first, so byte 0 is blue 0x60, byte 1 green 0x40 and byte 2 red 0x20.
    const uint8_t* bytes = static_cast<const uint8_t*>(locked.mpBits);
    EXPECT_EQ(bytes[0], 0x60) << "blue first";
    EXPECT_EQ(bytes[1], 0x40);
    EXPECT_EQ(bytes[2], 0x20);
    copy->Unlock(0);

    // The system copy goes into a managed texture, and back out of a target.
    desc.mPool = eGfxPool_Managed;
    std::shared_ptr<GfxTexture> managed = mpDevice->CreateTexture(desc, nullptr);
    ASSERT_TRUE(managed);
    EXPECT_EQ(mpDevice->UpdateTexture(copy.get(), managed.get()), eGfxResult_Ok);
    // The same two textures in the opposite order: an update has to come from system memory, and a
    // managed source is refused with an error and not quietly copied.
    EXPECT_EQ(mpDevice->UpdateTexture(managed.get(), copy.get()), eGfxResult_InvalidCall);
    EXPECT_EQ(managed->SetLod(9), 0u);
    EXPECT_EQ(managed->GetLod(), 0u) << "one level only";
}

TEST_F(GfxOpenGLDeviceTest, EachClearGoesToTheTargetSetAtItsTimeAsTargetsSwitchBackAndForth) {
    GfxTextureDesc desc;
    desc.mWidth = desc.mHeight = 16;
    desc.mUsage = eGfxUsage_RenderTarget;
    desc.mPool = eGfxPool_Default;
    std::shared_ptr<GfxTexture> targets[2] = {mpDevice->CreateTexture(desc, nullptr), mpDevice->CreateTexture(desc, nullptr)};
    ASSERT_TRUE(targets[0] && targets[1]);
    desc.mUsage = 0;
    desc.mPool = eGfxPool_System;
    std::shared_ptr<GfxTexture> copy = mpDevice->CreateTexture(desc, nullptr);
    ASSERT_TRUE(copy);
    // Both are held so that the steps can return to the back buffer and so that the device can be
    // put back as it was at the end.
    const std::shared_ptr<GfxSurface> backBuffer = mpDevice->GetBackBuffer();
    const std::shared_ptr<GfxSurface> depth = mpDevice->GetDepthStencilSurface();
    // The target of each clear (-1: the back buffer), its colour, and whether it is read back afterwards (a read
    // uses a framebuffer of its own, and drawing must still reach the target).
    struct Step {
        int target;
        uint32_t colour;
        bool read;
    };
    // The first read happens in the second step, after both targets have been cleared once. It
    // must find 0xFF102030 in target 0, cleared earlier and no longer bound, and 0xFF405060 in
    // target 1. The fifth and sixth steps clear target 0 twice in a row, so there the later colour
    // has to win.
    const Step steps[] = {{0, 0xFF102030u, false}, {1, 0xFF405060u, true}, {0, 0xFF708090u, true},
                          {-1, 0xFF000000u, false}, {0, 0xFFA0B0C0u, false}, {0, 0xFFC0D0E0u, true},
                          {1, 0xFF0A0B0Cu, false}};
    // Holds the last colour cleared into each target. The zeros are not compared with anything,
    // because both entries are set before the first step that reads.
    uint32_t expected[2] = {};
    for (const Step& step : steps) {
        const std::shared_ptr<GfxSurface> surface = step.target < 0 ? backBuffer : targets[step.target]->GetSurface(0);
        ASSERT_EQ(mpDevice->SetRenderTarget(0, surface), eGfxResult_Ok);
        // The depth surface goes with the back buffer only; the 16 by 16 targets are used without
        // one.
        mpDevice->SetDepthStencilSurface(step.target < 0 ? depth : nullptr);
        mpDevice->Clear(eGfxClear_Target, step.colour, 1.0f, 0);
        if (step.target >= 0) expected[step.target] = step.colour;
        // Both targets are read, not just the one cleared in this step, so a clear that reached
        // the wrong target is noticed on either side. The read flag sits in the loop condition,
        // and without it the loop body doesn't run at all.
        for (int i = 0; i < 2 && step.read; ++i) {
            ASSERT_EQ(mpDevice->GetRenderTargetData(targets[i]->GetSurface(0).get(), copy->GetSurface(0).get()), eGfxResult_Ok);
            GfxLockedRect locked;
            ASSERT_EQ(copy->Lock(0, locked, nullptr, eGfxLock_ReadOnly), eGfxResult_Ok);
            uint32_t pixel = 0;
            // Copying four bytes into an integer gives the colour in the same layout as the clear
            // constants on a little-endian machine, so the whole pixel, alpha included, can be
            // compared exactly.
            std::memcpy(&pixel, locked.mpBits, 4);
            copy->Unlock(0);
            EXPECT_EQ(pixel, expected[i]) << "target " << i << " after a clear of target " << step.target;
        }
    }
    // A target made after another was dropped is drawn into, not the one before it.
    targets[1].reset();
    desc.mUsage = eGfxUsage_RenderTarget;
    desc.mPool = eGfxPool_Default;
    std::shared_ptr<GfxTexture> fresh = mpDevice->CreateTexture(desc, nullptr);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(mpDevice->SetRenderTarget(0, fresh->GetSurface(0)), eGfxResult_Ok);
    mpDevice->Clear(eGfxClear_Target, 0xFF123456u, 1.0f, 0);
    ASSERT_EQ(mpDevice->GetRenderTargetData(fresh->GetSurface(0).get(), copy->GetSurface(0).get()), eGfxResult_Ok);
    GfxLockedRect locked;
    ASSERT_EQ(copy->Lock(0, locked, nullptr, eGfxLock_ReadOnly), eGfxResult_Ok);
    uint32_t pixel = 0;
    std::memcpy(&pixel, locked.mpBits, 4);
    copy->Unlock(0);
    EXPECT_EQ(pixel, 0xFF123456u);
    ASSERT_EQ(mpDevice->SetRenderTarget(0, backBuffer), eGfxResult_Ok);
    mpDevice->SetDepthStencilSurface(depth);
}

TEST_F(GfxOpenGLDeviceTest, TheContextMovesToTheThreadThatRenders) {
    // An OpenGL context can be current on only one thread at a time, so this thread has to give it
    // up before the other one can take it.
    mpDevice->ReleaseContext();
    EXPECT_FALSE(mpDevice->IsContextOwner());
    GfxImage image;
    // The thread works on this function's own image through a reference. That is sound because
    // nothing here touches the image until join has returned, which also makes the thread's writes
    // visible. The colour is checked afterwards on the test's thread.
    std::thread render([&] {
        mpDevice->AcquireContext();
        mpDevice->Clear(eGfxClear_Target, 0xFF00FF00u, 1.0f, 0);
        mpDevice->ReadBackBuffer(image);
        mpDevice->ReleaseContext();
    });
    render.join();
    ExpectColour(RegionMean(image, 0, 0, 64, 32), 0, 255, 0, "drawn on the other thread");
    mpDevice->AcquireContext();
    // Nothing has been drawn since the other thread's clear, so green here means that both threads
    // worked on the same back buffer and that it survived the context changing hands twice.
    ExpectColour(RegionMean(Read(), 0, 0, 64, 32), 0, 255, 0, "seen back on this one");
}

TEST_F(GfxOpenGLDeviceTest, ObjectsDroppedWithoutTheContextAreDeletedByTheNextThreadThatHoldsIt) {
    // The number of retired objects and the driver names are not part of the general device
    // interface, so this test goes to the OpenGL classes. The cast holds because SetUp made the
    // device through GfxOpenGLDevice::Create.
    auto& gl = static_cast<GfxOpenGLDevice&>(*mpDevice);
    GfxTextureDesc desc;
    desc.mWidth = desc.mHeight = 4;
    desc.mPool = eGfxPool_Managed;
    std::shared_ptr<GfxTexture> texture = mpDevice->CreateTexture(desc, nullptr);
    GfxBufferDesc bufferDesc;
    bufferDesc.mBytes = 64;
    std::shared_ptr<GfxBuffer> buffer = mpDevice->CreateBuffer(bufferDesc, nullptr);
    std::shared_ptr<GfxShader> shader = mpDevice->CreateShader(eGfxShader_Pixel, kColourProgram, nullptr);
    ASSERT_TRUE(texture && buffer && shader);
    // The names must be noted while the objects live, since they are what the driver is asked
    // about after the objects are gone.
    const GLuint textureName = static_cast<GLTexture&>(*texture).GetName();
    const GLuint bufferName = static_cast<GLBuffer&>(*buffer).GetName();
    const GLuint shaderName = static_cast<GLShader&>(*shader).GetName();

    // Another thread holds the context while this one lets the objects go.
    mpDevice->ReleaseContext();
    // Two signals fix the order between the threads: held says that the other thread has the
    // context, dropped says that this one has let its objects go. Without them the objects might
    // go while the context is free, and the count of 3 below would depend on timing.
    std::promise<void> held, dropped;
    std::thread holder([&] {
        mpDevice->AcquireContext();
        held.set_value();
        dropped.get_future().wait();
        mpDevice->ReleaseContext();
    });
    held.get_future().wait();
    texture.reset();
    buffer.reset();
    shader.reset();
    // The count is read before the holder is told to go on, so the holder can't have deleted
    // anything yet. The three are the texture, the buffer and the shader.
    EXPECT_EQ(gl.GetRetiredCount(), 3u) << "nothing is deleted without the context";
    dropped.set_value();
    holder.join();
    // The holder made no further call between the signal and ReleaseContext, so the release itself
    // is what works off the waiting deletions. Joining first makes sure it has finished.
    EXPECT_EQ(gl.GetRetiredCount(), 0u) << "the holder deleted them as it gave the context up";

    // The glIs... functions need a current context on the calling thread. They answer false for a
    // name that has been deleted, which proves the deletion in the driver and not just in the
    // device's own count.
    mpDevice->AcquireContext();
    EXPECT_FALSE(glIsTexture(textureName));
    EXPECT_FALSE(glIsBuffer(bufferName));
    EXPECT_FALSE(glIsShader(shaderName));
    // Dropped by the thread that holds the context: deleted at once.
    std::shared_ptr<GfxTexture> owned = mpDevice->CreateTexture(desc, nullptr);
    ASSERT_TRUE(owned);
    owned.reset();
    EXPECT_EQ(gl.GetRetiredCount(), 0u);
}

TEST_F(GfxOpenGLDeviceTest, AThreadWithoutTheContextMakesAndFillsObjectsWhileAnotherDraws) {
    ASSERT_NO_FATAL_FAILURE(Programs(kTextureProgram));
    ASSERT_NO_FATAL_FAILURE(Geometry(kQuad));
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);
    GfxTextureDesc desc;
    desc.mWidth = desc.mHeight = 4;
    desc.mPool = eGfxPool_Managed;
    // Fills a 4 by 4 texture with one colour, stepping rows by the pitch the lock returns. The
    // lambda returns nothing, which the ASSERTs need, and its callers use ASSERT_NO_FATAL_FAILURE
    // to stop the test when it fails.
    auto Fill = [&](GfxTexture& texture, uint32_t bgra) {
        GfxLockedRect locked;
        ASSERT_EQ(texture.Lock(0, locked, nullptr, 0), eGfxResult_Ok);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch + x * 4, &bgra, 4);
        ASSERT_EQ(texture.Unlock(0), eGfxResult_Ok);
    };
    std::shared_ptr<GfxTexture> drawn = mpDevice->CreateTexture(desc, nullptr);
    ASSERT_TRUE(drawn);
    ASSERT_NO_FATAL_FAILURE(Fill(*drawn, 0xFF0000FFu));
    mpDevice->ReleaseContext();

    // The drawing thread takes the context frame by frame and draws the blue texture on unit 0 once, as a
    // binding cache would; whatever this thread makes and fills meanwhile must not disturb its frames.
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0}, wrong{0};
    std::thread draw([&] {
        mpDevice->AcquireContext();
        // Set once and not repeated in the loop. Making and filling textures on the other thread
        // has to bind them in the same context, so if such a call left its own texture bound, the
        // frames after it would show that one.
        mpDevice->SetTexture(0, drawn.get());
        mpDevice->ReleaseContext();
        // Goes on until both conditions are met: the other thread is done and at least 20 frames
        // were drawn. If stop comes after 5 frames, 15 more follow, so a fast run still checks a
        // fair number.
        while (!stop.load() || frames.load() < 20) {
            mpDevice->AcquireContext();
            mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
            mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 2);
            GfxImage image;
            mpDevice->ReadBackBuffer(image);
            const Mean mean = RegionMean(image, 0, 0, 64, 32);
            // Blue must be near 255 and red near 0. The textures made meanwhile are green, so a
            // frame drawn with one of them has blue at 0 and is counted. The count is atomic and
            // checked after the join, which keeps the assertions on the test's thread.
            if (std::abs(mean.mChannels[2] - 255.0) > kTolerance || mean.mChannels[0] > kTolerance) wrong.fetch_add(1);
            frames.fetch_add(1);
            mpDevice->ReleaseContext();
        }
    });
    std::shared_ptr<GfxTexture> last;
    for (int i = 0; i < 30; ++i) {
        // Assigning to last lets the texture of the round before go, so this thread also drops
        // objects while it doesn't hold the context. The final count of retired objects covers
        // those as well.
        last = mpDevice->CreateTexture(desc, nullptr);
        ASSERT_TRUE(last);
        ASSERT_NO_FATAL_FAILURE(Fill(*last, 0xFF00FF00u));
        last->SetLod(0);
        // A buffer of the default pool is filled through a copy and read back the same way.
        GfxBufferDesc bufferDesc;
        bufferDesc.mBytes = 256;
        std::shared_ptr<GfxBuffer> buffer = mpDevice->CreateBuffer(bufferDesc, nullptr);
        ASSERT_TRUE(buffer);
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, eGfxLock_Discard), eGfxResult_Ok);
        // Each round writes its own number, so a stale read from an earlier buffer would show a
        // different value.
        std::memset(data, i, 256);
        ASSERT_EQ(buffer->Unlock(), eGfxResult_Ok);
        // Locks 4 bytes at offset 16, and the pointer refers to that offset: index 3 is byte 19 of
        // the buffer. This takes the path of a partial, read-only lock where the fill above locked
        // everything.
        ASSERT_EQ(buffer->Lock(16, 4, &data, eGfxLock_ReadOnly), eGfxResult_Ok);
        EXPECT_EQ(static_cast<const uint8_t*>(data)[3], uint8_t(i));
        ASSERT_EQ(buffer->Unlock(), eGfxResult_Ok);
        EXPECT_TRUE(mpDevice->CreateShader(eGfxShader_Pixel, kColourProgram, nullptr));
        // Creating, locking and compiling may need the context for a moment. If a call kept it,
        // the drawing thread couldn't start its next frame.
        EXPECT_FALSE(mpDevice->IsContextOwner()) << "each call gave the context back";
    }
    // Joining after the flag is set ends the drawing before the counters are read and before this
    // thread takes the context for good.
    stop = true;
    draw.join();
    EXPECT_EQ(wrong.load(), 0) << "of " << frames.load() << " frames";

    // The last texture filled on this thread draws green.
    mpDevice->AcquireContext();
    mpDevice->SetTexture(0, last.get());
    mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 2), eGfxResult_Ok);
    ExpectColour(RegionMean(Read(), 0, 0, 64, 32), 0, 255, 0, "the texture filled without the context");
    // Everything dropped during the loop has been deleted by now, although this thread let it go
    // without the context.
    EXPECT_EQ(static_cast<GfxOpenGLDevice&>(*mpDevice).GetRetiredCount(), 0u);
}

// Goes through the general factory with a window in the settings, where the other tests make the
// OpenGL device directly and without one. The colour of the last clear has to reach the window
// through Present.
TEST(GfxOpenGLWindowlessTest, AWindowWithoutAScreenIsToldTheFramesColour) {
    // The settings carry only a pointer to the window. It is declared before the device and
    // therefore destroyed after it, so the pointer stays valid for the device's whole life.
    HeadlessWindow window{Window::Settings()};
    window.Show();
    GfxStartSettings settings;
    settings.mpWindow = &window;
    std::string error;
    std::unique_ptr<GfxDevice> device = GfxDevice::Create(eGfxBackend_OpenGL, settings, &error);
    if (!device) GTEST_SKIP() << "no OpenGL without a screen here: " << error;
    GfxPresentParams params;
    params.mWidth = 40;
    params.mHeight = 20;
    ASSERT_EQ(device->CreateDevice(params, 0x56), eGfxResult_Ok);
    device->Clear(eGfxClear_Target, 0xFF336699u, 1.0f, 0);
    ASSERT_EQ(device->Present(), eGfxResult_Ok);
    EXPECT_EQ(window.GetPresentCount(), 1u);
    float r = 0, g = 0, b = 0;
    window.GetLastClearColor(r, g, b);
    // The window reports colours from 0 to 1: 0x33 is 51 of 255, or 0.2, and 0x99 is 153, or 0.6.
    // The margin of 0.02 is about 5 steps of an 8-bit channel. Red and blue differ clearly, so
    // exchanged channels would fail.
    EXPECT_NEAR(r, 0x33 / 255.0f, 0.02f);
    EXPECT_NEAR(b, 0x99 / 255.0f, 0.02f);
}

// One write straight from the caller's bytes changes just its range (a discarding one may lose the rest
// where no shadow keeps it); a range past the end or a locked buffer is refused.
TEST_F(GfxOpenGLDeviceTest, BufferWritesChangeOnlyTheirRange) {
    // Runs all four pairs of pool and flags, since a managed buffer and one of the default pool
    // take a discarding write differently, as the last branch shows.
    for (const GfxPool pool : {eGfxPool_Default, eGfxPool_Managed}) {
        for (const uint32_t flags : {0u, uint32_t(eGfxLock_Discard)}) {
            std::vector<uint8_t> before(64);
            // The old bytes are 0 to 63 and the new ones 200 to 211. No value occurs in both, so a
            // write at the wrong place or of the wrong length can't go unnoticed.
            for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i);
            GfxBufferDesc desc;
            desc.mBytes = 64;
            desc.mUsage = eGfxUsage_Dynamic;
            desc.mPool = pool;
            std::shared_ptr<GfxBuffer> buffer = mpDevice->CreateBuffer(desc, nullptr);
            ASSERT_TRUE(buffer);
            void* data = nullptr;
            ASSERT_EQ(buffer->Lock(0, 0, &data, 0), eGfxResult_Ok);
            std::memcpy(data, before.data(), before.size());
            ASSERT_EQ(buffer->Unlock(), eGfxResult_Ok);
            const uint8_t bytes[12] = {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211};
            ASSERT_EQ(buffer->Write(20, sizeof(bytes), bytes, flags), eGfxResult_Ok);
            // 60 + 12 = 72 runs past the 64 bytes. The range is refused as a whole, and the
            // comparison further down shows that its first 4 bytes weren't written either where
            // the whole buffer is compared.
            EXPECT_EQ(buffer->Write(60, sizeof(bytes), bytes, flags), eGfxResult_InvalidCall);
            ASSERT_EQ(buffer->Lock(0, 0, &data, eGfxLock_ReadOnly), eGfxResult_Ok);
            EXPECT_EQ(buffer->Write(0, 4, bytes, flags), eGfxResult_InvalidCall) << "locked";
            // Copied out while the lock is held, because the pointer is only good until Unlock.
            std::vector<uint8_t> after(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 64);
            ASSERT_EQ(buffer->Unlock(), eGfxResult_Ok);
            // Turns the old content into the expected one: the bytes 20 to 31 are replaced and the
            // rest must be as before.
            std::memcpy(before.data() + 20, bytes, sizeof(bytes));
            if (flags == 0 || pool == eGfxPool_Managed)
                EXPECT_EQ(after, before) << "pool " << pool << ", flags " << flags;
            else // a discarding write keeps its own range only
                EXPECT_TRUE(std::equal(after.begin() + 20, after.begin() + 32, bytes)) << "pool " << pool;
        }
    }
}

// A buffer that stays mapped: written through its mapping without a lock, each range flushed before the draw
// that reads it; the second quad, written after the first was drawn into the other half, draws what it holds.
// Locks and writes go through the same bytes; a flush past the end is refused.
TEST_F(GfxOpenGLDeviceTest, PersistentBuffersAreDrawnFromWhatTheirMappingHolds) {
    ASSERT_NO_FATAL_FAILURE(Programs(kColourProgram));
    GfxBufferDesc desc;
    // Room for two quads of 120 bytes each, 240 in all. The first half is drawn while the second
    // is still unwritten.
    desc.mBytes = uint32_t(2 * kQuad.size() * sizeof(float));
    desc.mUsage = eGfxUsage_Dynamic | eGfxUsage_WriteOnly | eGfxUsage_Persistent;
    desc.mPool = eGfxPool_Default;
    std::shared_ptr<GfxBuffer> buffer = mpDevice->CreateBuffer(desc, nullptr);
    ASSERT_TRUE(buffer);
    uint8_t* mapped = buffer->GetPersistentData();
    // A driver may offer no lasting mapping, in which case the pointer is null and there is
    // nothing to test. The check has to come before the first write through it.
    if (!mapped) GTEST_SKIP() << "the driver keeps no buffer mapped";
    const uint32_t half = desc.mBytes / 2;
    // The left half of the screen, then the right half, each a whole-height quad.
    auto quad = [&](float left, float right) {
        std::vector<float> v = kQuad;
        // Every fifth float is an x. Those below zero move to the left bound and the others to the
        // right one, so quad(0, 1) turns -1 into 0 and 1 into 1 and covers the right half from top
        // to bottom.
        for (size_t i = 0; i < v.size(); i += 5) v[i] = v[i] < 0 ? left : right;
        return v;
    };
    mpLayout = mpDevice->CreateVertexLayout({{0, 0, eGfxDecl_Float3, eGfxDeclUsage_Position, 0},
                                             {0, 12, eGfxDecl_Float2, eGfxDeclUsage_TexCoord, 0}});
    mpDevice->SetVertexLayout(mpLayout.get());
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);
    mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    mpDevice->SetShaderConstants(eGfxShader_Pixel, 0, green, 1);
    const std::vector<float> left = quad(-1.0f, 0.0f), right = quad(0.0f, 1.0f);
    std::memcpy(mapped, left.data(), half);
    // The flush tells the device which bytes changed and has to come after the copy and before the
    // draw that reads them.
    ASSERT_EQ(buffer->FlushPersistent(0, half), eGfxResult_Ok);
    mpDevice->SetStreamSource(0, buffer.get(), 0, 20);
    ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 2), eGfxResult_Ok);
    // Written right after a draw from the first half, without waiting. That is allowed because the
    // two ranges don't overlap: the driver may still be reading the first 120 bytes but not these.
    std::memcpy(mapped + half, right.data(), half);
    ASSERT_EQ(buffer->FlushPersistent(half, half), eGfxResult_Ok);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    mpDevice->SetShaderConstants(eGfxShader_Pixel, 0, blue, 1);
    // Moving the stream's offset to byte 120 makes vertex 0 of this draw the first vertex of the
    // second quad, so the draw call itself stays the same.
    mpDevice->SetStreamSource(0, buffer.get(), half, 20);
    ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleList, 0, 2), eGfxResult_Ok);
    const GfxImage image = Read();
    ExpectColour(RegionMean(image, 4, 4, 28, 28), 0, 255, 0, "the left half");
    ExpectColour(RegionMean(image, 36, 4, 60, 28), 0, 0, 255, "the right half");

    // 120 + 121 = 241 is one byte past the end of the 240, the smallest range that has to be
    // refused.
    EXPECT_EQ(buffer->FlushPersistent(half, half + 1), eGfxResult_InvalidCall);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(buffer->Write(8, 4, bytes, eGfxLock_Discard), eGfxResult_Ok);
    // On other buffers a discarding write may swap the storage for a new one. Here that would
    // leave the caller's pointer at memory the buffer no longer uses, so the bytes must appear at
    // the same address as before.
    EXPECT_EQ(std::memcmp(mapped + 8, bytes, 4), 0) << "a write lands in the mapping, whatever its flags";
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(4, 8, &data, 0), eGfxResult_Ok);
    // A lock hands out the mapping itself, moved by the lock's offset, and not a separate copy.
    EXPECT_EQ(data, mapped + 4);
    ASSERT_EQ(buffer->Unlock(), eGfxResult_Ok);
}

namespace {

// A level's bytes as the driver holds them, past any copy the texture keeps in memory.
std::vector<uint8_t> DriverBytes(GfxTexture& texture, uint32_t level) {
    // Needs an OpenGL texture and the context on the calling thread, as it asks the driver
    // directly.
    auto& gl = static_cast<GLTexture&>(texture);
    uint32_t width = 0, height = 0;
    // The size is that of the level and not of the whole texture: level 1 of a 16 by 8 texture has
    // 8 by 4 texels.
    gl.LevelSize(level, width, height);
    const GfxFormat format = texture.GetDesc().mFormat;
    std::vector<uint8_t> bytes(size_t(GfxImageBytes(format, width, height)));
    const GLFormat f = GLFormatOf(format);
    // The read binds the texture behind the device's back. The binding found here is put back at
    // the end, so that what the device believes to be bound stays true.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, gl.GetName());
    // OpenGL pads each row it returns to a multiple of 4 bytes by default. The vector is sized for
    // tightly packed rows, so with padding a row of odd length would shift the following ones and
    // run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Compressed levels are fetched as their stored blocks and not decoded, so they can be
    // compared byte by byte with what was written.
    if (f.mbCompressed)
        glGetCompressedTexImage(GL_TEXTURE_2D, GLint(level), bytes.data());
    else
        glGetTexImage(GL_TEXTURE_2D, GLint(level), f.mFormat, f.mType, bytes.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return bytes;
}

// Reads a level the way a caller would, through a lock. If the lock fails the result is empty,
// which can't equal the expected bytes and so shows up in the comparison.
std::vector<uint8_t> LockedBytes(GfxTexture& texture, uint32_t level) {
    std::vector<uint8_t> bytes;
    GfxLockedRect locked;
    if (texture.Lock(level, locked, nullptr, eGfxLock_ReadOnly) != eGfxResult_Ok) return bytes;
    const GfxSurfaceDesc desc = texture.GetSurface(level)->GetDesc();
    const auto* from = static_cast<const uint8_t*>(locked.mpBits);
    // Takes the level as one run of bytes, which relies on the locked rows being packed without
    // padding.
    bytes.assign(from, from + GfxImageBytes(desc.mFormat, desc.mWidth, desc.mHeight));
    texture.Unlock(level);
    return bytes;
}

} // namespace

TEST_F(GfxOpenGLDeviceTest, TextureWritesChangeOnlyTheirRangeAndGoStraightToTheDriver) {
    // The rows vary what decides the path of a write: block-compressed or not, managed or default
    // pool, a copy in memory already there or not, and caller's rows with or without extra bytes
    // at their end.
    const struct Case {
        GfxFormat format;
        GfxPool pool;
        bool lockedBefore; // the managed copy in memory exists before the writes
        uint32_t padding;  // bytes past each row of the caller's whole-level rows
    } cases[] = {
        {eGfxFormat_A8R8G8B8, eGfxPool_Managed, false, 4}, {eGfxFormat_A8R8G8B8, eGfxPool_Managed, true, 0},
        {eGfxFormat_A8R8G8B8, eGfxPool_Default, false, 0}, {eGfxFormat_L8, eGfxPool_Managed, false, 3},
        {eGfxFormat_DXT5, eGfxPool_Managed, false, 16},    {eGfxFormat_DXT5, eGfxPool_Managed, true, 0},
        {eGfxFormat_DXT1, eGfxPool_Managed, false, 5},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(GfxFormatName(c.format)) + " pool " + std::to_string(c.pool) +
                                 (c.lockedBefore ? " locked before" : "") + " padding " + std::to_string(c.padding);
        GfxTextureDesc desc;
        desc.mWidth = 16;
        desc.mHeight = 8;
        desc.mLevels = 2;
        desc.mFormat = c.format;
        desc.mPool = c.pool;
        desc.mUsage = c.pool == eGfxPool_Default ? uint32_t(eGfxUsage_Dynamic) : 0u;
        std::shared_ptr<GfxTexture> texture = mpDevice->CreateTexture(desc, nullptr);
        ASSERT_TRUE(texture) << what;
        const GfxFormatInfo info = GfxGetFormatInfo(c.format);
        // Rows are counted in blocks. For A8R8G8B8 this gives 64 bytes and 8 rows, for DXT5 four
        // blocks of 16 bytes and 2 rows, for DXT1 32 bytes and 2 rows.
        const uint32_t rowBytes = GfxRowPitch(c.format, 16), rows = 8 / info.mBlockHeight;
        if (c.lockedBefore) {
            GfxLockedRect locked;
            ASSERT_EQ(texture->Lock(0, locked, nullptr, 0), eGfxResult_Ok) << what;
            // Gives the copy in memory a content of its own. If a later write updated the driver
            // but not this copy, the locked read below would return 0x5A.
            std::memset(locked.mpBits, 0x5A, size_t(rowBytes) * rows);
            ASSERT_EQ(texture->Unlock(0), eGfxResult_Ok) << what;
        }
        // The whole level from padded rows, then a rectangle of blocks over it.
        std::vector<uint8_t> expected(size_t(rowBytes) * rows), padded(size_t(rowBytes + c.padding) * rows, 0xEE);
        for (uint32_t row = 0; row < rows; ++row)
            for (uint32_t x = 0; x < rowBytes; ++x)
                expected[size_t(row) * rowBytes + x] = padded[size_t(row) * (rowBytes + c.padding) + x] = uint8_t(row * 37 + x);
        ASSERT_EQ(texture->Write(0, nullptr, padded.data(), rowBytes + c.padding), eGfxResult_Ok) << what;
        // Right and bottom are excluded, so this is 8 by 4 texels starting at (4, 4). All its
        // edges lie on multiples of 4, so the same rectangle fits formats with 4 by 4 blocks.
        const GfxRect rect{4, 4, 12, 8};
        // For A8R8G8B8 that is 32 bytes in 4 rows, for DXT5 two blocks of 16 bytes in a single
        // row.
        const uint32_t rectRowBytes = 8 / info.mBlockWidth * info.mBlockBytes, rectRows = 4 / info.mBlockHeight;
        const std::vector<uint8_t> patch(size_t(rectRowBytes) * rectRows, 0xC3);
        ASSERT_EQ(texture->Write(0, &rect, patch.data(), rectRowBytes), eGfxResult_Ok) << what;
        // Applies the same patch to the expected bytes. The start is counted in blocks: for DXT5
        // it is one block row of 64 bytes plus one block of 16, byte 80; for A8R8G8B8 it is 4 rows
        // of 64 plus 4 texels of 4, byte 272.
        for (uint32_t row = 0; row < rectRows; ++row)
            std::memset(expected.data() + size_t(4 / info.mBlockHeight + row) * rowBytes + 4 / info.mBlockWidth * info.mBlockBytes,
                        0xC3, rectRowBytes);
        const std::vector<uint8_t> other(GfxImageBytes(c.format, 8, 4), 0x11);
        ASSERT_EQ(texture->Write(1, nullptr, other.data(), GfxRowPitch(c.format, 8)), eGfxResult_Ok) << what;
        // The driver is asked before anything is locked, so the bytes must have got there through
        // the writes alone and not as a side effect of a lock or unlock.
        EXPECT_EQ(DriverBytes(*texture, 0), expected) << what;
        EXPECT_EQ(LockedBytes(*texture, 0), expected) << what << ": a lock sees what was written";
        EXPECT_EQ(DriverBytes(*texture, 1), other) << what;

        // Refused: a level past the last, a rectangle outside the level or off the blocks, short rows, a locked level.
        EXPECT_EQ(texture->Write(2, nullptr, padded.data(), rowBytes), eGfxResult_InvalidCall) << what;
        // The first rectangle ends at x = 20 in a level 16 wide. The second lies inside the level
        // but starts at x = 2, in the middle of a block.
        const GfxRect outside{8, 0, 20, 4}, offBlocks{2, 0, 8, 4};
        EXPECT_EQ(texture->Write(0, &outside, patch.data(), rectRowBytes), eGfxResult_InvalidCall) << what;
        // Where a block is a single texel, x = 2 is a valid start and the write would succeed, so
        // the case is tried for compressed formats only.
        if (info.mBlockWidth > 1) {
            EXPECT_EQ(texture->Write(0, &offBlocks, patch.data(), rectRowBytes), eGfxResult_InvalidCall) << what;
        }
        // One byte less than a row needs, the smallest pitch error there is.
        EXPECT_EQ(texture->Write(0, nullptr, padded.data(), rowBytes - 1), eGfxResult_InvalidCall) << what;
        GfxLockedRect locked;
        ASSERT_EQ(texture->Lock(0, locked, nullptr, eGfxLock_ReadOnly), eGfxResult_Ok) << what;
        // A lock holds only its own level: level 0 refuses the write while level 1 still accepts
        // it.
        EXPECT_EQ(texture->Write(0, nullptr, padded.data(), rowBytes + c.padding), eGfxResult_InvalidCall) << what << ": locked";
        EXPECT_EQ(texture->Write(1, nullptr, other.data(), GfxRowPitch(c.format, 8)), eGfxResult_Ok) << what << ": another level";
        ASSERT_EQ(texture->Unlock(0), eGfxResult_Ok) << what;
        EXPECT_EQ(DriverBytes(*texture, 0), expected) << what << ": refused writes change nothing";
    }
}

// Indexed draws read their indices from the start index on, in the buffer's index size, and add the base
// vertex: the two quads of the left and right halves, from 16- and 32-bit buffers, one case a table row.
TEST_F(GfxOpenGLDeviceTest, IndexedDrawsReadTheirIndicesInTheirSizeFromTheStartIndex) {
    ASSERT_NO_FATAL_FAILURE(Programs(kColourProgram));
    // Vertices 0-3 the left half, 4-7 the right half: top left, top right, bottom left, bottom right.
    std::vector<float> vertices;
    // The x values are distances from the left edge of a half. With left at -1 they give -1 and 0,
    // with left at 0 they give 0 and 1, and the vertices 4 to 7 repeat the order of 0 to 3.
    const float corners[4][2] = {{0, 1}, {1, 1}, {0, -1}, {1, -1}};
    for (const float left : {-1.0f, 0.0f})
        for (const auto& corner : corners) vertices.insert(vertices.end(), {left + corner[0], corner[1], 0.5f, 0, 0});
    ASSERT_NO_FATAL_FAILURE(Geometry(vertices));
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    mpDevice->SetShaderConstants(eGfxShader_Pixel, 0, green, 1);
    // Six indices for each half. Starting at index 6 therefore draws the right half, and so does
    // starting at 0 with a base vertex of 4, since 0 to 3 become 4 to 7.
    const std::vector<uint32_t> quads = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    const struct Case {
        const char* what;
        bool wide;
        uint32_t add; // added to every index, taken back by the base vertex
        uint32_t start;
        int32_t base;
        bool right; // the right half drawn, else the left
    } cases[] = {
        {"16-bit from the start", false, 0, 0, 0, false},  {"16-bit from index 6", false, 0, 6, 0, true},
        {"16-bit, base vertex 4", false, 0, 0, 4, true},   {"32-bit from the start", true, 0, 0, 0, false},
        {"32-bit from index 6", true, 0, 6, 0, true},      {"32-bit, base vertex 4", true, 0, 0, 4, true},
        {"32-bit past 16 bits", true, 0x10000, 6, -0x10000, true},
    };
    // Each row draws exactly one half, and both halves are checked. An ignored start index or base
    // vertex thus fails twice: the wrong half is green and the right one is black.
    for (const Case& c : cases) {
        std::shared_ptr<GfxBuffer> indices;
        if (c.wide) {
            std::vector<uint32_t> wide;
            // In the last row index 4 is stored as 0x10004, and the base vertex of -0x10000 brings
            // it back to 4. If the indices were cut to 16 bits, the base would carry them below
            // zero and the right half would stay empty.
            for (uint32_t index : quads) wide.push_back(index + c.add);
            indices = Buffer(eGfxBuffer_Index32, wide.data(), wide.size() * 4);
        } else {
            const std::vector<uint16_t> narrow(quads.begin(), quads.end());
            indices = Buffer(eGfxBuffer_Index16, narrow.data(), narrow.size() * 2);
        }
        ASSERT_TRUE(indices) << c.what;
        mpDevice->SetIndices(indices.get());
        mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
        // Passes the base vertex, the lowest index 0, the 8 vertices of the buffer, the first
        // index to read and 2 triangles, which use 6 indices.
        ASSERT_EQ(mpDevice->DrawIndexedPrimitive(eGfxPrimitive_TriangleList, c.base, 0, 8, c.start, 2), eGfxResult_Ok)
            << c.what;
        const GfxImage image = Read();
        ExpectColour(RegionMean(image, 2, 2, 30, 30), 0, c.right ? 0 : 255, 0, c.what);
        ExpectColour(RegionMean(image, 34, 2, 62, 30), 0, c.right ? 255 : 0, 0, c.what);
    }
    // Two buffers alive at once, set in turn: each draw reads the one set for it.
    const std::vector<uint16_t> left(quads.begin(), quads.begin() + 6), right(quads.begin() + 6, quads.end());
    const std::shared_ptr<GfxBuffer> halves[2] = {Buffer(eGfxBuffer_Index16, left.data(), left.size() * 2),
                                                  Buffer(eGfxBuffer_Index16, right.data(), right.size() * 2)};
    ASSERT_TRUE(halves[0] && halves[1]);
    // The order covers a change, the same buffer twice in a row and a change back, so an index
    // buffer remembered from the draw before would show the wrong half.
    for (const int half : {0, 1, 1, 0, 1}) {
        mpDevice->SetIndices(halves[half].get());
        mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(mpDevice->DrawIndexedPrimitive(eGfxPrimitive_TriangleList, 0, 0, 8, 0, 2), eGfxResult_Ok);
        const GfxImage image = Read();
        ExpectColour(RegionMean(image, 2, 2, 30, 30), 0, half == 0 ? 255 : 0, 0, "alternating buffers, left");
        ExpectColour(RegionMean(image, 34, 2, 62, 30), 0, half == 1 ? 255 : 0, 0, "alternating buffers, right");
    }
    // The device is given plain pointers, so the index buffer is taken off before the local ones
    // go out of scope.
    mpDevice->SetIndices(nullptr);
}

// A stream's buffer is told apart when it is set: a device buffer is drawn from its object, a system buffer
// from what it holds at each draw, and the next source set on the same stream is told apart again; indices
// come only from a device buffer.
TEST_F(GfxOpenGLDeviceTest, EachSourceSetIsDrawnAsTheKindOfBufferItIs) {
    ASSERT_NO_FATAL_FAILURE(Programs(kColourProgram));
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    mpDevice->SetShaderConstants(eGfxShader_Pixel, 0, green, 1);
    // A quad over the left or the right half: top left, top right, bottom left, bottom right.
    auto half = [](bool right) {
        std::vector<float> vertices;
        const float left = right ? 0.0f : -1.0f;
        for (const auto& corner : {std::pair{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, -1.0f}, {1.0f, -1.0f}})
            vertices.insert(vertices.end(), {left + corner.first, corner.second, 0.5f, 0, 0});
        return vertices;
    };
    // The device buffer holds the left half for the whole test and isn't written again. Only the
    // system buffer changes its content.
    ASSERT_NO_FATAL_FAILURE(Geometry(half(false)));
    GfxBufferDesc desc;
    desc.mBytes = uint32_t(half(false).size() * sizeof(float));
    desc.mPool = eGfxPool_System;
    std::shared_ptr<GfxBuffer> system = mpDevice->CreateBuffer(desc, nullptr);
    ASSERT_TRUE(system);
    // Refills the same system buffer object. A draw has to pick up the new bytes although the
    // source set on the stream is the very same pointer.
    auto fill = [&](const std::vector<float>& vertices) {
        void* data = nullptr;
        ASSERT_EQ(system->Lock(0, 0, &data, 0), eGfxResult_Ok);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(float));
        ASSERT_EQ(system->Unlock(), eGfxResult_Ok);
    };
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    std::shared_ptr<GfxBuffer> indices = Buffer(eGfxBuffer_Index16, quad, sizeof(quad));
    ASSERT_TRUE(indices);
    desc.mKind = eGfxBuffer_Index16;
    desc.mBytes = sizeof(quad);
    std::shared_ptr<GfxBuffer> systemIndices = mpDevice->CreateBuffer(desc, nullptr);
    ASSERT_TRUE(systemIndices);
    mpDevice->SetIndices(systemIndices.get());
    // The vertex source is valid at this point, so the refusal can only come from the index
    // buffer.
    EXPECT_EQ(mpDevice->DrawIndexedPrimitive(eGfxPrimitive_TriangleList, 0, 0, 4, 0, 2), eGfxResult_InvalidCall)
        << "indices in system memory";
    mpDevice->SetIndices(indices.get());
    const struct {
        const char* what;
        bool system;
        bool fillRight; // what the system buffer holds before the draw
        bool right;     // the half drawn
    } cases[] = {
        {"the device buffer", false, false, false},
        {"the system buffer", true, true, true},
        {"the system buffer refilled", true, false, false},
        {"the device buffer again", false, true, false},
        {"the system buffer again", true, true, true},
    };
    for (const auto& c : cases) {
        // The system buffer is refilled even in the rows that draw from the device buffer. In the
        // fourth row it holds the right half while the left one is expected, so a draw still
        // reading the earlier source would be noticed.
        ASSERT_NO_FATAL_FAILURE(fill(half(c.fillRight)));
        mpDevice->SetStreamSource(0, c.system ? system.get() : mpBuffer.get(), 0, 20);
        mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(mpDevice->DrawIndexedPrimitive(eGfxPrimitive_TriangleList, 0, 0, 4, 0, 2), eGfxResult_Ok) << c.what;
        const GfxImage image = Read();
        ExpectColour(RegionMean(image, 2, 2, 30, 30), 0, c.right ? 0 : 255, 0, c.what);
        ExpectColour(RegionMean(image, 34, 2, 62, 30), 0, c.right ? 255 : 0, 0, c.what);
    }
    mpDevice->SetIndices(nullptr);
    mpDevice->SetStreamSource(0, nullptr, 0, 0);
}

// Instanced draws: stream 0 repeats its vertices for the count its frequency names, stream 1 steps once per
// instance with an offset and a colour. Three instances of a quarter-width quad fill the quarters 0, 2 and 3,
// whether each stream is a device buffer or system memory (each system stream is copied up on its own).
TEST_F(GfxOpenGLDeviceTest, InstancedStreamsStepOncePerInstance) {
    const char* const kInstanceVertexProgram = R"(#version 330 core
in vec3 aPosition;
in vec4 aTexCoord1;
in vec4 aColor0;
out vec4 vColor;
void main() {
    vColor = aColor0;
    vec4 position = vec4(aPosition + aTexCoord1.xyz, 1.0);
    gl_Position = vec4(position.x, -position.y, position.z * 2.0 - position.w, position.w);
}
)";
    const char* const kInstancePixelProgram = R"(#version 330 core
in vec4 vColor;
out vec4 oColor0;
void main() { oColor0 = vColor; }
)";
    std::string error;
    // The shared helper always uses kVertexProgram, which has neither a second stream's offset nor
    // a colour, so this test builds and sets its own pair.
    mpVertex = mpDevice->CreateShader(eGfxShader_Vertex, kInstanceVertexProgram, &error);
    ASSERT_TRUE(mpVertex) << error;
    mpPixel = mpDevice->CreateShader(eGfxShader_Pixel, kInstancePixelProgram, &error);
    ASSERT_TRUE(mpPixel) << error;
    mpDevice->SetShader(eGfxShader_Vertex, mpVertex.get());
    mpDevice->SetShader(eGfxShader_Pixel, mpPixel.get());

    // Four corners of a quad from x = -1 to -0.5, a quarter of the screen's width. A vertex is
    // just a position, 12 bytes, which is the stride set for stream 0.
    const float quad[] = {-1.0f, 1, 0.5f, -0.5f, 1, 0.5f, -1.0f, -1, 0.5f, -0.5f, -1, 0.5f};
    struct Instance {
        float mOffset[3];
        uint32_t mColor; // B, G, R, A bytes
    };
    // Offsets 0, 1 and 1.5 move the quad's left edge to -1, 0 and 0.5, or the pixel columns 0, 32
    // and 48. The offset 0.5 is left out, so the columns 16 to 31 stay black and would reveal an
    // instance put at the wrong place.
    const Instance instances[] = {{{0.0f, 0, 0}, 0xFFFF0000u}, {{1.0f, 0, 0}, 0xFF00FF00u}, {{1.5f, 0, 0}, 0xFF0000FFu}};
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    auto vertexBuffer = [&](bool system, const void* bytes, size_t size) {
        return system ? Buffer(eGfxBuffer_Vertex, bytes, size, eGfxPool_System) : Buffer(eGfxBuffer_Vertex, bytes, size);
    };
    std::shared_ptr<GfxBuffer> indexBuffer = Buffer(eGfxBuffer_Index16, indices, sizeof(indices));
    ASSERT_TRUE(indexBuffer);
    // Streams 1's two elements follow the Instance struct: the offset at byte 0 and the colour at
    // byte 12, after its three floats. The struct and these numbers must be changed together.
    mpLayout = mpDevice->CreateVertexLayout({{0, 0, eGfxDecl_Float3, eGfxDeclUsage_Position, 0},
                                             {1, 0, eGfxDecl_Float3, eGfxDeclUsage_TexCoord, 1},
                                             {1, 12, eGfxDecl_Color, eGfxDeclUsage_Color, 0}});
    mpDevice->SetVertexLayout(mpLayout.get());
    // The number of instances, 3, travels in stream 0's frequency and not in the draw call, which
    // names only the 2 triangles of one quad. Stream 1 moves on by one element for each instance.
    mpDevice->SetStreamFrequency(0, eGfxStream_IndexedData | 3u);
    mpDevice->SetStreamFrequency(1, eGfxStream_InstanceData | 1u);
    mpDevice->SetIndices(indexBuffer.get());
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);
    const struct {
        const char* what;
        bool systemVertices;
        bool systemInstances;
    } cases[] = {
        {"device buffers", false, false},
        {"both streams in system memory", true, true},
        {"vertices in system memory", true, false},
        {"instances in system memory", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<GfxBuffer> vertices = vertexBuffer(c.systemVertices, quad, sizeof(quad));
        std::shared_ptr<GfxBuffer> perInstance = vertexBuffer(c.systemInstances, instances, sizeof(instances));
        ASSERT_TRUE(vertices && perInstance);
        mpDevice->SetStreamSource(0, vertices.get(), 0, 12);
        mpDevice->SetStreamSource(1, perInstance.get(), 0, sizeof(Instance));
        mpDevice->Clear(eGfxClear_Target, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(mpDevice->DrawIndexedPrimitive(eGfxPrimitive_TriangleList, 0, 0, 4, 0, 2), eGfxResult_Ok);
        const GfxImage image = Read();
        ExpectColour(RegionMean(image, 2, 2, 14, 30), 255, 0, 0, "quarter 0, instance 0");
        ExpectColour(RegionMean(image, 18, 2, 30, 30), 0, 0, 0, "quarter 1, no instance");
        ExpectColour(RegionMean(image, 34, 2, 46, 30), 0, 255, 0, "quarter 2, instance 1");
        ExpectColour(RegionMean(image, 50, 2, 62, 30), 0, 0, 255, "quarter 3, instance 2");
        // The vertex buffers live for one round of the loop only, so they are taken off the device
        // before they are destroyed.
        mpDevice->SetStreamSource(0, nullptr, 0, 0);
        mpDevice->SetStreamSource(1, nullptr, 0, 0);
    }

    // A frequency of 1 is the ordinary case without instancing, so a draw added after this point
    // wouldn't be repeated by accident.
    mpDevice->SetStreamFrequency(0, 1);
    mpDevice->SetStreamFrequency(1, 1);
    mpDevice->SetIndices(nullptr);
}

// The vertex array keeps what earlier draws specified and is told only what changes: each draw must still read
// the layout and the sources set at its time, across layouts that drop and take back an attribute, an attribute
// moving to another stream and back, a source's offset moving, and a buffer made again in place of a deleted one.
TEST_F(GfxOpenGLDeviceTest, EachDrawReadsTheLayoutAndSourcesSetAtItsTime) {
    const char* const kColourVertexProgram = R"(#version 330 core
in vec3 aPosition;
in vec4 aColor0;
out vec4 vColor;
void main() {
    vColor = aColor0;
    gl_Position = vec4(aPosition.x, -aPosition.y, aPosition.z * 2.0 - 1.0, 1.0);
}
)";
    const char* const kColourPixelProgram = R"(#version 330 core
in vec4 vColor;
out vec4 oColor0;
void main() { oColor0 = vColor; }
)";
    std::string error;
    mpVertex = mpDevice->CreateShader(eGfxShader_Vertex, kColourVertexProgram, &error);
    ASSERT_TRUE(mpVertex) << error;
    mpPixel = mpDevice->CreateShader(eGfxShader_Pixel, kColourPixelProgram, &error);
    ASSERT_TRUE(mpPixel) << error;
    mpDevice->SetShader(eGfxShader_Vertex, mpVertex.get());
    mpDevice->SetShader(eGfxShader_Pixel, mpPixel.get());
    mpDevice->SetRenderState(eGfxRS_ZEnable, 0);
    mpDevice->SetRenderState(eGfxRS_CullMode, eGfxCull_None);

    struct Vertex {
        float mPosition[3];
        uint32_t mColor; // B, G, R, A bytes
    };
    constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
    // A strip over the left or the right half, in one colour.
    auto half = [](bool right, uint32_t color) {
        std::vector<Vertex> vertices;
        const float left = right ? 0.0f : -1.0f;
        for (const auto& corner : {std::pair{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, -1.0f}, {1.0f, -1.0f}})
            vertices.push_back({{left + corner.first, corner.second, 0.5f}, color});
        return vertices;
    };
    auto bufferOf = [&](const std::vector<Vertex>& vertices) {
        return Buffer(eGfxBuffer_Vertex, vertices.data(), vertices.size() * sizeof(Vertex));
    };
    std::shared_ptr<GfxBuffer> redLeft = bufferOf(half(false, kRed));
    // Both halves in one buffer: the vertices 0 to 3 on the left and 4 to 7 on the right. Only
    // four are drawn at a time, so the stream's offset decides which half appears.
    std::vector<Vertex> both = half(false, kGreen);
    for (const Vertex& v : half(true, kGreen)) both.push_back(v);
    std::shared_ptr<GfxBuffer> greenBoth = bufferOf(both);
    const uint32_t blues[4] = {kBlue, kBlue, kBlue, kBlue};
    std::shared_ptr<GfxBuffer> blueColours = Buffer(eGfxBuffer_Vertex, blues, sizeof(blues));
    ASSERT_TRUE(redLeft && greenBoth && blueColours);

    std::shared_ptr<GfxVertexLayout> withColour = mpDevice->CreateVertexLayout(
        {{0, 0, eGfxDecl_Float3, eGfxDeclUsage_Position, 0}, {0, 12, eGfxDecl_Color, eGfxDeclUsage_Color, 0}});
    std::shared_ptr<GfxVertexLayout> positionOnly =
        mpDevice->CreateVertexLayout({{0, 0, eGfxDecl_Float3, eGfxDeclUsage_Position, 0}});
    // Takes the position from stream 0 and the colour from stream 1. The vertices of stream 0
    // still contain their own colour, green, so blue on the screen proves that the other stream
    // was read.
    std::shared_ptr<GfxVertexLayout> colourApart = mpDevice->CreateVertexLayout(
        {{0, 0, eGfxDecl_Float3, eGfxDeclUsage_Position, 0}, {1, 0, eGfxDecl_Color, eGfxDeclUsage_Color, 0}});

    enum Source { eRedLeft, eGreenBoth, eRemade };
    struct Case {
        const char* what;
        GfxVertexLayout* layout;
        Source source;
        uint32_t offset; // of stream 0, in bytes
        // The colour expected on each half (the grey of the clear where nothing is drawn; black where no colour
        // is read: a disabled attribute reads (0, 0, 0, 1)).
        uint32_t left, right;
    };
    constexpr uint32_t kGrey = 0xFF404040u, kBlack = 0xFF000000u;
    // The order matters, because each row differs from the one before in what the vertex array has
    // to be told. The offset row moves the source by 4 vertices of 16 bytes, 64 bytes, which turns
    // the left green half into the right one.
    const Case cases[] = {
        {"position and colour", withColour.get(), eRedLeft, 0, kRed, kGrey},
        {"the colour dropped", positionOnly.get(), eRedLeft, 0, kBlack, kGrey},
        {"the colour taken back", withColour.get(), eRedLeft, 0, kRed, kGrey},
        {"the colour from another stream", colourApart.get(), eGreenBoth, 0, kBlue, kGrey},
        {"the colour back in the first stream", withColour.get(), eGreenBoth, 0, kGreen, kGrey},
        {"the source's offset moved", withColour.get(), eGreenBoth, 4 * sizeof(Vertex), kGrey, kGreen},
        {"the offset moved back", withColour.get(), eGreenBoth, 0, kGreen, kGrey},
        {"a buffer made again in place of a deleted one", withColour.get(), eRemade, 0, kGrey, kRed},
        {"the colour dropped again", positionOnly.get(), eRemade, 0, kGrey, kBlack},
    };
    std::shared_ptr<GfxBuffer> remade;
    for (const Case& c : cases) {
        // Prepares the case of a reused name: one more draw points the vertex array at the red
        // buffer, then the buffer is dropped and a new one made at once. OpenGL may give the new
        // buffer the old name, and a source compared by name would then look unchanged although
        // the buffer behind it is a different one.
        if (c.source == eRemade && !remade) {
            // The red buffer goes while the vertex array still points at it.
            mpDevice->SetStreamSource(0, redLeft.get(), 0, sizeof(Vertex));
            mpDevice->SetVertexLayout(withColour.get());
            ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleStrip, 0, 2), eGfxResult_Ok);
            mpDevice->SetStreamSource(0, nullptr, 0, 0);
            redLeft.reset();
            // The new buffer is red like the old one but covers the right half, so drawing from
            // the old storage would show on the left.
            remade = bufferOf(half(true, kRed));
            ASSERT_TRUE(remade);
        }
        GfxBuffer* source = c.source == eRedLeft ? redLeft.get() : c.source == eGreenBoth ? greenBoth.get() : remade.get();
        mpDevice->SetVertexLayout(c.layout);
        mpDevice->SetStreamSource(0, source, c.offset, sizeof(Vertex));
        // Stream 1 is set only for the layout that reads it, with a stride of 4 bytes for one
        // colour a vertex. For the other layouts it is emptied, so none of them can lean on a
        // source left from an earlier row.
        mpDevice->SetStreamSource(1, c.layout == colourApart.get() ? blueColours.get() : nullptr, 0, 4);
        mpDevice->Clear(eGfxClear_Target, kGrey, 1.0f, 0);
        ASSERT_EQ(mpDevice->DrawPrimitive(eGfxPrimitive_TriangleStrip, 0, 2), eGfxResult_Ok) << c.what;
        const GfxImage image = Read();
        // left is the first pixel column of a half, 0 or 32, and 2 pixels are left out at each
        // side. The shifts take red, green and blue out of the same packed colour the clear and
        // the vertices use.
        auto expect = [&](uint32_t left, uint32_t color, const char* side) {
            ExpectColour(RegionMean(image, left + 2, 2, left + 30, 30), (color >> 16) & 0xFF, (color >> 8) & 0xFF,
                         color & 0xFF, (std::string(c.what) + ", " + side).c_str());
        };
        expect(0, c.left, "left");
        expect(32, c.right, "right");
    }
    mpDevice->SetStreamSource(0, nullptr, 0, 0);
    mpDevice->SetStreamSource(1, nullptr, 0, 0);
}
