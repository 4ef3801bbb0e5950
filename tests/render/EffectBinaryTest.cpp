// Effect binaries: their entries written and read back, effects made per variance, programs checked against
// the device, the faults of stored indices, and the effects drawing through the render device.

#include "meta/MetaStreamTestSupport.h"
#include "render/RenderDeviceTestSupport.h"
#include "support/HandleTableSupport.h"

#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxHlslEffect.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/resource/Handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <string>

using namespace metatest;
using testsupport::Bytes;

namespace {

// As a stored location this type names a sampler index rather than a constant register: 0..15 for
// the pixel program, 16..19 for the vertex program.
constexpr int16_t kDiffuse = 14;

// Both texts are complete GLSL programs because the OpenGL test really compiles them. They declare
// no constants or samplers, so what the other tests see bound comes from the stored parameter
// locations alone.
const char* const kVertexText = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
const char* const kPixelText = "#version 330 core\nout vec4 oColor0;\nvoid main() { oColor0 = vec4(1.0); }\n";

// Builds a stored program: four little-endian bytes of version token, then the text without its
// terminating zero. "abc" gives 7 bytes, and ReadProgramText must hand back exactly those three
// characters.
Bytes Program(uint32_t token, const char* text) {
    Bytes bytes = testsupport::LE32(token);
    bytes.insert(bytes.end(), text, text + std::strlen(text));
    return bytes;
}

// A function of its own because ASSERT_TRUE returns from the function it stands in and so needs
// one returning void; MakeEntry returns a pointer. A failure here ends this call, not the caller.
void SetProgram(BinaryBuffer& buffer, const Bytes& bytes) { ASSERT_TRUE(buffer.SetData(int32_t(bytes.size()), bytes.data())); }

// A PC entry of one pass for a variance; the object constants at vertex registers 0..7.
RxEffectBinaryDataHlsl_D3D* MakeEntry(uint32_t variance, uint32_t vertexToken = kVertexProgramVersion) {
    // The entry is handed to a binary through AddEntry, directly or by Write, and the tests do not
    // delete it themselves.
    auto* entry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
    entry->mVariance = variance;
    RxEffectBinaryDataCg::Pass pass;
    SetProgram(pass.mVertexProgram, Program(vertexToken, kVertexText));
    SetProgram(pass.mFragmentProgram, Program(kPixelProgramVersion, kPixelText));
    pass.mVertexDecl.mStreamFlags = 0x1;
    // The members are parameter type, first register, an index left at 0, and the number of
    // registers.
    pass.mVertexParameters.Push({eEffectParameter_BufferObject, 0, 0, 8});
    // Two registers from pixel register 4 are floats 16..23 of the pixel constants. The draw test
    // reads the first and last of them back as pixel[4 * 4] and pixel[5 * 4 + 3].
    pass.mFragmentParameters.Push({eEffectParameter_BufferSimple, 4, 0, 2});
    pass.mNeededParameters.Set(eEffectParameter_BufferObject);
    pass.mNeededParameters.Set(eEffectParameter_BufferSimple);
    entry->mPasses.Push(pass);
    // With one pass, the entry's set is simply that pass's set. The round trip checks that this
    // outer copy is stored too.
    entry->mNeededParameters = pass.mNeededParameters;
    return entry;
}

// An entry whose stored type is some other described type: it writes that type's name and fields.
class ForeignEntry final : public RxEffectBinaryData {
public:
    explicit ForeignEntry(MetaClassDescription* type) : mpType(type) {}
    MetaClassDescription* GetTypeDescription() const override { return mpType; }
    // The writer walks this pointer with the fields of mpType, so the two must agree: mpType has
    // to be the description of RxVertexDeclaration, the type of mDecl. The stored bytes are then
    // well formed, and the type is all a reader can object to.
    void* GetObjectPointer() override { return &mDecl; }
    MetaClassDescription* mpType;
    RxVertexDeclaration mDecl{0x1234};
};

// Runs each test with the type descriptions, a fresh handle table, the effect manager and an
// initialised device. Tests either write and read a binary through Write and Read, or build one in
// memory and ask it for effects, then compare the device's recorded calls and the log lines.
class EffectBinaryTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        testsupport::InstallMetaCore();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        ASSERT_TRUE(InitEffectManager());
        // Effects get their programs when loaded: the device is there.
        ASSERT_TRUE(Initialize());
    }
    // Takes the layers down with the effects first and the device last: effects hold shaders of
    // the device, and the objects behind handles are deleted while their type descriptions still
    // exist.
    void TearDown() override {
        ShutdownEffects();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
        RenderDeviceTest::TearDown();
    }

    // Looked up on every call instead of being kept in a static: TearDown frees all descriptions,
    // so a pointer kept from one test would dangle in the next.
    static MetaClassDescription* Type() { return TypeDescriptionOf<RxEffectBinary>(); }

    // Writes a binary of type 3 ("SceneSimple") holding the entries, and frees it.
    static Bytes Write(std::initializer_list<RxEffectBinaryData*> entries, int32_t effectType = 3) {
        // The arguments are effect type, feature bits and quality level.
        auto* binary = EngineNew<RxEffectBinary>(effectType, 0u, 0);
        // A marker for the round trip: after writing and reading, the field must hold
        // GetEffectTableStamp() and not this value.
        binary->mStateCrc = 0xDEADBEEF;
        for (RxEffectBinaryData* entry : entries) binary->AddEntry(entry);
        const Bytes file = WriteObject(binary, Type());
        // From here on the entries passed in must be taken as gone, so callers keep no pointer or
        // reference to them for use after Write.
        EngineDelete(binary);
        return file;
    }

    RxEffectBinary* Read(const Bytes& file, int32_t expected = eMetaOp_Succeed) {
        // Made through the type description, as a loader that knows the type only by its
        // description would do it. The object is returned even when the result differs from the
        // expected one, and the caller gives it up with RxRenderResource::Release.
        auto* binary = static_cast<RxEffectBinary*>(Type()->New());
        EXPECT_EQ(ReadObject(file, binary, Type()), expected);
        return binary;
    }
};

// Renames the stored type of an entry: the last place the name hash is found (the version table before the
// data keeps its own).
void ReplaceLast(Bytes& bytes, uint64_t from, uint64_t to) {
    // Walks back from the last position where 8 bytes still fit, so the first match is the last
    // occurrence. The index is unsigned, hence the stop before 0, and the buffer must hold at
    // least 8 bytes or the start value would wrap. memcmp is used because the hash can lie at an
    // unaligned offset.
    for (size_t i = bytes.size() - 8; i > 0; --i)
        if (std::memcmp(&bytes[i], &from, 8) == 0) {
            // Hash replaces hash, 8 bytes for 8, so every size and offset stored elsewhere in the
            // file stays right.
            std::memcpy(&bytes[i], &to, 8);
            return;
        }
    // Without this a missing hash would leave the file unchanged, and the caller would test the
    // wrong case without noticing.
    ADD_FAILURE() << "no such hash";
}

} // namespace

// Only the platform records are made through their descriptions: the base and the Cg record make
// nothing and construct nothing, and delete through the object's own destructor.
TEST_F(EffectBinaryTest, OnlyThePlatformRecordIsMadeThroughItsDescription) {
    for (MetaClassDescription* type : {TypeDescriptionOf<RxEffectBinaryData>(), TypeDescriptionOf<RxEffectBinaryDataCg>()}) {
        SCOPED_TRACE(type->mTypeName);
        ASSERT_NE(type->mpLifetime, nullptr);
        EXPECT_EQ(type->mpLifetime->mNew(), nullptr);
        // Sized for the Cg record, which contains the base record and is therefore large enough
        // for both types in the loop.
        alignas(16) unsigned char place[sizeof(RxEffectBinaryDataCg)];
        // A fill pattern that shows any write: if a construct function stored even one field, some
        // byte would differ from 0xAB below.
        std::memset(place, 0xAB, sizeof(place));
        type->mpLifetime->mConstruct(place);
        // A real platform object serves as the copy source, so a copy constructor that did work
        // would have something to copy.
        RxEffectBinaryDataHlsl_D3D source;
        type->mpLifetime->mCopyConstruct(place, &source);
        EXPECT_TRUE(std::all_of(place, place + sizeof(place), [](unsigned char c) { return c == 0xAB; }));
        void* object = EngineNew<RxEffectBinaryDataHlsl_D3D>();
        ASSERT_NE(object, nullptr);
        // The void pointer is cast back to the exact type it came from before it is converted to
        // the base, because only that conversion yields a correct base pointer. Deleting through
        // it relies on the destructor being virtual.
        type->mpLifetime->mDelete(static_cast<RxEffectBinaryData*>(static_cast<RxEffectBinaryDataHlsl_D3D*>(object)));
    }
    // The counterpart to the loop above: the platform type's description does make an object, and
    // its own Delete takes it back.
    void* made = TypeDescriptionOf<RxEffectBinaryDataHlsl_D3D>()->New();
    EXPECT_NE(made, nullptr);
    TypeDescriptionOf<RxEffectBinaryDataHlsl_D3D>()->Delete(made);
}

