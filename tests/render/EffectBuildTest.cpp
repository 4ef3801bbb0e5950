// The project's effect tool: effect sources built into binaries named as the engine asks for them, with one
// entry per reduced variance, programs laid out on the register files, and sources it refuses with the reason.

#include "meta/MetaStreamTestSupport.h"
#include "render/RenderDeviceTestSupport.h"
#include "resource/TestFolder.h"
#include "support/HandleTableSupport.h"

#include "EffectBuild/EffectBuild.h"
#include "FontBake/FontBake.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxHlslEffect.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/text/DebugText.h"
#include "GameEngine/text/Font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace metatest;

namespace {

// The source carries no #version line and no uniform declarations; ComposeEffectProgram puts those
// in front. It reads three object rows and the four camera rows of sViewProjectionMatrix, and the
// layout test counts on that: the object block leaves less of its end unread, so it comes first
// and the camera second. A change to what is read here can move both blocks.
const char* const kVertex = R"(in vec3 aPosition;
#ifdef EFFECT_VCOL
in vec4 aColor0;
out vec4 vColor;
#endif
void main() {
    vec4 local = vec4(aPosition, 1.0);
    vec4 world = vec4(dot(sWorldMatrix(0), local), dot(sWorldMatrix(1), local), dot(sWorldMatrix(2), local), 1.0);
    gl_Position = world * sViewProjectionMatrix;
#ifdef EFFECT_VCOL
    vColor = aColor0;
#endif
}
)";
// sSimpleColor and sClipPlane both live in the simple block, so that block reaches the pixel
// program in the plain build as well as in the CLP one. Nothing here reads the camera, which lets
// the test check that the camera is missing from the pixel parameters.
const char* const kPixel = R"(#ifdef EFFECT_VCOL
in vec4 vColor;
#endif
out vec4 oColor0;
void main() {
    vec4 color = sSimpleColor;
#ifdef EFFECT_VCOL
    color *= vColor;
#endif
#ifdef VARIANCE_CLP
    color.a *= sClipPlane.w;
#endif
    oColor0 = color;
}
)";

// Brings up what a build and a read back need: meta descriptions, the handle table, the effect
// manager and the device. Build turns JSON into file bytes and Read turns such bytes into a binary
// object, so a test can check the tool's output through the engine's own reader. The drawing
// fixtures below derive from it and swap the device's backend after this setup.
class EffectBuildTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        testsupport::InstallMetaCore();
        // An ASSERT that fails here leaves only this function. A derived SetUp goes on running
        // after it, which is why the derived fixtures test HasFatalFailure straight after calling
        // this one.
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        ASSERT_TRUE(InitEffectManager());
        ASSERT_TRUE(Initialize());
        ASSERT_TRUE(mFolder.Ok());
        // The programs go into the same folder as the JSON that Build writes, because the sources
        // in these tests name them by bare file name.
        mFolder.Write("simple.vert", kVertex);
        mFolder.Write("simple.frag", kPixel);
    }
    void TearDown() override {
        // Teardown runs backwards through the setup: the tool and the effects first, then the
        // objects in the handle table, then the meta core and its descriptions, and the device
        // last through the base class. Objects are deleted while the type descriptions they were
        // made from still exist.
        EndEffectBuild();
        ShutdownEffects();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
        RenderDeviceTest::TearDown();
    }

    // Each call overwrites the same source file, so a test can build many sources in turn and only
    // the latest JSON counts. On refusal it returns false and the reason is in error.
    bool Build(const std::string& json, EffectBuildResult& result, std::string& error) {
        mFolder.Write("source.effect.json", json);
        return BuildEffect(mFolder.Join("source.effect.json"), result, error);
    }

    // Makes an empty binary through its type description and fills it from the serialized bytes.
    // The caller owns the result and gives it back with RxRenderResource::Release. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value; a failed read is
    // therefore recorded and the object is still returned.
    static RxEffectBinary* Read(const std::vector<char>& bytes) {
        auto* binary = static_cast<RxEffectBinary*>(TypeDescriptionOf<RxEffectBinary>()->New());
        const testsupport::Bytes file(bytes.begin(), bytes.end());
        EXPECT_EQ(ReadObject(file, binary, TypeDescriptionOf<RxEffectBinary>()), eMetaOp_Succeed);
        return binary;
    }

    TestFolder mFolder;
};

// Returns the first location recorded for the parameter, or null when the program was not given
// it. Tests use the null as a result of its own, to show that a block does not reach a stage. The
// pointer leads into the list and lives as long as the list does.
const RxEffectBinaryDataCg::ParameterLocation* Find(const DCArray<RxEffectBinaryDataCg::ParameterLocation>& list,
                                                    int32_t type) {
    for (int32_t i = 0; i < list.GetSize(); ++i)
        if (list[i].mParameter == type) return &list[i];
    return nullptr;
}

} // namespace