TEST_F(EffectBinaryTest, EntriesRoundTripWithTheStampAndEveryPassField) {
    // Both ancestors have to be recorded in the descriptions; C++ inheritance alone would not make
    // these queries true.
    EXPECT_TRUE(TypeDescriptionOf<RxEffectBinaryDataHlsl_D3D>()->IsDerivedFrom(TypeDescriptionOf<RxEffectBinaryDataCg>()));
    EXPECT_TRUE(TypeDescriptionOf<RxEffectBinaryDataHlsl_D3D>()->IsDerivedFrom(TypeDescriptionOf<RxEffectBinaryData>()));
    RxEffectBinaryDataHlsl_D3D fresh;
    EXPECT_EQ(fresh.mPlatform, ePlatform_PC);
    // Checks the defaults of a new pass first, so that the values set on the entry below are known
    // to differ from what an unread field would hold.
    const RxEffectBinaryDataCg::Pass blank;
    EXPECT_TRUE(blank.mStateBlock == RxRenderStateBlock::sDefault);
    EXPECT_TRUE(blank.mStateMask == RxRenderStateBlock::sDefault);
    EXPECT_FALSE(blank.mNeededParameters.Any());

    // The fields changed next all differ from their defaults. A field left out when writing or
    // reading would come back as its default and be noticed.
    RxEffectBinaryDataHlsl_D3D* first = MakeEntry(0x80);
    first->mPasses[0].mRenderTargetCount = 3;
    first->mPasses[0].mFragmentOffsets.Push(77u);
    first->mPasses[0].mStateMask.mData[2] = 0x55;
    first->mSamplerState.Push({kDiffuse, RxSamplerStateBlock(), RxSamplerStateBlock()});
    // Two variances, 0x80 first and 0x0 second, so the checks below also see whether the order of
    // entries survives.
    const Bytes file = Write({first, MakeEntry(0x0)});
    RxEffectBinary* binary = Read(file);
    EXPECT_EQ(binary->mStateCrc, GetEffectTableStamp()) << "the stamp replaces what the object held";
    EXPECT_EQ(binary->mEffectType, 3);
    ASSERT_EQ(binary->GetEntryCount(), 2);
    EXPECT_EQ(binary->GetEffectCount(), 2) << "PC entries make their effects while loading";
    // The first entry read is the first one added, the 0x80 entry with the changed pass.
    auto* entry = static_cast<RxEffectBinaryDataHlsl_D3D*>(binary->GetFirstEntry());
    EXPECT_EQ(entry->GetTypeDescription(), TypeDescriptionOf<RxEffectBinaryDataHlsl_D3D>());
    ASSERT_EQ(entry->mPasses.GetSize(), 1);
    const RxEffectBinaryDataCg::Pass& pass = entry->mPasses[0];
    EXPECT_EQ(Bytes(pass.mVertexProgram.Data(), pass.mVertexProgram.Data() + pass.mVertexProgram.Size()),
              Program(kVertexProgramVersion, kVertexText));
    EXPECT_EQ(pass.mRenderTargetCount, 3);
    ASSERT_EQ(pass.mFragmentOffsets.GetSize(), 1);
    EXPECT_EQ(pass.mStateMask.mData[2], 0x55u);
    ASSERT_EQ(pass.mVertexParameters.GetSize(), 1);
    EXPECT_EQ(pass.mVertexParameters[0].mSize, 8);
    EXPECT_EQ(entry->mSamplerState.GetSize(), 1);
    EXPECT_TRUE(entry->mNeededParameters.Test(eEffectParameter_BufferSimple));
    // The size counts the stored bytes, tokens included: 4 + 59 for the vertex program and 4 + 73
    // for the pixel program, 140 in all.
    EXPECT_EQ(entry->GetDeviceMemorySize(), int32_t(pass.mVertexProgram.Size() + pass.mFragmentProgram.Size()));
    RxRenderResource::Release(binary);
}

TEST_F(EffectBinaryTest, EntriesOfUnknownOrForeignTypesAreSkippedAndTheRestLoads) {
    const struct {
        const char* what;
        bool unknown;
    } kCases[] = {{"a type no description has", true}, {"a described type that is no entry", false}};
    // Both cases write the same file. The unknown type is then produced by renaming this type's
    // hash in the bytes, since an entry cannot be written without a description.
    MetaClassDescription* foreign = TypeDescriptionOf<RxVertexDeclaration>();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that Logged cannot find a line left by the case before.
        mLines.clear();
        // The foreign entry stands in the middle on purpose: the reader has to get past exactly
        // its bytes, or the third entry would be read from a wrong position.
        Bytes file = Write({MakeEntry(0x0), EngineNew<ForeignEntry>(foreign), MakeEntry(0x80)});
        if (c.unknown) ReplaceLast(file, foreign->mHash, Symbol("NoSuchEffectEntry").GetCRC());
        RxEffectBinary* binary = Read(file);
        EXPECT_EQ(binary->GetEntryCount(), 2);
        EXPECT_EQ(binary->GetEffectCount(), 2);
        EXPECT_NE(binary->GetEffect(0x80), nullptr) << "the entry after the skipped one loaded";
        EXPECT_TRUE(Logged(c.unknown ? "Render|An effect binary entry of unknown type" : "is no effect entry"));
        RxRenderResource::Release(binary);
    }
}

TEST_F(EffectBinaryTest, NonPcEntriesAndUnknownEffectTypesMakeNoEffect) {
    RxEffectBinaryDataHlsl_D3D* other = MakeEntry(0x80);
    // A platform number other than ePlatform_PC. The entry is still loaded and counted, but it
    // takes no part in making effects, so every key finds nothing.
    other->mPlatform = 5;
    RxEffectBinary* binary = Read(Write({other}));
    EXPECT_EQ(binary->GetEntryCount(), 1);
    EXPECT_EQ(binary->GetEffectCount(), 0);
    for (uint32_t key : {0x0u, 0x80u, 0x1080u}) EXPECT_EQ(binary->GetEffect(key), nullptr) << key;
    RxRenderResource::Release(binary);

    mLines.clear();
    // 70 names no effect type. That is logged but does not fail the read: Read still expects
    // success, and the entry stays in the binary.
    binary = Read(Write({MakeEntry(0x0)}, 70));
    EXPECT_TRUE(Logged("Render|An effect binary names effect type 70"));
    EXPECT_EQ(binary->GetEntryCount(), 1);
    EXPECT_EQ(binary->GetEffect(0), nullptr);
    RxRenderResource::Release(binary);
}

TEST_F(EffectBinaryTest, KeysThatReduceAlikeShareOneEffectAndADeviceLossMakesItAgain) {
    // Built in memory rather than loaded, so its effect is first made by the GetEffect call below
    // and the shader counts start from there.
    auto* binary = EngineNew<RxEffectBinary>(3, 0u, 0);
    binary->AddEntry(MakeEntry(0x80));
    RxEffect* effect = binary->GetEffect(0x80);
    ASSERT_NE(effect, nullptr);
    EXPECT_GT(binary->GetSize(), 0u) << "the programs' bytes are accounted";
    // 0x4 and 0x1 are not variance bits of the type: the key reduces to 0x80.
    EXPECT_EQ(binary->GetEffect(0x85), effect);
    // Both keys asked for, 0x80 and 0x85, are remembered, though they lead to the same effect.
    // Asking again for either needs no second effect.
    EXPECT_EQ(binary->GetKeyCount(), 2);
    EXPECT_EQ(binary->GetEffectCount(), 1);
    EXPECT_EQ(binary->GetEffect(0x1000), nullptr) << "no entry for the clip-plane variance";
    EXPECT_EQ(static_cast<RxHlslEffect_D3D*>(effect)->GetPassCount(), 1);
    // One vertex and one pixel shader for the single pass. The count staying at 2 also shows that
    // 0x85 and the failed 0x1000 created nothing on the device.
    EXPECT_EQ(Gfx().CountCalls("CreateShader"), 2u);

    Handle<RxEffectBinary> handle(ResourceAddress(Symbol("made.rxfxb")));
    // The attach operation gets the handle's record as its argument, and the binary remembers it,
    // as the next check shows.
    EXPECT_EQ(MetaPerformOperation(binary, Type(), nullptr, MetaOperation_OnAttachToHandle, handle.GetHandleObjectInfo()),
              eMetaOp_Succeed);
    EXPECT_EQ(binary->GetHandleRecord(), handle.GetHandleObjectInfo());
    // A device loss drops the effects, the remembered keys and the accounted size, but keeps the
    // entries; that is why the next GetEffect can succeed without reading a file.
    binary->OnDeviceLost();
    EXPECT_EQ(binary->GetKeyCount(), 0);
    EXPECT_EQ(binary->GetEffectCount(), 0);
    EXPECT_EQ(binary->GetSize(), 0u);
    EXPECT_NE(binary->GetEffect(0x85), nullptr) << "made again from its entry";
    // Two shaders before the loss and two for the effect made again.
    EXPECT_EQ(Gfx().CountCalls("CreateShader"), 4u);
    RxRenderResource::Release(binary);
}

TEST_F(EffectBinaryTest, ProgramsAboveTheDeviceOrOfTheWrongStageFailTheEffect) {
    const struct {
        // Direct3D version tokens: the high half is 0xFFFE for a vertex program and 0xFFFF for a
        // pixel program, the low half holds major and minor version. 0xFFFE0400 is thus a vertex
        // program of 4.0, while the second case puts a pixel token where a vertex program belongs.
        uint32_t token;
        const char* log;
    } kCases[] = {{0xFFFE0400u, "is above the device's"}, {kPixelProgramVersion, "is not a vertex program's"}};
    for (const auto& c : kCases) {
        mLines.clear();
        auto* binary = EngineNew<RxEffectBinary>(3, 0u, 0);
        binary->AddEntry(MakeEntry(0x0, c.token));
        EXPECT_EQ(binary->GetEffect(0), nullptr) << std::hex << c.token;
        EXPECT_EQ(binary->GetEffectCount(), 0);
        // Both cases give the same general line naming program, pass and effect type. The reason
        // follows from the token and is checked separately.
        EXPECT_TRUE(Logged("Render|The vertex program of pass 0 of effect type 3 does not compile")) << c.log;
        EXPECT_TRUE(Logged(c.log));
        RxRenderResource::Release(binary);
    }
    std::string text;
    std::string error;
    // Two bytes are fewer than the four of a token, so reading has to fail before a token is taken
    // from them.
    const Bytes shortProgram = {0xFE, 0xFF};
    EXPECT_FALSE(ReadProgramText(shortProgram.data(), 2, true, 0xFFFE0300u, text, error));
    const Bytes stored = Program(kPixelProgramVersion, "abc");
    // The flag false asks for a pixel program, and the last token is the highest version accepted.
    // The text starts after the four token bytes.
    EXPECT_TRUE(ReadProgramText(stored.data(), int32_t(stored.size()), false, 0xFFFF0300u, text, error));
    EXPECT_EQ(text, "abc");
}

TEST_F(EffectBinaryTest, StoredIndicesOutsideTheirTablesAreSkippedAndTheRestApplies) {
    RxEffectBinaryDataHlsl_D3D* entry = MakeEntry(0x0);
    RxEffectBinaryDataCg::Pass& pass = entry->mPasses[0];
    // Parameter type 59, a vertex range past register 255, a pixel range past 223, a negative size, a pixel
    // sampler at a vertex index, and a sampler state of a buffer type: all skipped.
    pass.mVertexParameters.Push({59, 0, 0, 1});
    // Registers 250 to 276 would be needed, and the vertex table ends at 255.
    pass.mVertexParameters.Push({eEffectParameter_BufferCamera, 250, 0, 27});
    // 221 + 4 is 225, one more than the 224 pixel registers.
    pass.mFragmentParameters.Push({eEffectParameter_BufferScene, 221, 0, 4});
    pass.mFragmentParameters.Push({eEffectParameter_BufferLights, 0, 0, -1});
    // 17 is a sampler index of the vertex program, so it is refused in a pixel program's list even
    // though it is a valid index as such.
    pass.mFragmentParameters.Push({kDiffuse, 17, 0, 1});
    // This one is valid and has to survive among the refused ones;
    // made->mVertexRegisters[kDiffuse] is checked for it below.
    pass.mVertexParameters.Push({kDiffuse, 16, 0, 1});
    // Type 5 is a buffer type, which has no sampler, so this state is the sixth thing skipped.
    entry->mSamplerState.Push({5, RxSamplerStateBlock(), RxSamplerStateBlock()});
    // Type 58 is the last parameter type and not a buffer, so its sampler state is accepted;
    // compare 59 above, which is out of range.
    entry->mSamplerState.Push({58, RxSamplerStateBlock(), RxSamplerStateBlock()});
    // Write frees the entry, so entry and pass must not be used below this line.
    RxEffectBinary* binary = Read(Write({entry}));
    auto* effect = static_cast<RxHlslEffect_D3D*>(binary->GetEffect(0));
    ASSERT_NE(effect, nullptr) << "the effect still loads";
    const RxHlslEffect_D3D::Pass* made = effect->GetPass(0);
    ASSERT_NE(made, nullptr);
    // The valid location from MakeEntry is untouched by the refused ones pushed after it.
    EXPECT_EQ(made->mVertexRegisters[eEffectParameter_BufferObject].mCount, 8);
    EXPECT_EQ(made->mVertexRegisters[eEffectParameter_BufferCamera].mCount, 0);
    EXPECT_EQ(made->mPixelRegisters[eEffectParameter_BufferScene].mCount, 0);
    EXPECT_EQ(made->mPixelRegisters[eEffectParameter_BufferLights].mCount, 0);
    EXPECT_EQ(made->mPixelRegisters[kDiffuse].mCount, 0);
    EXPECT_EQ(made->mVertexRegisters[kDiffuse].mFirst, 16);
    // Sampler states are kept in a table without the buffer types, so a parameter type is turned
    // into an index by subtracting kEffectBufferTypeCount.
    EXPECT_EQ(effect->mSamplerMasks[58 - kEffectBufferTypeCount], RxSamplerStateBlock().mData);
    int skipped = 0;
    // Each comparison adds 0 or 1. The six are type 59, the camera range, the scene range, the
    // negative size, the pixel sampler at 17 and the sampler state of type 5.
    for (const std::string& line : mLines) skipped += line.find("it is skipped") != std::string::npos;
    EXPECT_EQ(skipped, 6);
    RxRenderResource::Release(binary);

    const struct {
        // The limits from both sides. A constant range may end exactly at the table's end: 248 + 8
        // = 256 fits for vertex, 249 + 8 = 257 does not; 216 + 8 = 224 fits for pixel, 217 + 8 =
        // 225 does not. Samplers end at 15 for pixel and 19 for vertex, and parameter types run
        // from 0 to 58.
        RxEffectBinaryDataCg::ParameterLocation location;
        bool vertex, valid;
    } kLocations[] = {
        {{0, 248, 0, 8}, true, true},   {{0, 249, 0, 8}, true, false}, {{0, 216, 0, 8}, false, true},
        {{0, 217, 0, 8}, false, false}, {{14, 15, 0, 1}, false, true}, {{14, 19, 0, 1}, true, true},
        {{14, 20, 0, 1}, true, false},  {{-1, 0, 0, 1}, true, false},  {{58, 0, 0, 1}, false, true},
    };
    for (const auto& c : kLocations)
        EXPECT_EQ(IsValidParameterLocation(c.location, c.vertex), c.valid)
            << c.location.mParameter << " at " << c.location.mLocation << "+" << c.location.mSize;
}