TEST_F(EffectBuildTest, BinariesAreNamedAsTheEngineAsksAndHoldOneEntryPerReducedVariance) {
    // Two feature sets at two quality levels make four files, since a source without "levels" is
    // built for both. The four variance lists make three entries in each file: none and DIFF share
    // key 0, then come A and A with CLP.
    EffectBuildResult result;
    std::string error;
    // DIFF is no variance of the simple type: it reduces to the plain one and adds no entry.
    ASSERT_TRUE(Build(R"({"type": "SceneSimple", "features": [[], ["VCOL"]],
                          "variances": [[], ["A"], ["DIFF"], ["A", "CLP"]],
                          "passes": [{"vertex": "simple.vert", "pixel": "simple.frag", "states": {"CullMode": 0}}]})",
                      result, error))
        << error;
    std::map<std::string, const EffectBuildFile*> files;
    // The map holds pointers into result.mFiles, so result must stay untouched while they are
    // used.
    for (const EffectBuildFile& file : result.mFiles) files[file.mName] = &file;
    const struct {
        const char* name;
        uint32_t features;
        int32_t level;
    } cases[] = {
        {"SceneSimple_QHi.rxfxb", 0, 0},
        {"SceneSimple_QLo.rxfxb", 0, 1},
        {"SceneSimple_VCOL_QHi.rxfxb", eEffectFeature_VCOL, 0},
        {"SceneSimple_VCOL_QLo.rxfxb", eEffectFeature_VCOL, 1},
    };
    // The equal count, together with each expected name being found below, rules out a file under
    // any other name.
    ASSERT_EQ(files.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(files.count(c.name));
        // The literal name is compared with the engine's own naming function as well as with the
        // tool's output. If either side changed its naming alone, the engine would ask for a file
        // that the tool does not write.
        EXPECT_EQ(EffectBinaryFileName(eEffectType_SceneSimple, c.features, c.level), c.name);
        RxEffectBinary* binary = Read(files[c.name]->mBytes);
        EXPECT_EQ(binary->mStateCrc, GetEffectTableStamp()) << "a written binary carries the table stamp";
        EXPECT_EQ(binary->mEffectType, eEffectType_SceneSimple);
        EXPECT_EQ(binary->mEffectFeatures, c.features);
        EXPECT_EQ(binary->mEffectTechnique, c.level);
        // Collected as a set, because the order of the entries in the chain does not matter to the
        // comparison after the loop.
        std::set<uint32_t> variances;
        for (RxEffectBinaryData* entry = binary->GetFirstEntry(); entry; entry = entry->mpNext) {
            variances.insert(entry->mVariance);
            EXPECT_EQ(entry->mPlatform, ePlatform_PC);
            // The base entry carries the variance, the platform and the link to the next entry;
            // the passes belong to the derived type, hence the cast.
            const auto* cg = static_cast<RxEffectBinaryDataCg*>(entry);
            ASSERT_EQ(cg->mPasses.GetSize(), 1);
            const RxEffectBinaryDataCg::Pass& pass = cg->mPasses[0];
            uint32_t token = 0;
            // A stored program opens with a four-byte version token, and the program text follows
            // it. The token is copied out with memcpy because the byte buffer promises no
            // alignment for a uint32_t.
            ASSERT_GE(pass.mVertexProgram.Size(), 4);
            std::memcpy(&token, pass.mVertexProgram.Data(), 4);
            EXPECT_EQ(token, kVertexProgramVersion);
            std::memcpy(&token, pass.mFragmentProgram.Data(), 4);
            EXPECT_EQ(token, kPixelProgramVersion);
            // The object and the camera reach the vertex program one after the other, the camera last: the
            // program reads only its first rows. The simple block reaches the pixel program.
            const auto* camera = Find(pass.mVertexParameters, eEffectParameter_BufferCamera);
            const auto* object = Find(pass.mVertexParameters, eEffectParameter_BufferObject);
            const auto* simple = Find(pass.mFragmentParameters, eEffectParameter_BufferSimple);
            ASSERT_TRUE(camera && object && simple);
            // Locations and sizes count registers of four floats. The object takes registers 0 to
            // 7, so the camera starts at 0 + 8 = 8. The camera's size is that of the whole block,
            // 27, although this program reads only four of its rows; the shorter length shows up
            // in the array the program declares, not here.
            EXPECT_EQ(object->mLocation, 0);
            EXPECT_EQ(object->mSize, 8);
            EXPECT_EQ(camera->mLocation, 8);
            EXPECT_EQ(camera->mSize, 27);
            EXPECT_EQ(simple->mLocation, 0);
            EXPECT_EQ(simple->mSize, 3);
            EXPECT_EQ(Find(pass.mFragmentParameters, eEffectParameter_BufferCamera), nullptr);
            // mNeededParameters joins both stages: the camera is needed by the vertex program
            // alone and the simple block by the pixel program, yet both bits are set on the pass.
            EXPECT_TRUE(pass.mNeededParameters.Test(eEffectParameter_BufferCamera));
            EXPECT_TRUE(pass.mNeededParameters.Test(eEffectParameter_BufferSimple));
            EXPECT_TRUE(pass.mVertexDecl.mStreamFlags & 0x1u) << "positions are read";
            // The three mask words are joined so that the check does not depend on which word
            // holds the cull mode. A bit set for any other state would make the result differ from
            // that one field's mask.
            EXPECT_EQ(pass.mStateMask.mData[0] | pass.mStateMask.mData[1] | pass.mStateMask.mData[2],
                      RxRenderStateBlock::Layout(RxRenderStateBlock::eRSCullMode).mMask)
                << "only the forced state is masked in";
            // A value of 0 alone would not show that the source forced it; the mask checked just
            // above does.
            EXPECT_EQ(pass.mStateBlock.GetField(RxRenderStateBlock::eRSCullMode), 0u);
        }
        // The four listed sets come out as three keys: the empty set and DIFF both give 0, A gives
        // A, and A with CLP gives both bits.
        EXPECT_EQ(variances, (std::set<uint32_t>{0u, eEffectVariance_A, eEffectVariance_A | eEffectVariance_CLP}));
        // The engine makes its effects from them; a key that reduces like another shares its effect.
        RxEffect* plain = binary->GetEffect(0);
        EXPECT_NE(plain, nullptr);
        EXPECT_EQ(binary->GetEffect(eEffectVariance_DIFF), plain);
        EXPECT_NE(binary->GetEffect(eEffectVariance_A | eEffectVariance_CLP), nullptr);
        // CLP was listed only together with A. The lookup wants the reduced key itself and does
        // not fall back to an entry that contains it or to the plain one.
        EXPECT_EQ(binary->GetEffect(eEffectVariance_CLP), nullptr) << "a variance that was not built has no effect";
        // The effects returned by GetEffect are not released one by one; only the binary that Read
        // made is given back.
        RxRenderResource::Release(binary);
    }
}

// A sampler's address names are written in the sampler word's numbering, which the device's table turns into
// the device's modes.
TEST_F(EffectBuildTest, SamplerAddressNamesAreWrittenInTheSamplerWordsNumbering) {
    // field is the number stored in the file and deviceMode is what the device's table makes of
    // it. For "border" the second depends on the device: without the capability asked for here the
    // table answers clamp, while the file still holds 2.
    const struct {
        const char* name;
        uint32_t field;
        uint32_t deviceMode;
    } cases[] = {
        {"clamp", 0, eGfxAddress_Clamp},
        {"wrap", 1, eGfxAddress_Wrap},
        {"border", 2, RenderDevice::HasCapability(10) ? eGfxAddress_Border : eGfxAddress_Clamp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EffectBuildResult result;
        std::string error;
        const std::string json = std::string(R"({"type": "SceneSimple_Texture", "samplers": [{"texture": "sDiffuseMap", "addressU": ")") +
                                 c.name + R"(", "addressV": ")" + c.name + R"("}], "passes": [{"vertex": "simple.vert", "pixel": "simple.frag"}]})";
        ASSERT_TRUE(Build(json, result, error)) << error;
        ASSERT_FALSE(result.mFiles.empty());
        RxEffectBinary* binary = Read(result.mFiles.front().mBytes);
        RxEffectBinaryData* entry = binary->GetFirstEntry();
        ASSERT_NE(entry, nullptr);
        const auto* cg = static_cast<RxEffectBinaryDataCg*>(entry);
        // simple.frag does not sample sDiffuseMap, and still there is one sampler state. It comes
        // from the "samplers" list of the source, not from what the program reads.
        ASSERT_EQ(cg->mSamplerState.GetSize(), 1);
        const RxEffectBinaryDataCg::SamplerState& state = cg->mSamplerState[0];
        // Checked in two steps, first the stored number and then its translation, so a failure
        // shows whether the tool's names or the device's table went wrong.
        for (RxSamplerStateBlock::Field field : {RxSamplerStateBlock::eSamplerAddressU, RxSamplerStateBlock::eSamplerAddressV}) {
            EXPECT_EQ(state.mStateBlock.GetField(field), c.field);
            EXPECT_EQ(RenderDevice::GetAddressMode(int32_t(state.mStateBlock.GetField(field))), c.deviceMode);
        }
        // The mask tells which fields the effect claims for itself. Only the two address fields
        // were named, so the remaining sampler fields must stay outside it.
        EXPECT_EQ(state.mStateMask.mData, RxSamplerStateBlock::Layout(RxSamplerStateBlock::eSamplerAddressU).mMask |
                                              RxSamplerStateBlock::Layout(RxSamplerStateBlock::eSamplerAddressV).mMask)
            << "only the named fields are the effect's";
        RxRenderResource::Release(binary);
    }
}