TEST_F(EffectBinaryTest, DrawsShareDeclarationsBindInputOnceAndTakeTheNewestGroupsValues) {
    // The draws below use the shared cube arrays, which exist only between this call and
    // DestroyStaticRenderResources.
    ASSERT_TRUE(CreateStaticRenderResources());
    const StaticGeometry& geometry = GetStaticGeometry();
    auto* binary = EngineNew<RxEffectBinary>(3, 0u, 0);
    binary->AddEntry(MakeEntry(0x0));
    auto* effect = static_cast<RxHlslEffect_D3D*>(binary->GetEffect(0));
    ASSERT_NE(effect, nullptr);

    // Two groups that both carry the simple constants: the newer one (first in the chain) is bound.
    RxEffectParameterTypeSet set;
    set.Set(eEffectParameter_BufferSimple);
    RxEffectParameterGroup newer;
    RxEffectParameterGroup older;
    ASSERT_TRUE(newer.Init(nullptr, set));
    ASSERT_TRUE(older.Init(nullptr, set));
    float newerValues[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float olderValues[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Eight floats fill the two registers that the pass stores for the simple constants.
    ASSERT_TRUE(newer.SetData(eEffectParameter_BufferSimple, newerValues, 8));
    ASSERT_TRUE(older.SetData(eEffectParameter_BufferSimple, olderValues, 8));
    // The older group comes second in the chain: newer is mpGroup itself, the link adds older, and
    // the null pointer ends the chain.
    ParameterChainLink link{&older, nullptr};

    RenderDrawRange range;
    range.mPrimitiveType = 4;
    // Twelve triangles, two for each of the cube's six faces.
    range.mPrimitiveCount = 12;
    range.mInstanceCount = 1;
    RenderInst first;
    first.mpVertexArray = geometry.mpCubeFacesArray;
    first.mpRanges = &range;
    first.mParameters.mpGroup = &newer;
    first.mParameters.mpLink = &link;
    // The second item has the same array, range and parameters, so nothing but the draw call
    // itself should need repeating.
    RenderInst second = first;

    Gfx().ClearCalls();
    RenderExecutionState state;
    // Has to come before the first draw: it marks everything as not bound, so that the counts
    // below begin with one real bind.
    state.ResetBindingCache();
    effect->BeginPass(0, state);
    effect->Draw(first, state);
    effect->Draw(second, state);
    EXPECT_EQ(Gfx().CountCalls("SetVertexLayout"), 1u) << "one vertex-input bind for two draws of one array";
    EXPECT_EQ(Gfx().CountCalls("DrawIndexedPrimitive"), 2u);
    const float* pixel = Gfx().GetShaderConstants(eGfxShader_Pixel);
    // A register is four floats, so register 4 begins at float 16. The older group would have left
    // 9 here.
    EXPECT_EQ(pixel[4 * 4], 1.0f) << "the simple block at pixel register 4 came from the newer group";
    EXPECT_EQ(pixel[5 * 4 + 3], 8.0f);
    // Taken after the two cube draws and compared after the edges are drawn with the same
    // parameters.
    const size_t constantCalls = Gfx().CountCalls("SetShaderConstants");

    // The cube's edges read the same vertex buffer with the same layout: the declaration is shared.
    RenderInst edges = first;
    edges.mpVertexArray = geometry.mpCubeEdgesArray;
    effect->Draw(edges, state);
    // Counted since ClearCalls above, so one layout served three draws of two different arrays.
    EXPECT_EQ(Gfx().CountCalls("CreateVertexLayout"), 1u);
    EXPECT_EQ(VertexDeclarationCacheSize(), 1);
    EXPECT_EQ(Gfx().CountCalls("SetShaderConstants"), constantCalls) << "unchanged constants are not sent again";

    // Instanced arrays set stream 0's instance count before each indexed draw.
    auto* instancedArray = EngineNew<RxVertexArray>(*geometry.mpCubeFacesArray);
    // A copy of the cube array, so that adding an instance buffer does not change the shared one.
    // It is made with EngineNew because it is given up through RxRenderResource::Release.
    RxVertexArray& instanced = *instancedArray;
    instanced.SetInstanceBuffer(geometry.mpCornerQuad);
    // The items hold a pointer to range, not a copy, so changing it here reaches the item made
    // from first as well.
    range.mInstanceCount = 5;
    RenderInst many = first;
    many.mpVertexArray = &instanced;
    Gfx().ClearCalls();
    effect->Draw(many, state);
    const std::vector<GfxCall> calls = Gfx().GetCalls();
    // calls.size() stands for "not found", which the first assertion after the loop rules out. The
    // loop keeps the last match.
    size_t draw = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (std::string(calls[i].mName) == "DrawIndexedPrimitive") draw = i;
    ASSERT_LT(draw, calls.size());
    // Needed for calls[draw - 1]: with the draw at index 0 the unsigned subtraction would wrap.
    ASSERT_GT(draw, 0u);
    EXPECT_STREQ(calls[draw - 1].mName, "SetStreamFrequency");
    EXPECT_EQ(calls[draw - 1].Arg(0), 0u);
    // Flag and count share one value: eGfxStream_IndexedData with the 5 instances of the range in
    // the low bits.
    EXPECT_EQ(calls[draw - 1].Arg(1), uint64_t(eGfxStream_IndexedData | 5u));
    effect->ClearCurrentPass(state);
    effect->EndEffect(state);
    // The pass and the effect are ended before this, while the objects they refer to still exist.
    // The copied array goes before the static arrays, and only when all are gone can the
    // declaration cache be empty.
    RxRenderResource::Release(binary);
    RxRenderResource::Release(instancedArray);
    DestroyStaticRenderResources();
    EXPECT_EQ(VertexDeclarationCacheSize(), 0) << "the last binding took its declaration along";
}

// Every frame starts a new execution state: what the last frame bound (textures the device may since have
// unbound, constants) is bound again, not taken as still there.
TEST_F(EffectBinaryTest, EachFramesFirstDrawBindsItsParametersAgain) {
    ASSERT_TRUE(CreateStaticRenderResources());
    auto* binary = EngineNew<RxEffectBinary>(3, 0u, 0);
    binary->AddEntry(MakeEntry(0x0));
    auto* effect = static_cast<RxHlslEffect_D3D*>(binary->GetEffect(0));
    ASSERT_NE(effect, nullptr);
    RxEffectParameterTypeSet set;
    set.Set(eEffectParameter_BufferSimple);
    RxEffectParameterGroup group;
    ASSERT_TRUE(group.Init(nullptr, set));
    float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(group.SetData(eEffectParameter_BufferSimple, values, 8));
    RenderDrawRange range;
    range.mPrimitiveType = 4;
    range.mPrimitiveCount = 12;
    range.mInstanceCount = 1;
    RenderInst inst;
    inst.mpVertexArray = GetStaticGeometry().mpCubeFacesArray;
    inst.mpRanges = &range;
    inst.mParameters.mpGroup = &group;
    size_t counts[3] = {};
    // The same effect, item and group in each round; only the execution state is new, so an equal
    // count can come only from binding everything again.
    for (size_t& count : counts) {
        RenderExecutionState frame;
        frame.ResetBindingCache();
        Gfx().ClearCalls();
        effect->BeginPass(0, frame);
        effect->Draw(inst, frame);
        effect->Draw(inst, frame);
        effect->ClearCurrentPass(frame);
        effect->EndEffect(frame);
        count = Gfx().CountCalls("SetShaderConstants");
    }
    // Without this check the comparisons below would also hold if no frame sent any constants.
    EXPECT_GT(counts[0], 0u);
    EXPECT_EQ(counts[1], counts[0]) << "the second frame binds as the first did, once for its two draws";
    EXPECT_EQ(counts[2], counts[0]);
    RxRenderResource::Release(binary);
    DestroyStaticRenderResources();
}

// The bound vertex input is kept between draws of the same array only while the array binds the same
// buffers: an array rebound to other buffers, or a new array made where a freed one stood, binds again.
TEST_F(EffectBinaryTest, ADrawRebindsAnArrayWhoseBuffersChangedOrThatTookAFreedArraysPlace) {
    ASSERT_TRUE(CreateStaticRenderResources());
    const StaticGeometry& geometry = GetStaticGeometry();
    auto* binary = EngineNew<RxEffectBinary>(3, 0u, 0);
    binary->AddEntry(MakeEntry(0x0));
    auto* effect = static_cast<RxHlslEffect_D3D*>(binary->GetEffect(0));
    ASSERT_NE(effect, nullptr);
    RenderDrawRange range;
    range.mPrimitiveType = 4;
    range.mPrimitiveCount = 12;
    range.mInstanceCount = 1;
    // Arrays made in one place, so that the second takes the first's address.
    alignas(RxVertexArray) unsigned char place[sizeof(RxVertexArray)];
    // A copy of the cube's array that refers to the same buffers, built in the local storage so
    // that its address is under the test's control.
    auto* array = ::new (place) RxVertexArray(*geometry.mpCubeFacesArray);
    RenderInst inst;
    inst.mpRanges = &range;
    inst.mpVertexArray = array;

    RenderExecutionState state;
    state.ResetBindingCache();
    effect->BeginPass(0, state);
    Gfx().ClearCalls();
    effect->Draw(inst, state);
    effect->Draw(inst, state);
    EXPECT_EQ(Gfx().CountCalls("SetVertexLayout"), 1u) << "the same array twice binds once";

    // The array's address stays the same and only its vertex buffer changes, so comparing pointers
    // to arrays would miss this.
    array->SetVertexBuffer(geometry.mpCornerQuad);
    effect->Draw(inst, state);
    EXPECT_EQ(Gfx().CountCalls("SetVertexLayout"), 2u) << "the array binds other buffers now";

    // The storage is not from the engine's heap, so the destructor is called by hand. The next
    // line then builds a different array at the same address while the state still remembers the
    // old one.
    array->~RxVertexArray();
    array = ::new (place) RxVertexArray(*geometry.mpCubeEdgesArray);
    ASSERT_EQ(static_cast<void*>(array), static_cast<void*>(place));
    effect->Draw(inst, state);
    EXPECT_EQ(Gfx().CountCalls("SetVertexLayout"), 3u) << "another array at the same address";
    const std::vector<GfxCall> calls = Gfx().GetCalls();
    // Searching from the end finds the index buffer set by the third draw, not one left by the
    // earlier draws.
    const auto lastIndices = std::find_if(calls.rbegin(), calls.rend(), [](const GfxCall& c) {
        return std::string(c.mName) == "SetIndices";
    });
    ASSERT_NE(lastIndices, calls.rend());
    const auto& edges = geometry.mpCubeEdgesArray->GetIndexBuffer()->GetDeviceBuffer();
    ASSERT_TRUE(edges);
    EXPECT_EQ(lastIndices->Arg(0), uint64_t(edges->GetId())) << "the new array's indices are the ones bound";
    effect->ClearCurrentPass(state);
    effect->EndEffect(state);
    // Ended by hand for the same reason as above, and only after EndEffect, when the state has
    // stopped using the array.
    array->~RxVertexArray();
    RxRenderResource::Release(binary);
    DestroyStaticRenderResources();
}

namespace {

// A frame graph with one view whose pass 4 takes the debug draws, and effect binaries for the simple types
// attached to their handles as if loaded.
class DebugDrawTest : public EffectBinaryTest {
protected:
    void SetUp() override {
        EffectBinaryTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked
        // for here before building on its results.
        if (HasFatalFailure()) return;
        InitEffectParameterTables();
        // Matches the level 0 that Provide uses for its binaries.
        SetEffectQualityLevel(0);
        ASSERT_TRUE(CreateStaticRenderResources());
        ASSERT_TRUE(mGraph.Setup());
        RenderTargetTable* targets = mGraph.NewTargetTable();
        RenderScene* scene = mGraph.NewScene();
        ASSERT_TRUE(targets && scene);
        mpView = mGraph.AddView(scene, RenderViewDesc());
        ASSERT_NE(mpView, nullptr);
        RenderPassDesc desc;
        // The index has to be the pass that receives the debug draws, or mpPass->mDrawList would
        // stay empty in every test.
        desc.mPassIndex = 4;
        mpPass = mpView->AddPass(desc, *targets);
        ASSERT_NE(mpPass, nullptr);
    }
    void TearDown() override {
        // The draw items point at effects belonging to the binaries, so what the graph made in the
        // heap is dropped before the binaries are released.
        mHeap.Reset();
        for (Handle<RxEffectBinary>& handle : mHandles)
            if (RxEffectBinary* binary = static_cast<RxEffectBinary*>(handle.GetHandleObjectInfo()->GetObject())) {
                // The record is emptied before the release. Otherwise it would still point at the
                // released binary when the base TearDown deletes the objects of the handle table.
                handle.GetHandleObjectInfo()->SetObject(nullptr);
                RxRenderResource::Release(binary);
            }
        // The handles refer to records in the handle table, so they have to go before the base
        // TearDown destroys it.
        mHandles.clear();
        DestroyStaticRenderResources();
        EffectBinaryTest::TearDown();
    }

    // The binary of (type, features) at level 0 with an entry for the alpha-blend variance.
    void Provide(int32_t type, uint32_t features) {
        Handle<RxEffectBinary>& handle = mHandles.emplace_back();
        // Points the handle at the record belonging to this type, these features and this level.
        // The debug draws then find the object set below without a file being loaded.
        ResolveEffectBinaryHandle(handle, type, features, 0);
        ASSERT_FALSE(handle.IsEmpty());
        auto* binary = EngineNew<RxEffectBinary>(type, features, 0);
        binary->AddEntry(MakeEntry(0x80));
        handle.GetHandleObjectInfo()->SetObject(binary);
    }

    static std::vector<std::array<uint32_t, 3>> Ranges(const RenderInst* inst) {
        std::vector<std::array<uint32_t, 3>> ranges;
        // Each range is inserted at the front, so the result is the reverse of the chain. For the
        // box lines the chain runs 12, 8, 4, 0 and the result reads 0, 4, 8, 12.
        for (const RenderDrawRange* r = inst->mpRanges; r; r = r->mpNext)
            ranges.insert(ranges.begin(), {r->mPrimitiveType, r->mStart, r->mPrimitiveCount});
        return ranges;
    }

    // Declared before mGraph because the graph is constructed with a reference to it; members are
    // built in this order and destroyed in the opposite one.
    LinearHeap mHeap{0x80000};
    RenderFrameGraph mGraph{mHeap, nullptr};
    RenderView* mpView = nullptr;
    RenderPass* mpPass = nullptr;
    std::vector<Handle<RxEffectBinary>> mHandles;
};

} // namespace

TEST_F(DebugDrawTest, ShapesAddTheirItemsAndRangesOrNothingWithoutAnEffect) {
    DebugDrawParams params;
    EXPECT_EQ(DebugDraw::DrawBox(*mpView, params, 0, Vector3(-1, -1, -1), Vector3(1, 1, 1)), nullptr)
        << "a missing binary adds nothing";
    EXPECT_EQ(mpPass->mDrawList.GetCount(), 0);
    Provide(eEffectType_SceneSimple, 0);
    // With both feature sets in place every shape in the table below finds an effect.
    Provide(eEffectType_SceneSimple, eEffectFeature_VCOL);
    using Ranges3 = std::vector<std::array<uint32_t, 3>>;
    const StaticGeometry& g = GetStaticGeometry();
    // The draws happen while this table is being filled, in the order of its rows, so the loop
    // afterwards only looks at finished items.
    const struct {
        const char* what;
        RenderInst* inst;
        const RxVertexArray* array;
        Ranges3 ranges;
    } kCases[] = {
        {"solid box", DebugDraw::DrawBox(*mpView, params, 0, Vector3(0, 0, 0), Vector3(2, 4, 6)), g.mpCubeFacesArray,
         {{4, 0, 12}}},
        {"box lines", DebugDraw::DrawBox(*mpView, params, 1, Vector3(0, 0, 0), Vector3(1, 1, 1)), g.mpCubeEdgesArray,
         {{3, 0, 3}, {3, 4, 3}, {3, 8, 3}, {3, 12, 3}}},
        {"box mode 2", DebugDraw::DrawBox(*mpView, params, 2, Vector3(0, 0, 0), Vector3(1, 1, 1)), nullptr, {}},
        {"sphere lines", DebugDraw::DrawSphere(*mpView, params, 1, 2.0f), g.mpSphereArray, {{2, 0, 400}}},
        {"sphere mode 0", DebugDraw::DrawSphere(*mpView, params, 0, 2.0f), nullptr, {}},
        {"arrow", DebugDraw::DrawArrow(*mpView, params, 1.0f), g.mpArrowArray, {{3, 0, 1}, {4, 2, 4}}},
        {"axes", DebugDraw::DrawAxis(*mpView, params, 1.0f), g.mpAxesArray, {{2, 0, 3}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.inst, nullptr);
        EXPECT_EQ(c.inst->mpVertexArray, c.array);
        // The box lines add up to 4 ranges of 3 primitives, the 12 edges of a box.
        EXPECT_EQ(Ranges(c.inst), c.ranges);
        EXPECT_NE(c.inst->mpEffect, nullptr);
        EXPECT_EQ(c.inst->mSortKey, ~0ull);
    }
    // One item for every row: box mode 2 and sphere mode 0 also add theirs, although without an
    // array or ranges. They differ in this from a missing effect, which adds nothing.
    EXPECT_EQ(mpPass->mDrawList.GetCount(), 7);
    // The box's world matrix: half the extent as scale, the centre as translation.
    const float* object = static_cast<const float*>(kCases[0].inst->mParameters.mpGroup->FindDirect(eEffectParameter_BufferObject));
    ASSERT_NE(object, nullptr);
    // Rows of the stored matrix are its columns: scale on the diagonal, translation in the fourth column.
    EXPECT_EQ(object[0], 1.0f);
    // The corners (0, 0, 0) and (2, 4, 6) give half extents of 1, 2, 3 and, by coincidence of the
    // numbers, the same centre. The scale stands at 0, 5, 10 and the translation at 3, 7, 11.
    EXPECT_EQ(object[5], 2.0f);
    EXPECT_EQ(object[10], 3.0f);
    EXPECT_EQ(object[3], 1.0f);
    EXPECT_EQ(object[7], 2.0f);
    EXPECT_EQ(object[11], 3.0f);
    // No lines means no item, even though an effect is available.
    EXPECT_EQ(DebugDraw::DrawLines(*mpView, params, nullptr, 0), nullptr);
    // A clip plane asks for the clip variance, which the binary lacks.
    params.mClipPlane[3] = 1.0f;
    // 0x1000 for the clip plane and 0x80 for the default blending. Provide gave the binaries an
    // entry for 0x80 alone, so no effect fits and the box is not drawn.
    EXPECT_EQ(params.GetVariance(), 0x1080u);
    EXPECT_EQ(DebugDraw::DrawBox(*mpView, params, 0, Vector3(), Vector3(1, 1, 1)), nullptr);
    params.mClipPlane[3] = 0.0f;
    // Blend mode 0 takes away 0x80, and the zeroed plane has already taken away 0x1000.
    params.SetBlendMode(0);
    EXPECT_EQ(params.GetVariance(), 0u);
}

TEST_F(DebugDrawTest, CursorsDrawClampedIntoTheWindowAndOnlyWhenShown) {
    // It has no device object; the test only follows the pointer into the parameter group.
    RxTexture texture;
    DebugCursor cursors[4];
    // The members are shown, x, y and texture.
    cursors[0] = {true, 100.0f, 50.0f, &texture};
    cursors[1] = {true, -30.0f, 900.0f, &texture};
    cursors[2] = {false, 10.0f, 10.0f, &texture};
    cursors[3] = {true, 10.0f, 10.0f, nullptr};
    EXPECT_EQ(DebugDraw::DrawCursors(*mpView, cursors, 4, 640, 480), 0) << "no binary, no cursor";
    Provide(eEffectType_SceneSimple_Texture, 0);
    // Cursor 2 is not shown and cursor 3 has no texture, which leaves two.
    EXPECT_EQ(DebugDraw::DrawCursors(*mpView, cursors, 4, 640, 480), 2);
    ASSERT_EQ(mpPass->mDrawList.GetCount(), 2);
    // Pushed at the front: the off-window cursor first.
    const struct {
        // x is one more and y one less than the clamped position. (-30, 900) is clamped to (0,
        // 480) in the 640 by 480 window and lands at (1, 479); (100, 50) needs no clamping and
        // lands at (101, 49).
        float x, y;
    } kPlaces[] = {{1.0f, 479.0f}, {101.0f, 49.0f}};
    const RenderInst* inst = mpPass->mDrawList.GetHead();
    for (const auto& place : kPlaces) {
        ASSERT_NE(inst, nullptr);
        const float* object = static_cast<const float*>(inst->mParameters.mpGroup->FindDirect(eEffectParameter_BufferObject));
        ASSERT_NE(object, nullptr);
        EXPECT_FLOAT_EQ(object[3], place.x);
        EXPECT_FLOAT_EQ(object[7], place.y);
        EXPECT_EQ(object[0], 24.0f) << "the cursor's size";
        EXPECT_EQ(inst->mParameters.mpGroup->GetTexture(eEffectParameter_FirstTexture), &texture);
        // Depth testing is off, so the scene's depth cannot hide a cursor.
        EXPECT_EQ(inst->mRenderState.GetField(RxRenderStateBlock::eRSZEnable), 0u);
        EXPECT_EQ(inst->mpVertexArray, GetStaticGeometry().mpUnitQuadArray);
        EXPECT_EQ(Ranges(inst), (std::vector<std::array<uint32_t, 3>>{{6, 0, 2}}));
        inst = inst->mpNext;
    }
}

TEST(DebugDrawGeometryTest, ArcsCurvesAndColoursFollowTheirRules) {
    Vector3 forward[DebugDraw::kArcPointCount];
    Vector3 backward[DebugDraw::kArcPointCount];
    const int32_t n = DebugDraw::ArcPoints(1, 0.0f, 90.0f, forward);
    EXPECT_EQ(DebugDraw::ArcPoints(1, 90.0f, 0.0f, backward), n);
    EXPECT_EQ(n, 33);
    // Swapping the two angles must give the same points in the same order, not the reverse. The
    // comparison is exact, so both calls have to go through the same arithmetic.
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(forward[i].x, backward[i].x) << i;
        EXPECT_EQ(forward[i].z, backward[i].z) << i;
    }
    EXPECT_NEAR(forward[0].z, 1.0f, 1e-6f);
    EXPECT_NEAR(forward[n - 1].x, -1.0f, 1e-6f) << "90 degrees about -y turns +z to -x";
    // The same arc with 0 as the first argument gives one point more.
    EXPECT_EQ(DebugDraw::ArcPoints(0, 0.0f, 90.0f, forward), 34);
    EXPECT_EQ(forward[0].x, 0.0f);
    // Equal angles leave nothing to step over, so a single point comes back instead of 33 equal
    // ones.
    EXPECT_EQ(DebugDraw::ArcPoints(1, 30.0f, 30.0f, forward), 1) << "an empty arc is its end point";

    Vector3 curve[DebugDraw::kCurvePointCount];
    const Vector3 a(0.3f, 0.1f, -2.0f), b(1.7f, -0.9f, 0.25f), c(-0.6f, 3.1f, 1.0f), d(5.0f, 6.0f, 7.0f);
    EXPECT_EQ(DebugDraw::CurvePoints(a, b, c, d, curve), 21);
    // At parameter 0 only d is left, and at 1 all four coefficients add up. Index 20 is the end of
    // 20 steps, and the exact comparison demands that the last parameter is 1 itself, not a sum of
    // rounded steps.
    const Vector3 end = a + b + c + d;
    EXPECT_EQ(curve[20].x, end.x);
    EXPECT_EQ(curve[20].y, end.y);
    EXPECT_EQ(curve[20].z, end.z);
    EXPECT_EQ(curve[0].x, d.x);

    // Red is the lowest byte and alpha the highest. In the first row -0.5 is clamped to 0x00, 2.0
    // to 0xFF, and 0.5 gives 127.5, cut to 0x7F. In the second, 1/255 gives 0x01 and a NaN alpha
    // gives 0x00.
    const struct {
        float color[4];
        uint32_t packed;
    } kColors[] = {
        {{-0.5f, 2.0f, 0.5f, 1.0f}, 0xFF7FFF00u},
        {{0.0f, 1.0f, 1.0f / 255.0f, std::nanf("")}, 0x0001FF00u},
    };
    for (const auto& c : kColors) EXPECT_EQ(DebugDraw::PackColor(c.color), c.packed) << std::hex << c.packed;
}

TEST_F(EffectBinaryTest, OnOpenGLProgramsCompileAndABrokenOneFailsWithTheCompilersLog) {
    // SetUp has already started the recording device, so it is shut down before another backend is
    // chosen and initialised.
    RenderDevice::Shutdown();
    RenderDevice::SetBackend(eGfxBackend_OpenGL);
    // Restores the backend when the test body is left by any route, including a failed ASSERT or
    // the skip below; otherwise the following tests would not get the recording device.
    struct BackBackend {
        ~BackBackend() { RenderDevice::SetBackend(eGfxBackend_Recording); }
    } back;
    ASSERT_TRUE(Initialize());
    // Initialize can succeed with a backend other than the one asked for, so the backend in use is
    // what decides about skipping.
    if (RenderDevice::GetGfxDevice()->GetBackend() != eGfxBackend_OpenGL) GTEST_SKIP() << "no OpenGL without a screen here";
    auto* good = EngineNew<RxEffectBinary>(3, 0u, 0);
    good->AddEntry(MakeEntry(0x0));
    EXPECT_NE(good->GetEffect(0), nullptr);
    RxRenderResource::Release(good);

    mLines.clear();
    auto* broken = EngineNew<RxEffectBinary>(3, 0u, 0);
    RxEffectBinaryDataHlsl_D3D* entry = MakeEntry(0x0);
    // Only the pixel program is broken. The vertex program still compiles, so the log has to name
    // the pixel program.
    SetProgram(entry->mPasses[0].mFragmentProgram, Program(kPixelProgramVersion, "#version 330 core\nvoid main() { oops; }\n"));
    broken->AddEntry(entry);
    EXPECT_EQ(broken->GetEffect(0), nullptr);
    EXPECT_TRUE(Logged("Render|The pixel program of pass 0 of effect type 3 does not compile: "));
    EXPECT_TRUE(Logged("oops")) << "the compiler's words name the fault";
    RxRenderResource::Release(broken);
}

namespace {

// Effects bound straight to sampler indices, with textures of the recording device.
class EffectSamplerTest : public EffectBinaryTest {
protected:
    void SetUp() override {
        EffectBinaryTest::SetUp();
        mpBinary = EngineNew<RxEffectBinary>(3, 0u, 0);
        RxEffectBinaryDataHlsl_D3D* entry = MakeEntry(0x0);
        // The diffuse map read by the vertex program's first vertex sampler and the pixel program's sampler 2.
        entry->mPasses[0].mVertexParameters.Push({kDiffuse, 16, 0, 1});
        // The one texture parameter now has two places, so binding it by type has to reach both
        // samplers.
        entry->mPasses[0].mFragmentParameters.Push({kDiffuse, 2, 0, 1});
        mpBinary->AddEntry(entry);
        mpEffect = static_cast<RxHlslEffect_D3D*>(mpBinary->GetEffect(0));
        ASSERT_NE(mpEffect, nullptr);
        // The sampler caches belong to the class and not to one effect, so they outlive a test.
        // This brings them to a known empty state, and the calls it makes are cleared right after.
        mpEffect->UnbindAll();
        Gfx().ClearCalls();
    }
    void TearDown() override {
        // The caches hold texture pointers, so they are emptied while the textures still exist.
        // The effect is null when SetUp failed early.
        if (mpEffect) mpEffect->UnbindAll();
        mTextures.clear();
        RxRenderResource::Release(mpBinary);
        // The setting is global to the effects and would carry over into the next test.
        SetEffectSRGBReading(false);
        EffectBinaryTest::TearDown();
    }

    // A texture with a device object (unless bare) and the given sampler settings.
    RxTexture* Texture(uint32_t u, uint32_t v, uint32_t filtered, int32_t gamma = eSurfaceGamma_Linear, bool bare = false) {
        // mTextures keeps a reference until TearDown. The returned pointer stays valid when the
        // vector grows, because only the Ptr moves and not the texture.
        Ptr<RxTexture>& texture = mTextures.emplace_back(EngineNew<RxTexture>());
        if (!bare) {
            GfxTextureDesc desc;
            desc.mWidth = desc.mHeight = 4;
            texture->SetDeviceTexture(Gfx().CreateTexture(desc, nullptr));
        }
        texture->mSurfaceGamma = gamma;
        texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressU, u);
        texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressV, v);
        texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerFiltered, filtered);
        return texture.Get();
    }

    // The sampler states set since the last clear, as (device sampler, state) -> value, in order.
    std::vector<std::array<uint64_t, 3>> StatesSet() {
        std::vector<std::array<uint64_t, 3>> states;
        // The arguments are device sampler, state and value, kept in the order of the calls.
        for (const GfxCall& call : Gfx().FindCalls("SetSamplerState"))
            states.push_back({call.Arg(0), call.Arg(1), call.Arg(2)});
        return states;
    }

    RxEffectBinary* mpBinary = nullptr;
    RxHlslEffect_D3D* mpEffect = nullptr;
    std::vector<Ptr<RxTexture>> mTextures;
};

} // namespace