TEST_F(EffectBuildTest, ProgramsGetTheirBitsTypeAndAccessors) {
    // These calls only compose text; no compiler is involved, so the test gives the same answer on
    // a machine without OpenGL. The arguments are the type, features, variance, quality level,
    // whether it is the vertex stage, and the source's own text.
    const std::string pixel = ComposeEffectProgram(eEffectType_SceneSimple_Texture, eEffectFeature_VCOL,
                                                   eEffectVariance_A | eEffectVariance_CLP, 1, false,
                                                   "out vec4 oColor0;\nvoid main() { oColor0 = sSimpleColor * texture(sDiffuseMap, sClipPlane.xy); }\n");
    // Reading the exposure uses the camera up to its last register, so that block leaves nothing
    // of its end unread and goes first, at registers 0 to 26. The object follows at 27. This is
    // the reverse of the order in the "placed" program below.
    const std::string vertex =
        ComposeEffectProgram(eEffectType_SceneSimple, 0, 0, 0, true, "void main() { gl_Position = sWorldMatrix(1) * sInvExposure; }\n");
    // A feature's block reaches only the builds that define the feature; of the two skinning blocks that share
    // their field's name, the first is laid out alone.
    const char* const kSkinned = "void main() {\n#ifdef EFFECT_SKN\n    gl_Position = sSkinningMatrices(3);\n#else\n"
                                 "    gl_Position = sWorldMatrix(0);\n#endif\n}\n";
    // One source is composed twice, with and without SKN. The #ifdef decides which accessor is in
    // use, so each result must hold one of the two row functions and lack the other.
    const std::string skinned = ComposeEffectProgram(eEffectType_Mesh, eEffectFeature_SKN, 0, 0, true, kSkinned);
    const std::string rigid = ComposeEffectProgram(eEffectType_Mesh, 0, 0, 0, true, kSkinned);
    const std::string reflective = ComposeEffectProgram(eEffectType_Mesh, 0, 0, 0, false,
                                                        "out vec4 oColor0;\nvoid main() { oColor0 = texture(sEnvironmentMap, vec3(1.0)); }\n");
    // The camera block leaves more of its end unread than the object block: it goes last.
    const std::string placed = ComposeEffectProgram(eEffectType_SceneSimple, 0, 0, 0, true,
                                                    "void main() { gl_Position = sWorldMatrix(0) * sViewProjectionMatrix; }\n");
    // Each row is an exact piece of the composed text and whether it must occur. The rows with
    // false matter as much as the others: they show that a define, array or accessor stays out of
    // a program that has no use for it.
    const struct {
        const std::string* text;
        const char* part;
        bool present;
    } cases[] = {
        {&pixel, "#version 330 core\n", true},
        {&pixel, "#define EFFECT_VCOL 1\n", true},
        {&pixel, "#define VARIANCE_A 1\n", true},
        {&pixel, "#define VARIANCE_CLP 1\n", true},
        {&pixel, "#define EFFECT_QUALITY 1\n", true},
        {&pixel, "#define DIFFUSE_TEXTURE 1\n", true},
        {&pixel, "#define sSimpleColor (uPixelConstants[0])\n", true},
        {&pixel, "#define sClipPlane (uPixelConstants[1])\n", true},
        {&pixel, "#define sMipLevel (uPixelConstants[2].y)\n", true},
        {&pixel, "uniform sampler2D uSampler0;\n#define sDiffuseMap uSampler0\n", true},
        {&pixel, "EffectMain", false},
        {&vertex, "#define DIFFUSE_TEXTURE", false},
        {&vertex, "#define sViewProjectionMatrix mat4(uVertexConstants[0], uVertexConstants[1], uVertexConstants[2], uVertexConstants[3])\n", true},
        // The exposure is the camera block's word 107: register 26's w.
        {&vertex, "#define sInvExposure (uVertexConstants[26].w)\n", true},
        {&vertex, "vec4 sWorldMatrix(int i) { return uVertexConstants[27 + i]; }\n", true},
        {&vertex, "gl_Position.y = -gl_Position.y;", true},
        {&vertex, "uPixelConstants", false},
        {&skinned, "vec4 sSkinningMatrices(int i) { return uVertexConstants[0 + i]; }\n", true},
        {&skinned, "sWorldMatrix(int i)", false},
        {&rigid, "sSkinningMatrices(int i)", false},
        {&rigid, "vec4 sWorldMatrix(int i) { return uVertexConstants[0 + i]; }\n", true},
        {&placed, "vec4 sWorldMatrix(int i) { return uVertexConstants[0 + i]; }\n", true},
        {&placed, "#define sViewProjectionMatrix mat4(uVertexConstants[8], uVertexConstants[9], uVertexConstants[10], uVertexConstants[11])\n", true},
        // The environment's reflection is a cube texture.
        {&reflective, "uniform samplerCube uSampler0;\n#define sEnvironmentMap uSampler0\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text->find(c.part) != std::string::npos, c.present) << c.part << "\nin\n" << *c.text;
    // Each stage declares its registers up to the last one it reads, no more: the driver keeps and uploads the
    // whole declared array for each draw that changes any of it.
    auto rows = [](int32_t type) { return std::to_string((ParameterTypes::Get(type).floatCount + 3) / 4); };
    // The end of the array is the last block's first register plus the rows read from it. For
    // vertex that is 27 + 3 = 30: the accessor takes a row index, so all three world rows count
    // although the program asks only for row 1. For placed it is 8 + 4 = 12.
    const struct {
        const std::string* text;
        std::string declaration;
    } sizes[] = {
        // Three world rows of the object block's eight.
        {&rigid, "uniform vec4 uVertexConstants[3];\n"},
        // The bone rows are read by index: all of them.
        {&skinned, "uniform vec4 uVertexConstants[" + rows(eEffectParameter_BufferSkinning) + "];\n"},
        // The camera's last register (the exposure), then the object's world rows.
        {&vertex, "uniform vec4 uVertexConstants[30];\n"},
        // The object's eight registers, then the camera's four of the view-projection.
        {&placed, "uniform vec4 uVertexConstants[12];\n"},
        // The colour and the clip plane, not the mip level after them.
        {&pixel, "uniform vec4 uPixelConstants[2];\n"},
        // Textures alone take no registers; the array keeps one.
        {&reflective, "uniform vec4 uPixelConstants[1];\n"},
    };
    for (const auto& c : sizes) EXPECT_NE(c.text->find(c.declaration), std::string::npos) << c.declaration << "\nin\n" << *c.text;
}

TEST_F(EffectBuildTest, SourcesItCannotBuildAreRefusedWithTheReason) {
    EffectBuildResult result;
    std::string error;
    // A good source is built first, only to learn from mbChecked whether the programs are really
    // compiled and linked on this machine. Without that the last two rows of the table could not
    // be refused and are skipped.
    ASSERT_TRUE(Build(R"({"type": "SceneSimple", "passes": [{"vertex": "simple.vert", "pixel": "simple.frag"}]})", result,
                      error))
        << error;
    const bool checked = result.mbChecked;
    // The name oops is declared nowhere, so the compiler must reject it, and its message has a
    // word the test can look for.
    mFolder.Write("broken.frag", "out vec4 oColor0;\nvoid main() { oColor0 = oops; }\n");
    // It compiles, but a program without a main links to nothing.
    mFolder.Write("unlinked.frag", "out vec4 oColor0;\nvoid Shade() { oColor0 = vec4(1.0); }\n");
    const std::string pass = R"("passes": [{"vertex": "simple.vert", "pixel": "simple.frag"}])";
    // Each row breaks one thing in an otherwise good source and gives a piece of the message
    // expected for it. The piece is specific enough to show that the source was refused for that
    // reason and not for some other one.
    const struct {
        std::string json;
        const char* reason;
        bool needsChecking;
    } cases[] = {
        {"{\"type\": ", "not a JSON object", false},
        {"{\"type\": \"NoSuchType\", " + pass + "}", "\"type\" must name an effect type", false},
        {R"({"type": "SceneSimple"})", "\"passes\" must list at least one pass", false},
        {"{\"type\": \"SceneSimple\", \"features\": [[\"SHINY\"]], " + pass + "}", "\"SHINY\", which is no such name", false},
        {"{\"type\": \"SceneSimple\", \"variances\": [\"A\"], " + pass + "}", "must be a list of name lists", false},
        {"{\"type\": \"SceneSimple\", \"features\": [[\"BMP\"]], " + pass + "}", "features_BMP reduce to: list them as they reduce", false},
        {"{\"type\": \"SceneSimple\", \"features\": [[\"VCOL\"], [\"VCOL\"]], " + pass + "}",
         "two feature sets make \"SceneSimple_VCOL_QHi.rxfxb\"", false},
        {"{\"type\": \"SceneSimple\", \"levels\": [2], " + pass + "}", "\"levels\" must be a list of 0 and 1", false},
        {R"({"type": "SceneSimple", "passes": [{"vertex": "missing.vert", "pixel": "simple.frag"}]})", "cannot read", false},
        {R"({"type": "SceneSimple", "passes": [{"vertex": "simple.vert"}]})", "must name a \"vertex\" and a \"pixel\" file", false},
        {R"({"type": "SceneSimple", "passes": [{"vertex": "simple.vert", "pixel": "simple.frag", "states": {"Fog": 1}}]})",
         "forces \"Fog\", no state of that name and width", false},
        {R"({"type": "SceneSimple", "passes": [{"vertex": "simple.vert", "pixel": "simple.frag", "states": {"CullMode": 99}}]})",
         "forces \"CullMode\"", false},
        {"{\"type\": \"SceneSimple\", \"samplers\": [{\"texture\": \"sNoMap\"}], " + pass + "}", "must name a texture", false},
        {"{\"type\": \"SceneSimple\", \"samplers\": [{\"texture\": \"sDiffuseMap\", \"addressU\": \"mirror\"}], " + pass + "}",
         "\"addressU\" of no known value", false},
        {R"({"type": "SceneSimple", "passes": [{"vertex": "simple.vert", "pixel": "broken.frag"}]})",
         "SceneSimple_QHi.rxfxb variance pass 0: the pixel program does not compile: ", true},
        {R"({"type": "SceneSimple", "passes": [{"vertex": "simple.vert", "pixel": "unlinked.frag"}]})",
         "the programs do not link: ", true},
    };
    for (const auto& c : cases) {
        if (c.needsChecking && !checked) continue;
        SCOPED_TRACE(c.json);
        // Cleared so that a message left over from the row before cannot satisfy this row's
        // search.
        error.clear();
        EXPECT_FALSE(Build(c.json, result, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Only the row whose reason speaks of compiling gets this second check. The linking row
        // needs the same checking device, but its program has no faulty name for the message to
        // repeat.
        if (c.needsChecking && std::string(c.reason).find("compile") != std::string::npos) {
            EXPECT_NE(error.find("oops"), std::string::npos) << "the compiler's words name the fault: " << error;
        }
    }
}

namespace {

// The sample's own simple effects, built by the tool and drawn on the OpenGL device without a screen.
class EffectDrawTest : public EffectBuildTest {
protected:
    // Builds the effects, restarts the device on OpenGL, then places each top-quality binary in
    // the handle record that the engine looks up by name. After that a debug draw finds its
    // effects as it would in the running engine, with no files loaded.
    void SetUp() override {
        EffectBuildTest::SetUp();
        // The base setup may have stopped at a failed ASSERT, and building or restarting the
        // device on top of that would hide the first cause.
        if (HasFatalFailure()) return;
        // Built before the device starts: the tool's checking device takes the thread's context while it builds.
        std::vector<EffectBuildFile> files;
        for (const char* source : {"../samples/effects/SceneSimple.effect.json", "../samples/effects/SceneSimple_Texture.effect.json"}) {
            EffectBuildResult result;
            std::string error;
            ASSERT_TRUE(BuildEffect(source, result, error)) << error;
            files.insert(files.end(), result.mFiles.begin(), result.mFiles.end());
        }
        // The base class has already started the device, so it is shut down before the backend
        // changes and then initialized again.
        RenderDevice::Shutdown();
        RenderDevice::SetBackend(eGfxBackend_OpenGL);
        ASSERT_TRUE(Initialize());
        // Asking for OpenGL does not guarantee it, so the backend in use is checked. A skip still
        // runs TearDown, which then finds mHandles empty and puts the backend back.
        if (RenderDevice::GetGfxDevice()->GetBackend() != eGfxBackend_OpenGL) GTEST_SKIP() << "no OpenGL without a screen here";
        InitEffectParameterTables();
        SetEffectQualityLevel(0);
        ASSERT_TRUE(CreateStaticRenderResources());
        for (const EffectBuildFile& file : files) {
            RxEffectBinary* binary = Read(file.mBytes);
            // Quality level 0 was set above, so only the binaries of technique 0 will be asked
            // for. The others are released at once and get no handle.
            if (binary->mEffectTechnique != 0) {
                RxRenderResource::Release(binary);
                continue;
            }
            // The reference is good only until the next emplace_back, which may move the vector's
            // elements. It is used within this one turn of the loop.
            Handle<RxEffectBinary>& handle = mHandles.emplace_back();
            ResolveEffectBinaryHandle(handle, binary->mEffectType, binary->mEffectFeatures, 0);
            ASSERT_FALSE(handle.IsEmpty());
            // Ties the two sides together: the name the engine resolves from type, features and
            // level must be the file name the tool gave, or the binary would sit in a record that
            // no lookup reaches.
            ASSERT_EQ(handle.GetObjectName(), Symbol(file.mName.c_str()));
            handle.GetHandleObjectInfo()->SetObject(binary);
        }
    }
    void TearDown() override {
        // The record is emptied before the binary is released, so it does not keep a pointer to a
        // released object. The base teardown later deletes the objects still held in the handle
        // table, and these must not be among them.
        for (Handle<RxEffectBinary>& handle : mHandles)
            if (auto* binary = static_cast<RxEffectBinary*>(handle.GetHandleObjectInfo()->GetObject())) {
                handle.GetHandleObjectInfo()->SetObject(nullptr);
                RxRenderResource::Release(binary);
            }
        mHandles.clear();
        DestroyStaticRenderResources();
        RenderDevice::Shutdown();
        // The backend is a setting shared by the whole process. It goes back to the recording one
        // so that tests that run later do not start on OpenGL.
        RenderDevice::SetBackend(eGfxBackend_Recording);
        EffectBuildTest::TearDown();
    }

    // One frame of a black back buffer with what draw adds to its pass; the picture it leaves.
    GfxImage Frame(const std::function<void(RenderView&, RenderPass&)>& draw) {
        // The heap is declared before the graph because the graph works out of it: locals are
        // destroyed in reverse order, so the graph goes first.
        LinearHeap heap(0x80000);
        RenderFrameGraph graph(heap, nullptr);
        GfxImage image;
        EXPECT_TRUE(graph.Setup());
        RenderTargetTable* targets = graph.NewTargetTable();
        RenderScene* scene = graph.NewScene();
        // A missing table or scene leaves the view null, and a missing view leaves the pass null.
        // The single check on the pass therefore covers the whole chain.
        RenderView* view = targets && scene ? graph.AddView(scene, RenderViewDesc()) : nullptr;
        RenderPassDesc desc;
        desc.mPassIndex = 4;
        desc.mbBackBuffer = true;
        desc.mbClearColor = desc.mbClearDepth = desc.mbClearStencil = true;
        desc.mClearColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        RenderPass* pass = view ? view->AddPass(desc, *targets) : nullptr;
        EXPECT_NE(pass, nullptr);
        if (!pass) return image;
        // The order matters: draw adds its work to the pass, Finish closes the graph, Execute
        // sends it to the device, and only then does the back buffer hold a picture to read.
        draw(*view, *pass);
        graph.Finish(targets);
        graph.Execute(1);
        EXPECT_TRUE(RenderDevice::GetGfxDevice()->ReadBackBuffer(image));
        return image;
    }

    // The same through the frame manager's own frame (single-threaded), whose update queue carries per-frame
    // geometry such as lines.
    GfxImage ManagedFrame(const std::function<void(RenderView&, RenderPass&)>& draw) {
        GfxImage image;
        RenderThreadStart();
        // With multithreading off the frame is rendered on this thread, so the picture can be read
        // right after SubmitFrame. The setting is put back to true before the function returns.
        SetRenderMultithreaded(false);
        // If no frame can begin, the image stays empty. The tests notice it by asserting that its
        // width is above zero before they look at pixels.
        if (RenderFrameManager::BeginFrameGraph()) {
            RenderFrameGraph* graph = RenderFrameManager::CurrentSceneList();
            RenderTargetTable* targets = graph->NewTargetTable();
            RenderScene* scene = graph->NewScene();
            RenderView* view = targets && scene ? graph->AddView(scene, RenderViewDesc()) : nullptr;
            RenderPassDesc desc;
            desc.mPassIndex = 4;
            desc.mbBackBuffer = true;
            desc.mbClearColor = desc.mbClearDepth = desc.mbClearStencil = true;
            desc.mClearColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
            RenderPass* pass = view ? view->AddPass(desc, *targets) : nullptr;
            EXPECT_NE(pass, nullptr);
            if (pass) draw(*view, *pass);
            if (targets) graph->Finish(targets);
            // The dynamic geometry of the frame is closed before the frame is submitted, because
            // the submitted draws read from it.
            DynamicDrawPool::EndFrame();
            RenderFrameManager::ClearCurrentFrameFlag();
            RenderFrameManager::SubmitFrame();
            EXPECT_TRUE(RenderDevice::GetGfxDevice()->ReadBackBuffer(image));
        }
        DynamicDrawPool::ReleaseAll();
        RenderThreadStop();
        SetRenderMultithreaded(true);
        ProcessOffThreadReleases();
        // The largest possible value is passed so that no pending delete is held back as too
        // recent. The frame's resources are then gone before TearDown shuts the device down.
        RunDeferredResourceDeletes(~uint64_t(0));
        return image;
    }

    // Keeps the handles of the installed binaries so that TearDown can find each one again, empty
    // its record and release it. It holds technique 0 binaries only.
    std::vector<Handle<RxEffectBinary>> mHandles;
};

// The mean colour of a block of pixels, fractions of the picture's size.
std::array<double, 3> Mean(const GfxImage& image, double x0, double y0, double x1, double y1) {
    std::array<double, 3> sum{};
    int count = 0;
    // The ranges include the first pixel and leave out the last, so blocks that share an edge do
    // not count a pixel twice. In a picture 200 pixels wide, 0.25 to 0.75 covers columns 50 to
    // 149.
    for (uint32_t y = uint32_t(y0 * image.mHeight); y < uint32_t(y1 * image.mHeight); ++y)
        for (uint32_t x = uint32_t(x0 * image.mWidth); x < uint32_t(x1 * image.mWidth); ++x, ++count)
            for (int c = 0; c < 3; ++c) sum[size_t(c)] += image.Pixel(x, y)[c];
    // A block too small to hold a pixel has a count of 0; dividing by at least 1 then gives black
    // instead of a division by zero.
    for (double& value : sum) value /= std::max(count, 1);
    return sum;
}

} // namespace

TEST_F(EffectDrawTest, TexturedDrawsLandWhereTheirMatricesPutThem) {
    const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Without a render area the rectangle's pass is taken as square: it spans x 0.6..0.9 of the width and y
    // 0.05..0.15 of the height.
    ASSERT_EQ(RenderAspectRatioGet(), 0.0f);
    const GfxImage rect = Frame([&](RenderView&, RenderPass& pass) {
        EXPECT_NE(DebugDraw::DrawTexturedRect(pass, GetStaticWhiteTexture(), Vector2(0.6f, 0.05f), Vector2(0.3f, 0.1f), 0.0f,
                                              yellow),
                  nullptr);
    });
    ASSERT_GT(rect.mWidth, 0u);
    // The probes keep a little inside or outside the rectangle's edges, 0.62 to 0.88 against 0.6
    // to 0.9, so rounding at the border does not sway the mean. The lower half is there to catch a
    // picture turned upside down: the rectangle would then lie at 0.85 to 0.95 of the height.
    const struct {
        const char* what;
        double x0, y0, x1, y1;
        std::array<double, 3> color;
    } cases[] = {
        {"inside the rectangle", 0.62, 0.06, 0.88, 0.14, {255, 255, 0}},
        {"below the rectangle", 0.62, 0.17, 0.88, 0.25, {0, 0, 0}},
        {"left of the rectangle", 0.3, 0.06, 0.55, 0.14, {0, 0, 0}},
        {"the lower half", 0.0, 0.5, 1.0, 1.0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::array<double, 3> mean = Mean(rect, c.x0, c.y0, c.x1, c.y1);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], c.color[k], 4.0) << c.what << " channel " << k;
    }
    // The full-screen texture covers everything, tinted.
    const GfxImage full = Frame([&](RenderView&, RenderPass& pass) {
        EXPECT_NE(DebugDraw::DrawFullscreenTexture(pass, GetStaticWhiteTexture(), blue, false, false), nullptr);
    });
    const std::array<double, 3> mean = Mean(full, 0.0, 0.0, 1.0, 1.0);
    EXPECT_NEAR(mean[0], 0.0, 2.0);
    EXPECT_NEAR(mean[2], 255.0, 2.0);
}

TEST_F(EffectDrawTest, BoxesAndLinesOfAViewWithoutACameraLandInClipSpace) {
    // A view made without a camera sees clip space itself: x and y from -1 to 1, y up, depth 0 to 1.
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const GfxImage boxes = Frame([&](RenderView& view, RenderPass&) {
        DebugDrawParams params;
        std::memcpy(params.mColor, red, sizeof(red));
        params.mRenderState.SetField(RxRenderStateBlock::eRSZEnable, 0);
        // Clip space maps to the picture by (x + 1) / 2 across and (1 - y) / 2 down. This box, x
        // from -1 to 0 and y from 0 to 1, fills the upper left quarter, and the next one is placed
        // over the lower right quarter. The probes below lie 0.05 inside those quarters.
        EXPECT_NE(DebugDraw::DrawBox(view, params, 0, Vector3(-1.0f, 0.0f, 0.25f), Vector3(0.0f, 1.0f, 0.75f)), nullptr);
        // Mode 2 puts nothing on the picture but still returns a draw, so a non-null result does
        // not mean that something will be visible.
        EXPECT_NE(DebugDraw::DrawBox(view, params, 2, Vector3(0.0f, -1.0f, 0.25f), Vector3(1.0f, 0.0f, 0.75f)), nullptr);
    });
    ASSERT_GT(boxes.mWidth, 0u);
    // Lines from one corner colour to another across the lower half, every tenth of the height.
    std::vector<DebugLine> lines;
    for (int i = 1; i < 10; ++i) {
        DebugLine& line = lines.emplace_back();
        // The nine lines run from y = -0.9 to y = -0.1. In the picture that is (1 - y) / 2, from
        // 0.95 up to 0.55 of the height, one line every 0.05.
        const float y = -1.0f + 0.1f * float(i);
        line.mStart = Vector3(-1.0f, y, 0.5f);
        line.mEnd = Vector3(1.0f, y, 0.5f);
        const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        std::memcpy(line.mStartColor, green, sizeof(green));
        std::memcpy(line.mEndColor, green, sizeof(green));
    }
    // Lines need the frame manager's frame, because their vertices travel in its update queue;
    // Frame, used for the boxes, builds its graph without one.
    const GfxImage drawn = ManagedFrame([&](RenderView& view, RenderPass&) {
        DebugDrawParams params;
        params.mRenderState.SetField(RxRenderStateBlock::eRSZEnable, 0);
        EXPECT_NE(DebugDraw::DrawLines(view, params, lines.data(), int32_t(lines.size())), nullptr);
    });
    ASSERT_GT(drawn.mWidth, 0u);
    // The picture's rows run from the top.
    const struct {
        const char* what;
        const GfxImage& image;
        double x0, y0, x1, y1;
        std::array<double, 3> color;
        double tolerance;
    } cases[] = {
        {"inside the filled box (upper left)", boxes, 0.05, 0.05, 0.45, 0.45, {255, 0, 0}, 4.0},
        {"right of the filled box", boxes, 0.55, 0.05, 0.95, 0.45, {0, 0, 0}, 4.0},
        {"where the mode that draws nothing was asked", boxes, 0.55, 0.55, 0.95, 0.95, {0, 0, 0}, 4.0},
        {"the upper half without lines", drawn, 0.0, 0.0, 1.0, 0.48, {0, 0, 0}, 4.0},
    };
    for (const auto& c : cases) {
        const std::array<double, 3> mean = Mean(c.image, c.x0, c.y0, c.x1, c.y1);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], c.color[k], c.tolerance) << c.what << " channel " << k;
    }
    // Down the middle column: one green run per line, each where its line was put.
    std::vector<double> runs;
    for (uint32_t y = 0; y < drawn.mHeight; ++y) {
        const bool green = drawn.Pixel(drawn.mWidth / 2, y)[1] > 128 && drawn.Pixel(drawn.mWidth / 2, y)[0] < 32;
        const bool above = y > 0 && drawn.Pixel(drawn.mWidth / 2, y - 1)[1] > 128 && drawn.Pixel(drawn.mWidth / 2, y - 1)[0] < 32;
        // Only the first green pixel below a pixel that is not green counts, so a line two or
        // three pixels thick still gives one run.
        if (green && !above) runs.push_back(double(y) / double(drawn.mHeight));
    }
    // An ASSERT, because the comparison after it pairs runs with lines by index and means nothing
    // when the counts differ.
    ASSERT_EQ(runs.size(), lines.size());
    // The scan goes downwards, so the first run is the line made last: i = 9 has y = -0.1, which
    // lands at 0.55. The ninth run is at 0.55 + 0.05 * 8 = 0.95. A line may be off by up to three
    // pixels.
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_NEAR(runs[i], 0.55 + 0.05 * double(i), 3.0 / drawn.mHeight) << "line " << i;
}

TEST_F(EffectDrawTest, DebugTextInksItsStringsBoxesAndNothingAroundThem) {
    // The sample's debug font, baked by the tool and standing in as "default.font".
    FontBakeSource source;
    std::string error;
    ASSERT_TRUE(ReadFontBakeSource("../samples/default.font.json", source, error)) << error;
    std::vector<char> bytes;
    ASSERT_TRUE(BakeFont(source, "default.font", bytes, error)) << error;
    Font* font = EngineNew<Font>();
    ASSERT_EQ(ReadObject(testsupport::Bytes(bytes.begin(), bytes.end()), font, TypeDescriptionOf<Font>()),
              eMetaOp_Succeed);
    // Registers the font under the name that GetDebugFont looks for; the ASSERT after it proves
    // that the lookup ends at this very object. The font is still the test's own and is taken out
    // again at the end.
    HandleBase record =
        HandleObjectInfoTable::CreateForObject(font, TypeDescriptionOf<Font>(), true, Symbol("default.font"));
    ASSERT_EQ(DebugText::GetDebugFont(), font);

    const std::string text = "HI 42";
    // Given in fractions of the picture, as the origin below shows: it is multiplied by the width
    // and height to get pixels.
    const Vector2 position(0.25f, 0.4f);
    const GfxImage image = ManagedFrame([&](RenderView& view, RenderPass&) {
        DebugBillboardParams params;
        params.mWidth = int32_t(mDisplay.BackBufferWidth());
        params.mHeight = int32_t(mDisplay.BackBufferHeight());
        params.mRenderState.SetField(RxRenderStateBlock::eRSZEnable, 0);
        EXPECT_NE(DebugText::DrawString(view, params, position, text.data(), int32_t(text.size())), nullptr);
    });
    ASSERT_GT(image.mWidth, 0u);
    ASSERT_EQ(int32_t(image.mWidth), mDisplay.BackBufferWidth());

    // Where each glyph's quad lands in the picture, in pixels from the top left.
    std::vector<float> quads(text.size() * DebugText::kFloatsPerGlyph);
    const int32_t glyphs =
        DebugText::LayoutGlyphQuads(*font, text.data(), int32_t(text.size()), quads.data(), int32_t(text.size()));
    ASSERT_EQ(glyphs, 4) << "the space draws nothing";
    const float originX = position.x * float(image.mWidth), originY = position.y * float(image.mHeight);
    // Takes the brightest of the three channels, so ink of any colour counts, and the threshold
    // lets nearly black pixels pass as empty.
    auto inked = [&](int32_t x, int32_t y) {
        const auto* pixel = image.Pixel(uint32_t(x), uint32_t(y));
        return std::max({pixel[0], pixel[1], pixel[2]}) > 24;
    };
    // The starting values lie beyond any pixel, so the first glyph replaces all four; after the
    // loop they enclose the whole string.
    int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    for (int32_t g = 0; g < glyphs; ++g) {
        const float* quad = quads.data() + g * DebugText::kFloatsPerGlyph;
        // Floats 0 and 1 of a quad are its top left corner, 8 and 9 the opposite one. Rounding the
        // first down and the second up makes the box cover each pixel that the quad touches even
        // in part.
        const int32_t x0 = int32_t(std::floor(originX + quad[0])), y0 = int32_t(std::floor(originY + quad[1]));
        const int32_t x1 = int32_t(std::ceil(originX + quad[8])), y1 = int32_t(std::ceil(originY + quad[9]));
        left = std::min(left, x0);
        top = std::min(top, y0);
        right = std::max(right, x1);
        bottom = std::max(bottom, y1);
        // Strokes cover a fair share of each glyph's box, and white ink is white.
        int32_t count = 0, white = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                count += inked(x, y);
                white += image.Pixel(uint32_t(x), uint32_t(y))[0] > 200;
            }
        const int32_t area = (x1 - x0) * (y1 - y0);
        // More than a fifth of the box must be inked, written as a product to stay in whole
        // numbers: a box of 10 by 20 pixels has an area of 200 and needs at least 41 inked pixels.
        EXPECT_GT(count * 5, area) << "glyph " << g << " is inked";
        EXPECT_GT(white, 0) << "glyph " << g << " has full-strength ink";
    }
    // Around the string's box (a margin of 2 pixels for filtering) nothing is drawn, nor anywhere else.
    ASSERT_TRUE(left > 2 && top > 2 && right + 2 < int32_t(image.mWidth) && bottom + 2 < int32_t(image.mHeight));
    int32_t stray = 0;
    for (int32_t y = 0; y < int32_t(image.mHeight); ++y)
        for (int32_t x = 0; x < int32_t(image.mWidth); ++x) {
            const bool nearString = x >= left - 2 && x < right + 2 && y >= top - 2 && y < bottom + 2;
            if (!nearString) stray += inked(x, y);
        }
    EXPECT_EQ(stray, 0);

    // Emptied before the font is deleted, or the record would still point at it when the base
    // teardown deletes the objects in the handle table.
    record.GetHandleObjectInfo()->SetObject(nullptr);
    EngineDelete(font);
}