TEST_F(EffectSamplerTest, TexturesLandOnTheirDeviceSamplerWithTheirAddressFilterAndColourStates) {
    constexpr int32_t kPlain = 18; // a texture type of its own
    ASSERT_TRUE(RenderDevice::HasCapability(8)) << "the recording device filters between mips";
    const struct {
        // index is the effect's sampler index and device the number the device sees. 0..15 are
        // passed on as they are, while 16 and up become 257 + (index - 16), so 19 becomes 260.
        int32_t index, type;
        uint32_t u, v, filtered;
        int32_t gamma;
        bool srgbReading;
        // srgb is 1 only when the texture is marked sRGB and sRGB reading is switched on; a linear
        // or unknown gamma gives 0 even with the switch on. An unfiltered texture takes point
        // filtering for all three filters.
        uint32_t device, min, mip, mag, srgb;
    } kCases[] = {
        {0, kDiffuse, 1, 0, 1, eSurfaceGamma_sRGB, true, 0, eGfxFilter_Linear, eGfxFilter_Linear, eGfxFilter_Linear, 1},
        {3, kPlain, 2, 1, 1, eSurfaceGamma_sRGB, false, 3, eGfxFilter_Linear, eGfxFilter_Linear, eGfxFilter_Linear, 0},
        {15, kPlain, 0, 0, 0, eSurfaceGamma_sRGB, true, 15, eGfxFilter_Point, eGfxFilter_Point, eGfxFilter_Point, 1},
        {16, kDiffuse, 0, 2, 0, eSurfaceGamma_Linear, true, 257, eGfxFilter_Point, eGfxFilter_Point, eGfxFilter_Point, 0},
        {19, kPlain, 1, 1, 1, eSurfaceGamma_Unknown, true, 260, eGfxFilter_Linear, eGfxFilter_Linear, eGfxFilter_Linear, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "sampler index " << c.index);
        SetEffectSRGBReading(c.srgbReading);
        // A new texture for every row, so no row can be mistaken for a repeat of the one before.
        RxTexture* texture = Texture(c.u, c.v, c.filtered, c.gamma);
        Gfx().ClearCalls();
        mpEffect->BindTextureSampler(c.index, texture, c.type);
        const std::vector<GfxCall> bound = Gfx().FindCalls("SetTexture");
        ASSERT_EQ(bound.size(), 1u);
        EXPECT_EQ(bound[0].Arg(0), c.device);
        EXPECT_EQ(bound[0].Arg(1), texture->GetDeviceTexture()->GetId());
        for (const auto& state : StatesSet()) EXPECT_EQ(state[0], c.device) << "state " << state[1];
        EXPECT_EQ(Gfx().GetSamplerState(c.device, eGfxSS_AddressU), RenderDevice::GetAddressMode(int32_t(c.u)));
        EXPECT_EQ(Gfx().GetSamplerState(c.device, eGfxSS_AddressV), RenderDevice::GetAddressMode(int32_t(c.v)));
        EXPECT_EQ(Gfx().GetSamplerState(c.device, eGfxSS_MinFilter), c.min);
        EXPECT_EQ(Gfx().GetSamplerState(c.device, eGfxSS_MipFilter), c.mip);
        EXPECT_EQ(Gfx().GetSamplerState(c.device, eGfxSS_MagFilter), c.mag);
        EXPECT_EQ(Gfx().GetSamplerState(c.device, eGfxSS_SrgbTexture), c.srgb);
        // The mask is kept by the effect's index, not by the device's number: 257 and up would not
        // fit in its 32 bits.
        EXPECT_NE(mpEffect->mBoundTextureUnits & (1u << uint32_t(c.index)), 0u);
    }
    EXPECT_EQ(RenderDevice::GetAddressMode(2), uint32_t(eGfxAddress_Border)) << "the device has border colours";
}

// Kinds marked for anisotropy minify anisotropically, but only textures with mip levels: a single-level
// texture (the fonts' pages) stays linear, and the filter follows the texture even when the word is the same.
TEST_F(EffectSamplerTest, MarkedKindsMinifyAnisotropicallyOnlyOnTexturesWithLevels) {
    constexpr int32_t kPlain = 18; // not marked
    ASSERT_TRUE(RenderDevice::HasCapability(9)) << "the recording device minifies anisotropically";
    const struct {
        // Every row uses the same sampler settings, so the sampler word is equal throughout and
        // only the type and the number of levels can change the filter. 0 and 1 levels both count
        // as having no mip chain.
        int32_t type;
        uint32_t levels;
        uint32_t min;
    } kSteps[] = {
        {kDiffuse, 3, eGfxFilter_Anisotropic},
        {kDiffuse, 1, eGfxFilter_Linear},
        {kDiffuse, 9, eGfxFilter_Anisotropic},
        {kPlain, 9, eGfxFilter_Linear},
        {kDiffuse, 0, eGfxFilter_Linear},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(testing::Message() << "type " << step.type << ", " << step.levels << " levels");
        RxTexture* texture = Texture(1, 1, 1);
        texture->mNumMipLevels = step.levels;
        Gfx().ClearCalls();
        mpEffect->BindTextureSampler(0, texture, step.type);
        EXPECT_EQ(Gfx().GetSamplerState(0, eGfxSS_MinFilter), step.min);
        // At most one call, and none when the filter is already right: the last row wants linear
        // just as the row before it did.
        int32_t minCalls = 0;
        for (const auto& state : StatesSet()) minCalls += state[1] == eGfxSS_MinFilter;
        EXPECT_LE(minCalls, 1);
        // Bound again, nothing reaches the device.
        Gfx().ClearCalls();
        mpEffect->BindTextureSampler(0, texture, step.type);
        // Without a name CountCalls counts every call, so this covers the texture and the states
        // alike.
        EXPECT_EQ(Gfx().CountCalls(), 0u);
    }
}