namespace {

// The sample's particle and mesh programs drawn straight through the OpenGL device: one quad over the whole
// back buffer with the blocks the test fills, so the colour a program gives can be read back.
class SampleProgramDrawTest : public EffectBuildTest {
protected:
    // Reads all the built binaries, whatever their quality level, and leaves the choice to PassOf.
    // Nothing is placed in handles here, because these tests take the program text from the
    // binaries and hand it to the device themselves.
    void SetUp() override {
        EffectBuildTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* source : {"../samples/effects/Particle.effect.json", "../samples/effects/Mesh.effect.json"}) {
            EffectBuildResult result;
            std::string error;
            ASSERT_TRUE(BuildEffect(source, result, error)) << error;
            for (const EffectBuildFile& file : result.mFiles) mBinaries.push_back(Read(file.mBytes));
        }
        RenderDevice::Shutdown();
        RenderDevice::SetBackend(eGfxBackend_OpenGL);
        ASSERT_TRUE(Initialize());
        mpGfx = RenderDevice::GetGfxDevice();
        if (mpGfx->GetBackend() != eGfxBackend_OpenGL) GTEST_SKIP() << "no OpenGL without a screen here";
        GfxTextureDesc desc;
        desc.mWidth = desc.mHeight = 1;
        mpWhite = mpGfx->CreateTexture(desc, nullptr);
        ASSERT_NE(mpWhite, nullptr);
        GfxLockedRect locked;
        ASSERT_EQ(mpWhite->Lock(0, locked, nullptr, 0), eGfxResult_Ok);
        // The texture is a single pixel of four bytes. With all of them at 0xFF it is opaque white
        // in any channel order, so multiplying by a sample leaves a colour as it was.
        std::memset(locked.mpBits, 0xFF, 4);
        ASSERT_EQ(mpWhite->Unlock(0), eGfxResult_Ok);
    }
    void TearDown() override {
        // The texture and the binaries go before the device that they may hold resources of is
        // shut down.
        mpWhite.reset();
        for (RxEffectBinary* binary : mBinaries) RxRenderResource::Release(binary);
        RenderDevice::Shutdown();
        RenderDevice::SetBackend(eGfxBackend_Recording);
        EffectBuildTest::TearDown();
    }