TEST_F(EffectSamplerTest, RepeatsMakeNoDeviceCallAndChangesSetOnlyWhatChanged) {
    RxTexture* first = Texture(1, 1, 1);
    // Same settings as first but another object, so its sampler word is equal while its device
    // texture differs.
    RxTexture* twin = Texture(1, 1, 1);
    RxTexture* clamped = Texture(0, 1, 1);
    RxTexture* bare = Texture(1, 1, 1, eSurfaceGamma_Linear, true);
    const uint64_t kNone = 0;
    // Each step binds one texture to sampler index 2 and names the calls that must follow, in order.
    const struct {
        RxTexture* texture;
        // A first binding sets the texture and seven states. The twin sets the texture and its
        // colour reading, 2 calls; the clamped one adds address U, 3 calls; the bare one only
        // empties the sampler, 1 call.
        std::vector<std::string> calls;
        bool masked;
    } kSteps[] = {
        {first, {"SetTexture", "SetSamplerState", "SetSamplerState", "SetSamplerState", "SetSamplerState",
                 "SetSamplerState", "SetSamplerState", "SetSamplerState"}, true},
        {first, {}, true},
        // Same word: the texture and its colour reading only.
        {twin, {"SetTexture", "SetSamplerState"}, true},
        // Only address U differs.
        {clamped, {"SetTexture", "SetSamplerState", "SetSamplerState"}, true},
        {bare, {"SetTexture"}, true},
        {bare, {}, true},
    };
    for (size_t step = 0; step < std::size(kSteps); ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        Gfx().ClearCalls();
        mpEffect->BindTextureSampler(2, kSteps[step].texture, kDiffuse);
        std::vector<std::string> names;
        for (const GfxCall& call : Gfx().GetCalls()) names.push_back(call.mName);
        EXPECT_EQ(names, kSteps[step].calls);
    }
    // The bare texture emptied the sampler.
    Gfx().ClearCalls();
    // The bare texture differs from the null pointer in the cache, so the binding goes through and
    // the device is given texture 0.
    mpEffect->BindTextureSampler(5, bare, kDiffuse);
    ASSERT_EQ(Gfx().CountCalls("SetTexture"), 1u);
    EXPECT_EQ(Gfx().FindCalls("SetTexture")[0].Arg(1), kNone);
    EXPECT_EQ(mpEffect->mBoundTextureUnits & (1u << 5), 0u) << "a texture without a device object is not masked";
    // The cache remembers the bare texture itself and not null. This is what keeps a second
    // binding of it silent, as the last step above shows.
    EXPECT_EQ(RxHlslEffect_D3D::CachedSamplerTexture(5), bare);
}