    // The first pass of the plainest variance (a type may keep some variance bits in every entry).
    const RxEffectBinaryDataCg::Pass* PassOf(RxEffectType type, uint32_t features) const {
        // Looks through the quality 0 binaries of this type and feature set and keeps the entry
        // with the smallest variance number. That also works for a type whose entries all have
        // some bits set, where a search for 0 would find nothing. The result is null without a
        // match; otherwise it points into a binary and is good until TearDown.
        RxEffectBinaryData* plainest = nullptr;
        for (const RxEffectBinary* binary : mBinaries)
            if (binary->mEffectType == type && binary->mEffectFeatures == features && binary->mEffectTechnique == 0)
                for (RxEffectBinaryData* entry = binary->GetFirstEntry(); entry; entry = entry->mpNext)
                    if (!plainest || entry->mVariance < plainest->mVariance) plainest = entry;
        return plainest ? &static_cast<RxEffectBinaryDataCg*>(plainest)->mPasses[0] : nullptr;
    }

    using Fill = std::function<void(int32_t type, std::vector<float>& block)>;

    // The mean colour of the back buffer after the pass drew a strip of four vertices of the given layout.
    std::array<double, 3> Draw(const RxEffectBinaryDataCg::Pass& pass, const std::vector<float>& vertices,
                               const std::vector<GfxVertexElement>& elements, const Fill& fill) {
        auto program = [&](GfxShaderKind kind, const BinaryBuffer& code) {
            // Skips the four-byte version token at the start of the stored program; what follows
            // is the text that the device compiles.
            const std::string text(reinterpret_cast<const char*>(code.Data()) + 4, size_t(code.Size() - 4));
            std::string error;
            std::shared_ptr<GfxShader> shader = mpGfx->CreateShader(kind, text, &error);
            EXPECT_NE(shader, nullptr) << error;
            return shader;
        };
        const std::shared_ptr<GfxShader> vs = program(eGfxShader_Vertex, pass.mVertexProgram);
        const std::shared_ptr<GfxShader> ps = program(eGfxShader_Pixel, pass.mFragmentProgram);
        GfxBufferDesc bufferDesc;
        bufferDesc.mBytes = uint32_t(vertices.size() * sizeof(float));
        const std::shared_ptr<GfxBuffer> buffer = mpGfx->CreateBuffer(bufferDesc, nullptr);
        const std::shared_ptr<GfxVertexLayout> layout = mpGfx->CreateVertexLayout(elements);
        // Returns black when something could not be made, so the caller's colour check runs on a
        // defined value.
        if (!vs || !ps || !buffer || !layout) return {};
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, bufferDesc.mBytes, &data, 0), eGfxResult_Ok);
        std::memcpy(data, vertices.data(), bufferDesc.mBytes);
        EXPECT_EQ(buffer->Unlock(), eGfxResult_Ok);

        auto bind = [&](GfxShaderKind kind, const DCArray<RxEffectBinaryDataCg::ParameterLocation>& locations) {
            for (int32_t i = 0; i < locations.GetSize(); ++i) {
                const RxEffectBinaryDataCg::ParameterLocation& location = locations[i];
                // Parameter numbers below kEffectBufferTypeCount are constant blocks and the rest
                // are textures. For a texture the location is the slot it is bound to, for a block
                // the first register.
                if (location.mParameter >= kEffectBufferTypeCount) {
                    mpGfx->SetTexture(uint32_t(location.mLocation), mpWhite.get());
                    continue;
                }
                // Four floats per register, zero unless the test fills them. Fields that a test
                // does not mention therefore reach the program as zero, not as whatever an earlier
                // draw left there.
                std::vector<float> block(size_t(location.mSize) * 4, 0.0f);
                fill(location.mParameter, block);
                mpGfx->SetShaderConstants(kind, uint32_t(location.mLocation), block.data(), uint32_t(location.mSize));
            }
        };
        EXPECT_EQ(mpGfx->BeginScene(), eGfxResult_Ok);
        mpGfx->Clear(eGfxClear_Target | eGfxClear_Depth | eGfxClear_Stencil, 0xFF000000u, 1.0f, 0);
        mpGfx->SetRenderState(7, 0);  // no depth test
        mpGfx->SetRenderState(22, 1); // no culling
        mpGfx->SetRenderState(27, 0); // no blending
        mpGfx->SetShader(eGfxShader_Vertex, vs.get());
        mpGfx->SetShader(eGfxShader_Pixel, ps.get());
        bind(eGfxShader_Vertex, pass.mVertexParameters);
        bind(eGfxShader_Pixel, pass.mFragmentParameters);
        mpGfx->SetVertexLayout(layout.get());
        uint32_t stride = 0;
        // The stride is the furthest end of any element. For the particle vertex the last element
        // starts at byte 64 and has two floats, so 64 + 8 = 72 bytes, which matches its 18 floats;
        // the mesh vertex gives 48 + 16 = 64 bytes, its 16 floats.
        for (const GfxVertexElement& element : elements)
            stride = std::max<uint32_t>(stride, element.mOffset + (element.mType == eGfxDecl_Float2 ? 8u : element.mType == eGfxDecl_Float3 ? 12u : 16u));
        mpGfx->SetStreamSource(0, buffer.get(), 0, stride);
        // Two triangles in a strip use four vertices, which is why the quads list their corners as
        // lower left, lower right, upper left, upper right.
        EXPECT_EQ(mpGfx->DrawPrimitive(eGfxPrimitive_TriangleStrip, 0, 2), eGfxResult_Ok);
        EXPECT_EQ(mpGfx->EndScene(), eGfxResult_Ok);
        GfxImage image;
        EXPECT_TRUE(mpGfx->ReadBackBuffer(image));
        // The device was given plain pointers, and the buffer, layout and shaders are freed when
        // this function returns. They are unbound first so that the device is not left pointing at
        // them.
        mpGfx->SetStreamSource(0, nullptr, 0, 0);
        mpGfx->SetVertexLayout(nullptr);
        mpGfx->SetShader(eGfxShader_Vertex, nullptr);
        mpGfx->SetShader(eGfxShader_Pixel, nullptr);
        mpGfx->SetTexture(0, nullptr);
        return Mean(image, 0.25, 0.25, 0.75, 0.75);
    }

    static void Put(int32_t type, std::vector<float>& block, const char* name, std::initializer_list<float> values) {
        // The name is looked up before the type is compared, so a misspelt field fails the test
        // whichever block is being filled.
        const RxEffectParameterField* field = ParameterTypes::FindField(name);
        ASSERT_NE(field, nullptr) << name;
        // Fields of other blocks are passed over without an error. A fill can thus list everything
        // it needs in one place and be called for each block in turn; only the matching values
        // land, at the field's offset in floats.
        if (field->parameterType != type) return;
        std::copy(values.begin(), values.end(), block.begin() + field->offset);
    }

    // Identity placement and camera: the quad's corners are the screen's.
    static void PutIdentity(int32_t type, std::vector<float>& block) {
        // Twelve values, not sixteen: the world matrix is stored as three rows, the same ones that
        // sWorldMatrix(0) to sWorldMatrix(2) return.
        Put(type, block, "sWorldMatrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
        Put(type, block, "sViewProjectionMatrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        Put(type, block, "sProjectionMatrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }

    std::vector<RxEffectBinary*> mBinaries;
    // Borrowed from RenderDevice and good until its Shutdown; the fixture does not delete it.
    GfxDevice* mpGfx = nullptr;
    std::shared_ptr<GfxTexture> mpWhite;
};

} // namespace

// The scene's colour plane washes a particle at the plane's opacity, except the share its emitter's colour
// correction keeps; without CC the plane is not read at all.
TEST_F(SampleProgramDrawTest, TheColourPlaneWashesParticlesSaveWhatTheirColourCorrectionKeeps) {
    // Centre (w: colour correction), shape 2 x 2, colour bytes red at half intensity, age, corner.
    auto quad = [](float correction) {
        // Each vertex has 18 floats in the order of the elements below: four each for centre,
        // shape, colour and age, then two for the corner. All four vertices share the centre and
        // differ only in the corner, which the program spreads by the shape. The stored red of 0.5
        // comes out as full red, 255.
        std::vector<float> v;
        for (const std::array<float, 2>& corner : {std::array<float, 2>{-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
            v.insert(v.end(), {0, 0, 0.5f, correction, 2, 0, 0, 2, 0.5f, 0, 0, 1, 0, 0, 0, 0, corner[0], corner[1]});
        return v;
    };
    const std::vector<GfxVertexElement> elements = {
        {0, 0, eGfxDecl_Float4, eGfxDeclUsage_Position, 0}, {0, 16, eGfxDecl_Float4, eGfxDeclUsage_Tangent, 0},
        {0, 32, eGfxDecl_Float4, eGfxDeclUsage_Color, 0},    {0, 48, eGfxDecl_Float4, eGfxDeclUsage_Color, 1},
        {0, 64, eGfxDecl_Float2, eGfxDeclUsage_TexCoord, 0}};
    // The plane is pure blue at an opacity of 0.5. It is filled for the plain pass too, where it
    // must make no difference.
    const Fill bluePlane = [](int32_t type, std::vector<float>& block) {
        PutIdentity(type, block);
        Put(type, block, "sColorPlaneColor", {0, 0, 1, 0.5f});
    };
    const RxEffectBinaryDataCg::Pass* plain = PassOf(eEffectType_Particle, 0);
    const RxEffectBinaryDataCg::Pass* washed = PassOf(eEffectType_Particle, eEffectFeature_CC);
    ASSERT_TRUE(plain && washed);
    EXPECT_FALSE(plain->mNeededParameters.Test(eEffectParameter_BufferScene));
    EXPECT_TRUE(washed->mNeededParameters.Test(eEffectParameter_BufferScene));
    // The plane's share is 0.5 * (1 - correction), with the correction held between 0 and 1. For
    // 0.5 that is 0.25: red 255 * 0.75 = 191.25 and blue 255 * 0.25 = 63.75. A correction of 3
    // acts as 1, so red stays whole, and -1 acts as 0, so half of it is washed.
    const struct {
        const RxEffectBinaryDataCg::Pass* pass;
        float correction;
        std::array<double, 3> color;
    } cases[] = {
        {plain, 0.0f, {255, 0, 0}},        // the plane is not the particle's business
        {washed, 0.0f, {127.5, 0, 127.5}}, // half the plane's blue
        {washed, 0.5f, {191.25, 0, 63.75}},
        {washed, 1.0f, {255, 0, 0}},       // fully kept
        {washed, 3.0f, {255, 0, 0}},       // more than all is all
        {washed, -1.0f, {127.5, 0, 127.5}},
    };
    for (const auto& c : cases) {
        const std::array<double, 3> mean = Draw(*c.pass, quad(c.correction), elements, bluePlane);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(mean[k], c.color[k], 3.0) << "correction " << c.correction << " channel " << k;
    }
}

// A mesh under the plane keeps the share its own colour correction and the lights' give it.
TEST_F(SampleProgramDrawTest, TheColourPlaneWashesMeshesSaveWhatTheObjectAndItsLightsKeep) {
    std::vector<float> quad;
    for (const std::array<float, 2>& corner : {std::array<float, 2>{-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
        // Position, normal towards the viewer, texture coordinate, white vertex colour, no baked light.
        quad.insert(quad.end(), {corner[0], corner[1], 0.5f, 0, 0, -1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0});
    const std::vector<GfxVertexElement> elements = {
        {0, 0, eGfxDecl_Float3, eGfxDeclUsage_Position, 0}, {0, 12, eGfxDecl_Float3, eGfxDeclUsage_Normal, 0},
        {0, 24, eGfxDecl_Float2, eGfxDeclUsage_TexCoord, 0}, {0, 32, eGfxDecl_Float4, eGfxDeclUsage_Color, 0},
        {0, 48, eGfxDecl_Float4, eGfxDeclUsage_Color, 1}};
    const RxEffectBinaryDataCg::Pass* washed = PassOf(eEffectType_Mesh, eEffectFeature_VCOL | eEffectFeature_CC);
    ASSERT_NE(washed, nullptr);
    // A red surface lit to exactly its colour (0.3 sky + 0.7 ambient), a light in front of it at full reach whose
    // own colour is black, so only its colour correction counts.
    auto fill = [](float objectCorrection, float lightCorrection) -> Fill {
        return [=](int32_t type, std::vector<float>& block) {
            PutIdentity(type, block);
            Put(type, block, "sColorPlaneColor", {0, 0, 1, 0.5f});
            Put(type, block, "sMaterialDiffuseColor", {1, 0, 0, 1});
            // The first three values are the ambient light and the fourth is the object's own
            // colour correction, which the test varies.
            Put(type, block, "sMaterialAmbientColor", {0.7f, 0.7f, 0.7f, objectCorrection});
            Put(type, block, "sTextureMatrix0", {1, 0, 0, 1});
            // Only the first of the four values in each light field is filled. The quad's normal
            // points along negative z, so a light at z = -10 stands on the side that the surface
            // faces.
            Put(type, block, "sLightPositionZ", {-10, 0, 0, 0});
            Put(type, block, "sLightMinDistance", {1, 0, 0, 0});
            Put(type, block, "sLightWrapAroundA", {1, 0, 0, 0});
            Put(type, block, "sLightColorCorrection", {lightCorrection, 0, 0, 0});
        };
    };
    // The two corrections add up. Either one at 0.5 leaves the plane a share of 0.5 * (1 - 0.5) =
    // 0.25, the same as a particle at 0.5. Both at 0.5 make 1, so the plane has no share and the
    // red is whole; had they been multiplied together, some blue would be left.
    const struct {
        float object, light;
        std::array<double, 3> color;
    } cases[] = {
        {0.0f, 0.0f, {127.5, 0, 127.5}},
        {0.5f, 0.0f, {191.25, 0, 63.75}},
        {0.0f, 0.5f, {191.25, 0, 63.75}},
        {0.5f, 0.5f, {255, 0, 0}},
        {1.0f, 1.0f, {255, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::array<double, 3> mean = Draw(*washed, quad, elements, fill(c.object, c.light));
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(mean[k], c.color[k], 3.0) << "object " << c.object << " light " << c.light << " channel " << k;
    }
}