// The repeat test runs inline in every caller, ahead of any check of the index: indices outside the table
// must reach neither the cache nor the device, and the ends of the table keep caches of their own.
TEST_F(EffectSamplerTest, OnlyIndicesOfTheTableBindAndEachEndCachesItsOwnTexture) {
    RxTexture* texture = Texture(1, 1, 1);
    const uint64_t id = texture->GetDeviceTexture()->GetId();
    // 31 is the last index and maps to 257 + 15 = 272. The later steps repeat 0 and 31 after each
    // other and expect no call, which holds only if neither overwrote the other's cache.
    const struct {
        int32_t index;
        size_t textureCalls;
        uint64_t device;
    } kSteps[] = {
        {-1, 0, 0}, {32, 0, 0}, {-32, 0, 0}, {0, 1, 0}, {31, 1, 272}, {0, 0, 0}, {31, 0, 0}, {32, 0, 0}, {-1, 0, 0},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(testing::Message() << "sampler index " << step.index);
        Gfx().ClearCalls();
        mpEffect->BindTextureSampler(step.index, texture, kDiffuse);
        const std::vector<GfxCall> bound = Gfx().FindCalls("SetTexture");
        ASSERT_EQ(bound.size(), step.textureCalls);
        if (step.textureCalls == 0) {
            // Nothing at all reaches the device, so the sampler states are held back as well as
            // the texture.
            EXPECT_EQ(Gfx().CountCalls(), 0u);
            continue;
        }
        EXPECT_EQ(bound[0].Arg(0), step.device);
        EXPECT_EQ(bound[0].Arg(1), id);
    }
    EXPECT_EQ(mpEffect->mBoundTextureUnits, (1u << 31) | 1u);
    EXPECT_EQ(RxHlslEffect_D3D::CachedSamplerTexture(0), texture);
    EXPECT_EQ(RxHlslEffect_D3D::CachedSamplerTexture(31), texture);
    // The accessors check the index on their own and answer null outside the table.
    EXPECT_EQ(RxHlslEffect_D3D::CachedSamplerTexture(32), nullptr);
    EXPECT_EQ(RxHlslEffect_D3D::CachedSamplerTexture(-1), nullptr);
}

// A sampler whose content is unknown (a new frame's binding cache) takes even an empty binding; one known to be
// empty (after an unbind, or an empty binding) takes none, and a texture bound there goes through once.
TEST_F(EffectSamplerTest, AnEmptyBindingReachesOnlyASamplerNotKnownToBeEmpty) {
    RxTexture* texture = Texture(1, 1, 1);
    RenderExecutionState state;
    state.ResetBindingCache();
    // The parameters' walk starts the cache afresh for the new frame: every index unknown.
    mpEffect->BindParameters(ParameterChain{}, RxEffectParameterTypeSet(), state);
    // Each step starts from the cache the step before it left, so the order of the rows is part of
    // the test.
    const struct {
        const char* what;
        RxTexture* texture;
        bool unbindFirst;
        size_t textureCalls;
    } kSteps[] = {
        {"unknown: the empty binding goes through", nullptr, false, 1},
        {"known empty: nothing", nullptr, false, 0},
        {"a texture goes through", texture, false, 1},
        {"the same texture: nothing", texture, false, 0},
        {"empty again goes through", nullptr, false, 1},
        {"after an unbind, known empty: nothing", nullptr, true, 0},
        {"after an unbind, the texture goes through", texture, true, 1},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.what);
        // Its own calls are removed by the ClearCalls that follows, so only the binding is
        // counted.
        if (step.unbindFirst) mpEffect->UnbindAll();
        Gfx().ClearCalls();
        mpEffect->BindTextureSampler(4, step.texture, kDiffuse);
        EXPECT_EQ(Gfx().CountCalls("SetTexture"), step.textureCalls);
        if (step.textureCalls == 1) {
            // An empty binding shows up on the device as texture id 0.
            const uint64_t id = step.texture ? step.texture->GetDeviceTexture()->GetId() : 0u;
            EXPECT_EQ(Gfx().FindCalls("SetTexture")[0].Arg(1), id);
        }
        // The cache must agree after every step, also where no call was made.
        EXPECT_EQ(RxHlslEffect_D3D::CachedSamplerTexture(4), step.texture);
    }
    mpEffect->UnbindAll();
}

// A texture parameter nobody gives a texture binds its default, the transparent black static texture, with its
// sampler states: the device never samples an empty unit (opaque black on OpenGL).
TEST_F(EffectSamplerTest, AnUnboundTextureParameterBindsTheTransparentBlackTexture) {
    ASSERT_TRUE(CreateStaticRenderResources());
    // The engine fills the tables after the static textures exist; this fixture started the effects first.
    InitEffectParameterTables();
    RxTexture* black = GetStaticBlackTexture();
    ASSERT_TRUE(black && black->GetDeviceTexture());
    RenderExecutionState state;
    state.ResetBindingCache();
    mpEffect->BeginPass(0, state);
    Gfx().ClearCalls();
    RxEffectParameterTypeSet needed;
    // Asked for by hand, since the entry's own set of needed parameters names only the two
    // buffers. The chain passed below is empty, so no group can supply a texture.
    needed.Set(RxEffectParameterType(kDiffuse));
    mpEffect->BindParameters(ParameterChain{}, needed, state);
    std::vector<std::array<uint64_t, 2>> bound;
    for (const GfxCall& call : Gfx().FindCalls("SetTexture")) bound.push_back({call.Arg(0), call.Arg(1)});
    const uint64_t id = black->GetDeviceTexture()->GetId();
    // The vertex program's sampler comes first, index 16 as device sampler 257, then the pixel
    // program's sampler 2.
    EXPECT_EQ(bound, (std::vector<std::array<uint64_t, 2>>{{257, id}, {2, id}}));
    EXPECT_EQ(mpEffect->mBoundTextureUnits, (1u << 16) | (1u << 2));
    EXPECT_EQ(Gfx().GetSamplerState(2, eGfxSS_AddressU), RenderDevice::GetAddressMode(1)) << "the texture's own wrap";
    // The caches still point at the static texture, so they are emptied before it is destroyed.
    mpEffect->UnbindAll();
    DestroyStaticRenderResources();
}

TEST_F(EffectSamplerTest, UnbindAllEmptiesEveryBoundSamplerAndForgetsItsCaches) {
    RxTexture* texture = Texture(1, 1, 1);
    RenderExecutionState state;
    state.ResetBindingCache();
    mpEffect->BeginPass(0, state);
    // Through the pass: the vertex program's sampler (index 16) and the pixel program's sampler 2.
    mpEffect->SetTexture(kDiffuse, texture);
    std::vector<uint64_t> devices;
    for (const GfxCall& call : Gfx().FindCalls("SetTexture")) devices.push_back(call.Arg(0));
    EXPECT_EQ(devices, (std::vector<uint64_t>{257, 2})) << "a vertex texture lands on 257 + its register";
    EXPECT_EQ(mpEffect->mBoundTextureUnits, (1u << 16) | (1u << 2));

    Gfx().ClearCalls();
    mpEffect->UnbindAll();
    devices.clear();
    for (const GfxCall& call : Gfx().FindCalls("SetTexture")) {
        devices.push_back(call.Arg(0));
        EXPECT_EQ(call.Arg(1), 0u);
    }
    // Unbinding goes by ascending index, 2 before 16, and not in the order of binding.
    EXPECT_EQ(devices, (std::vector<uint64_t>{2, 257}));
    // One call for each of the two stages; the index buffer and the vertex layout are taken off as
    // well.
    EXPECT_EQ(Gfx().CountCalls("SetShader"), 2u);
    EXPECT_EQ(Gfx().CountCalls("SetIndices"), 1u);
    EXPECT_EQ(Gfx().CountCalls("SetVertexLayout"), 1u);
    EXPECT_EQ(mpEffect->mBoundTextureUnits, 0u);
    for (int32_t index : {2, 16}) {
        EXPECT_EQ(RxHlslEffect_D3D::CachedSamplerTexture(index), nullptr);
        // All bits set stands for no known word. The next binding then cannot match it and sends
        // the states anew.
        EXPECT_EQ(RxHlslEffect_D3D::CachedSamplerWord(index), ~0u);
    }

    // Bound again after the unbind: the device gets the texture and every state again.
    Gfx().ClearCalls();
    mpEffect->BindTextureSampler(2, texture, kDiffuse);
    EXPECT_EQ(Gfx().CountCalls("SetTexture"), 1u);
    // The same seven states as for a sampler's first binding, though neither the texture nor its
    // settings have changed.
    EXPECT_EQ(Gfx().CountCalls("SetSamplerState"), 7u);
}
