/*
 * Turns a JSON effect description and the GLSL files it names into binary effects held in memory,
 * one for each pairing of level and feature set, with one entry per distinct reduced variance. For
 * each pass and stage, ActiveText keeps the lines a build compiles, LayOutStage gives registers
 * and samplers to what those lines name, and Compose puts matching defines, uniforms and accessors
 * in front of the full text. CheckPass compiles and links the pair if a device could be made, and
 * WriteBinary serializes the result. PrepareEffectBuild comes first, and the checking device is
 * shared by builds until EndEffectBuild drops it.
 */
#include "EffectBuild.h"

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/gfx/GfxDevice.h"
#include "Host/gfx/GfxOpenGLObjects.h"

#include <yajl/yajl_tree.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

// Frees the whole tree from its root. Values and strings taken out of the tree point into it, so
// they are valid only while the owning Tree lives.
struct TreeDeleter {
    void operator()(yajl_val value) const { yajl_tree_free(value); }
};
using Tree = std::unique_ptr<std::remove_pointer_t<yajl_val>, TreeDeleter>;

// Vertex attribute names and the vertex-component slot each one reads.
const struct {
    const char* mName;
    // Bit number in a pass's mStreamFlags: aTexCoord2, slot 9, sets 1u << 9 = 0x200. It is not the
    // device location below; aNormal is slot 2 here but location 3 there.
    int32_t mSlot;
} kAttributes[] = {
    {"aPosition", 0},     {"aTexCoord0", 1},    {"aNormal", 2},       {"aBlendWeight", 3}, {"aBlendIndices", 4},
    {"aColor0", 5},       {"aColor1", 6},       {"aTangent", 7},      {"aTexCoord2", 9},   {"aTexCoord3", 10},
    {"aTexCoord4", 11},   {"aTexCoord5", 12},
};

// The device's attribute locations by name, for the link check.
const char* const kDeviceAttributes[16] = {
    "aPosition",  "aBlendWeight", "aBlendIndices", "aNormal",    "aColor0",    "aColor1",    "aTangent",   "aBinormal",
    "aTexCoord0", "aTexCoord1",   "aTexCoord2",    "aTexCoord3", "aTexCoord4", "aTexCoord5", "aTexCoord6", "aTexCoord7"};

// The keys a pass may use in its "states" object; BuildEffect rejects a key that is not in this
// table.
const struct {
    const char* mName;
    RxRenderStateBlock::Field mField;
} kStateNames[] = {
    {"ZEnable", RxRenderStateBlock::eRSZEnable},         {"ZWriteEnable", RxRenderStateBlock::eRSZWriteEnable},
    {"ZFunc", RxRenderStateBlock::eRSZFunc},             {"CullMode", RxRenderStateBlock::eRSCullMode},
    {"BlendEnable", RxRenderStateBlock::eRSBlendEnable}, {"SrcBlend", RxRenderStateBlock::eRSSrcBlend},
    {"DestBlend", RxRenderStateBlock::eRSDestBlend},     {"ColorWriteMask", RxRenderStateBlock::eRSColorWriteMask},
};

// Plain ASCII ranges, so unlike isalnum the answer does not change with the locale. These are the
// characters a GLSL identifier can hold.
bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Whether the text names the identifier as a whole word.
bool NamesWord(const std::string& text, const char* word) {
    const size_t length = std::strlen(word);
    // A hit inside a longer word is passed over by searching again one character on: for "sMap" in
    // "sMapScale sMap" the hit at 0 fails on the 'S' after it and the one at 10 succeeds. The
    // search is purely textual, so a name in a comment counts too.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at == 0 || !IsWordChar(text[at - 1]);
        const bool after = at + length >= text.size() || !IsWordChar(text[at + length]);
        if (before && after) return true;
    }
    return false;
}

// The lines of a program that a build with these defines compiles: blocks of "#ifdef NAME", "#ifndef NAME",
// "#if defined(NAME)", "#else" and "#endif" whose condition fails are left out, so that a feature's buffers,
// textures and vertex streams are asked for only by the builds that have the feature. Conditions of any other
// form count as true.
std::string ActiveText(const std::string& text, const std::set<std::string>& defines) {
    std::string out;
    std::vector<std::pair<bool, bool>> stack; // (this block active, some branch taken)
    // A line counts only if every enclosing block is active; an inner block whose own condition
    // holds is still left out when an outer one failed.
    auto active = [&] {
        for (const auto& level : stack)
            if (!level.first) return false;
        return true;
    };
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Extraction with >> skips leading blanks, so indented directives are recognised, and a
        // '\r' left at the end of a line does not become part of the name.
        std::istringstream words(line);
        std::string directive, name;
        words >> directive >> name;
        if (directive == "#ifdef" || directive == "#ifndef" || directive == "#if") {
            bool condition = true;
            if (directive == "#ifdef") condition = defines.count(name) > 0;
            if (directive == "#ifndef") condition = defines.count(name) == 0;
            // "defined(" has 8 characters and the closing bracket is one more: "defined(FOO)" is
            // 12 long, so substr(8, 3) gives "FOO".
            if (directive == "#if" && name.rfind("defined(", 0) == 0 && name.back() == ')')
                condition = defines.count(name.substr(8, name.size() - 9)) > 0;
            stack.emplace_back(condition, condition);
            continue;
        }
        if (directive == "#else" && !stack.empty()) {
            // The #else branch is active only if no earlier branch was taken. Marking it taken
            // keeps a further #else at the same level inactive.
            stack.back().first = !stack.back().second;
            stack.back().second = true;
            continue;
        }
        if (directive == "#endif" && !stack.empty()) {
            stack.pop_back();
            continue;
        }
        // The result is only searched for names. The program that gets compiled is the full text,
        // where the GLSL preprocessor evaluates the same conditions itself.
        if (active()) out += line + "\n";
    }
    return out;
}

// The name a source uses for a texture parameter: the table's name without a leading "Sampler_",
// so "Sampler_X" gives "X". Null if the table has no name for the type; otherwise the pointer goes
// into the table's own string.
const char* TextureName(int32_t type) {
    const char* name = ParameterTypes::Get(type).name;
    if (!name) return nullptr;
    return std::strncmp(name, "Sampler_", 8) == 0 ? name + 8 : name;
}

// What a stage's text reads: buffers with their first register, textures with their sampler index; and how
// many registers the program declares (up to the last one it reads).
struct StageLayout {
    // Buffers come first, in register order, then textures in sampler order.
    std::vector<RxEffectBinaryDataCg::ParameterLocation> mLocations;
    RxEffectParameterTypeSet mNeeded;
    // Starts at 1 because GLSL does not allow an array of size zero; a stage that reads no buffer
    // still declares one register.
    int32_t mDeclared = 1;
};

// Gives each buffer the text names a run of consecutive registers and each texture a sampler of
// its own. Returns false with error set when either runs out; layout then holds only what was
// placed before that point. The text should already be filtered by ActiveText, or blocks that this
// build leaves out would take up registers.
bool LayOutStage(const std::string& text, bool vertexStage, StageLayout& layout, std::string& error) {
    const int32_t registers = vertexStage ? kVertexConstantRegisters : kPixelConstantRegisters;
    // The blocks read, each with its register count and how far into it the text reads.
    struct Block {
        int32_t type, count, reach;
    };
    std::vector<Block> blocks;
    // Two buffers may share a field name (the skinning rows and their smaller form): the first one named wins.
    std::set<std::string> claimed;
    for (int32_t type = 0; type < kEffectBufferTypeCount; ++type) {
        int32_t reach = 0;
        for (int32_t i = 0; i < ParameterTypes::FieldCount(); ++i) {
            const RxEffectParameterField& field = ParameterTypes::Field(i);
            // Offsets count floats, four to a register. A field of 3 floats at offset 6 ends at
            // float 8, so the reach is 8 / 4 + 1 = 3 registers. A field with a float count of 0
            // still reaches the register it starts in.
            if (field.parameterType == type && field.name && !claimed.count(field.name) && NamesWord(text, field.name))
                reach = std::max(reach, (field.offset + std::max(field.FloatCount(), 1) - 1) / 4 + 1);
        }
        // A block none of whose free names appears takes no registers, and its names stay open to
        // later blocks.
        if (reach == 0) continue;
        // All names of the block are claimed, read or not, since Compose defines an accessor for
        // each of them. A later block is then chosen only by names that are still free.
        for (int32_t i = 0; i < ParameterTypes::FieldCount(); ++i) {
            const RxEffectParameterField& field = ParameterTypes::Field(i);
            if (field.parameterType == type && field.name) claimed.insert(field.name);
        }
        // Rounded up to whole registers: 10 floats take (10 + 3) / 4 = 3.
        const int32_t count = (ParameterTypes::Get(type).floatCount + 3) / 4;
        blocks.push_back({type, count, std::min(reach, count)});
    }
    // The driver keeps, and uploads again for each draw that changes any of them, every register the program
    // declares. Registers past the last one read need not be declared; so the block that leaves the most of
    // its end unread goes last, the others before it in type order.
    size_t last = 0;
    // Say three blocks have count/reach 4/4, 20/3 and 6/4, leaving 0, 17 and 2 unread. The second
    // goes last, the bases become 0, 4 and 10, and 10 + 3 = 13 registers are declared; in type
    // order it would be 24 + 4 = 28. On a tie the earlier block is the one moved.
    for (size_t b = 1; b < blocks.size(); ++b)
        if (blocks[b].count - blocks[b].reach > blocks[last].count - blocks[last].reach) last = b;
    // The rotation shifts only the chosen block and keeps the order of the others. The empty test
    // matters because begin() + 1 would lie past the end of an empty vector.
    if (!blocks.empty()) std::rotate(blocks.begin() + ptrdiff_t(last), blocks.begin() + ptrdiff_t(last) + 1, blocks.end());
    int32_t next = 0;
    for (const Block& block : blocks) {
        // The whole block has to fit, not just the part that is read, because the stored location
        // covers all count registers even where the program declares fewer.
        if (next + block.count > registers) {
            error = std::string("the ") + (vertexStage ? "vertex" : "pixel") + " program reads more constants than its " +
                    std::to_string(registers) + " registers hold";
            return false;
        }
        layout.mLocations.push_back({int16_t(block.type), int16_t(next), 0, int16_t(block.count)});
        layout.mNeeded.Set(RxEffectParameterType(block.type));
        // The maximum over all blocks, since a block placed earlier could reach further than a
        // later one that is barely read.
        layout.mDeclared = std::max(layout.mDeclared, next + block.reach);
        next += block.count;
    }
    // Pixel textures take indices 0 to 15 and vertex textures start at 16, so the two stages of
    // one pass never share an index. Compose subtracts the 16 again when it names the vertex
    // uniforms.
    int32_t sampler = vertexStage ? 16 : 0;
    const int32_t lastSampler = vertexStage ? kSamplerIndexCount : 16;
    for (int32_t type = kEffectBufferTypeCount; type < eEffectParameter_Count; ++type) {
        const char* name = TextureName(type);
        if (!name || !NamesWord(text, name)) continue;
        if (sampler >= lastSampler) {
            error = std::string("the ") + (vertexStage ? "vertex" : "pixel") + " program reads too many textures";
            return false;
        }
        layout.mLocations.push_back({int16_t(type), int16_t(sampler++), 0, 1});
        layout.mNeeded.Set(RxEffectParameterType(type));
    }
    return true;
}

const char* const kComponents = "xyzw";

// One field read from the register file: a swizzle within a register, or a constructor across two.
std::string FieldAccessor(const char* file, int32_t base, const RxEffectParameterField& field) {
    // Offsets are in floats from the start of the block, and base is the block's first register.
    const int32_t offset = field.offset;
    const int32_t reg = base + offset / 4;
    auto at = [&](int32_t r) { return std::string(file) + "[" + std::to_string(r) + "]"; };
    // Four consecutive registers become the four columns of the mat4. The position within a
    // register is not looked at here, so a matrix field has to start on a register boundary.
    if (field.valueType == eEffectValue_Float4x4)
        return "mat4(" + at(reg) + ", " + at(reg + 1) + ", " + at(reg + 2) + ", " + at(reg + 3) + ")";
    // Any type other than the three smaller ones is read as four floats.
    const int32_t count = field.valueType == eEffectValue_Float    ? 1
                          : field.valueType == eEffectValue_Float2 ? 2
                          : field.valueType == eEffectValue_Float3 ? 3
                                                                   : 4;
    const int32_t first = offset % 4;
    // The field lies within one register: two floats at offset 5 with base 5 give register 6 and
    // first = 1, so the text is "(file[6].yz)".
    if (first + count <= 4) {
        if (count == 4) return "(" + at(reg) + ")";
        return "(" + at(reg) + "." + std::string(kComponents + first, size_t(count)) + ")";
    }
    // The field crosses into the next register, which a swizzle cannot do. Three floats at offset
    // 6 with base 5 are words 6, 7 and 8, giving "vec3(file[6].z, file[6].w, file[7].x)".
    std::string parts;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t word = offset + k;
        if (k) parts += ", ";
        parts += at(base + word / 4) + "." + kComponents[word % 4];
    }
    return "vec" + std::to_string(count) + "(" + parts + ")";
}

// Drops the leading underscore of a suffix: "_Foo" becomes "Foo". An empty suffix stays empty,
// which callers take to mean that the bit has no name.
std::string SuffixName(const std::string& suffix) { return suffix.size() > 1 && suffix[0] == '_' ? suffix.substr(1) : suffix; }

// Calls name once for each set bit with just that bit: bits = 5 asks for 1 and then 4. A bit
// without a name adds no define.
void AddBitDefines(std::string& out, const char* prefix, uint32_t bits, const std::function<std::string(uint32_t)>& name) {
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(bits & (1u << bit))) continue;
        const std::string text = SuffixName(name(1u << bit));
        if (!text.empty()) out += std::string("#define ") + prefix + text + " 1\n";
    }
}

// The names a build defines before its text (see Compose).
std::set<std::string> DefinesOf(int32_t effectType, uint32_t features, uint32_t variance) {
    // This set has to agree with the feature, variance and type defines that Compose writes. If a
    // name were missing here, ActiveText would drop a block that the driver compiles, and what the
    // block reads would have no register or sampler.
    std::set<std::string> names;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (features & (1u << bit)) {
            const std::string text = SuffixName(EffectFeatureSuffixText(effectType, 1u << bit));
            if (!text.empty()) names.insert("EFFECT_" + text);
        }
        if (variance & (1u << bit)) {
            const std::string text = SuffixName(EffectVarianceSuffixText(1u << bit));
            if (!text.empty()) names.insert("VARIANCE_" + text);
        }
    }
    if (const RxEffectTypeInfo* info = GetEffectTypeInfo(effectType); info && info->mDefine) names.insert(info->mDefine);
    return names;
}

// Builds the program in a fixed order: version, defines, uniforms, accessors, then the source
// text. The accessors have to precede the text because it uses field and texture names as if they
// were declared. The layout must come from the same stage and the same defines.
std::string Compose(int32_t effectType, uint32_t features, uint32_t variance, int32_t level, bool vertexStage,
                    const std::string& text, const StageLayout& layout) {
    // GLSL accepts only comments and blanks before #version, so it has to be the first thing
    // written.
    std::string out = "#version 330 core\n";
    AddBitDefines(out, "EFFECT_", features, [&](uint32_t bit) { return EffectFeatureSuffixText(effectType, bit); });
    AddBitDefines(out, "VARIANCE_", variance, [](uint32_t bit) { return EffectVarianceSuffixText(bit); });
    out += "#define EFFECT_QUALITY " + std::to_string(level) + "\n";
    if (const RxEffectTypeInfo* info = GetEffectTypeInfo(effectType); info && info->mDefine)
        out += std::string("#define ") + info->mDefine + " 1\n";
    const char* file = vertexStage ? "uVertexConstants" : "uPixelConstants";
    out += std::string("uniform vec4 ") + file + "[" + std::to_string(layout.mDeclared) + "];\n";
    for (const RxEffectBinaryDataCg::ParameterLocation& location : layout.mLocations) {
        // Parameter types from kEffectBufferTypeCount upwards are textures; lower ones are buffers
        // in the register file.
        if (location.mParameter >= kEffectBufferTypeCount) {
            // Vertex index 17 becomes "uVertexSampler1", pixel index 3 "uSampler3".
            const std::string sampler = vertexStage ? "uVertexSampler" + std::to_string(location.mLocation - 16)
                                                    : "uSampler" + std::to_string(location.mLocation);
            // The environment's reflection is a cube, sampled by direction.
            const char* kind = location.mParameter == eEffectParameter_SamplerEnvironmentMap ? "samplerCube " : "sampler2D ";
            // The source's own texture name becomes a macro for the numbered uniform, so the
            // uniform's name depends only on the sampler index.
            out += "uniform " + std::string(kind) + sampler + ";\n#define " + TextureName(location.mParameter) + " " + sampler + "\n";
            continue;
        }
        for (int32_t i = 0; i < ParameterTypes::FieldCount(); ++i) {
            const RxEffectParameterField& field = ParameterTypes::Field(i);
            if (field.parameterType != location.mParameter || !field.name) continue;
            // An array field becomes a function, since a macro without arguments cannot take an
            // index. Each step of i is one register: with the block at 8 and the field at float
            // 12, the body reads file[11 + i].
            if (field.arrayCount > 0) {
                out += std::string("vec4 ") + field.name + "(int i) { return " + file + "[" +
                       std::to_string(location.mLocation + field.offset / 4) + " + i]; }\n";
                continue;
            }
            // A macro costs nothing when the text does not use it, so the block's unread fields
            // are defined as well. Those may point past the declared registers, which does no harm
            // as long as they are never expanded.
            out += std::string("#define ") + field.name + " " + FieldAccessor(file, location.mLocation, field) + "\n";
        }
    }
    // The source's main is renamed so that the wrapper added below can call it and then adjust the
    // position it wrote.
    if (vertexStage) out += "#define main EffectMain\n";
    // Restarts the line count, so that line numbers in a compile log are those of the source file
    // and not of the composed text.
    out += "#line 1\n" + text;
    // Without a final newline the #undef below would join the last source line and no longer be a
    // directive.
    if (!text.empty() && text.back() != '\n') out += "\n";
    // The source writes clip depth from 0 to w, while OpenGL expects -w to w: with w = 2, z of 0,
    // 1 and 2 becomes -2, 0 and 2. Negating y turns the picture upside down relative to what the
    // source computed.
    if (vertexStage)
        out += "#undef main\nvoid main() {\n    EffectMain();\n    gl_Position.y = -gl_Position.y;\n"
               "    gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n}\n";
    return out;
}

// The device that checks programs: made on first use, without a screen.
std::unique_ptr<GfxDevice> gpChecker;
// Remembers a failed attempt too, so a machine that cannot create the device is not asked again
// for each effect.
bool gbCheckerTried = false;
std::string gCheckerError;

// Returns null if the device could not be made; BuildEffect then goes on without checking. The
// context is released right after creation because CheckPass acquires and releases it around each
// check.
GfxDevice* Checker() {
    if (!gbCheckerTried) {
        gbCheckerTried = true;
        gpChecker = GfxDevice::Create(eGfxBackend_OpenGL, GfxStartSettings(), &gCheckerError);
        if (gpChecker) gpChecker->ReleaseContext();
    }
    return gpChecker.get();
}

// Compiles both stages and links them just to see whether they work; no GL object outlives the
// call. On failure error starts with what, which names the file, variance and pass.
bool CheckPass(GfxDevice& gfx, const std::string& vertex, const std::string& pixel, const std::string& what,
               std::string& error) {
    gfx.AcquireContext();
    std::string log;
    std::shared_ptr<GfxShader> vs = gfx.CreateShader(eGfxShader_Vertex, vertex, &log);
    if (!vs) error = what + ": the vertex program does not compile: " + log;
    // The pixel stage is tried only after the vertex stage compiled, so the error and its log
    // belong to the first failure.
    std::shared_ptr<GfxShader> ps = vs ? gfx.CreateShader(eGfxShader_Pixel, pixel, &log) : nullptr;
    if (vs && !ps) error = what + ": the pixel program does not compile: " + log;
    bool linked = false;
    if (vs && ps) {
        const GLuint program = glCreateProgram();
        glAttachShader(program, static_cast<GLShader*>(vs.get())->GetName());
        glAttachShader(program, static_cast<GLShader*>(ps.get())->GetName());
        // Attribute and output locations take effect at link time, so they are bound before
        // glLinkProgram. Binding a name that the program does not use is allowed, so the full
        // lists can be given for every program.
        for (GLuint i = 0; i < 16; ++i) glBindAttribLocation(program, i, kDeviceAttributes[i]);
        for (GLuint i = 0; i < 4; ++i) glBindFragDataLocation(program, i, ("oColor" + std::to_string(i)).c_str());
        glLinkProgram(program);
        GLint status = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        linked = status == GL_TRUE;
        if (!linked) {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            // At least one byte is allocated even if the reported length is 0. The length includes
            // the terminating zero, so c_str() is used below to append only the message.
            std::string text(size_t(std::max(length, 1)), '\0');
            glGetProgramInfoLog(program, GLsizei(text.size()), nullptr, text.data());
            error = what + ": the programs do not link: " + text.c_str();
        }
        glDeleteProgram(program);
    }
    // The shaders are dropped while the context is still held. Left to the end of the function,
    // they would be destroyed after ReleaseContext, when their GL names could no longer be deleted
    // through it.
    vs.reset();
    ps.reset();
    gfx.ReleaseContext();
    return linked;
}

// Binary mode keeps the bytes as they are, with no newline conversion. An empty file is not an
// error: the text is then empty and the result true.
bool ReadText(const std::filesystem::path& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read \"" + path.string() + "\"";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// A list of name lists ([[..], ..]) as bit sets, each name found by the suffix text of one bit.
bool ReadBitSets(yajl_val value, const char* what, const std::function<std::string(uint32_t)>& suffix,
                 std::vector<uint32_t>& out, std::string& error) {
    // A missing list stands for one set with no bits, so the caller's loops still run once and
    // make the plain build. An empty list is an error instead; the plain set is written as [[]].
    if (!value) {
        out.push_back(0);
        return true;
    }
    if (!YAJL_IS_ARRAY(value) || value->u.array.len == 0) {
        error = std::string("\"") + what + "\" must be a list of name lists";
        return false;
    }
    for (size_t i = 0; i < value->u.array.len; ++i) {
        yajl_val names = value->u.array.values[i];
        if (!YAJL_IS_ARRAY(names)) {
            error = std::string("\"") + what + "\" must be a list of name lists";
            return false;
        }
        uint32_t bits = 0;
        for (size_t k = 0; k < names->u.array.len; ++k) {
            yajl_val name = names->u.array.values[k];
            const char* text = YAJL_IS_STRING(name) ? YAJL_GET_STRING(name) : nullptr;
            uint32_t found = 0;
            // The description gives names without the underscore that suffix texts carry, so it is
            // put back for the comparison. The lowest matching bit wins; a list naming the bits 1
            // and 4 ends up as 5.
            for (uint32_t bit = 0; text && bit < 32 && !found; ++bit)
                if (suffix(1u << bit) == std::string("_") + text) found = 1u << bit;
            if (!found) {
                error = std::string("\"") + what + "\" names \"" + (text ? text : "?") + "\", which is no such name";
                return false;
            }
            bits |= found;
        }
        out.push_back(bits);
    }
    return true;
}

// Null if the key is absent or if object is not a JSON object, so callers can look up members of a
// list item without testing its type first. The value still belongs to the tree.
yajl_val Member(yajl_val object, const char* name) {
    const char* path[] = {name, nullptr};
    return yajl_tree_get(object, path, yajl_t_any);
}

// Returns false for an unknown word and for a value that is not a string; out is left alone in
// both cases.
bool ReadAddress(yajl_val value, uint32_t& out) {
    const char* text = YAJL_IS_STRING(value) ? YAJL_GET_STRING(value) : "";
    // The sampler word's own numbering, which the device's address-mode table reads.
    if (std::strcmp(text, "clamp") == 0) out = 0;
    else if (std::strcmp(text, "wrap") == 0) out = 1;
    else if (std::strcmp(text, "border") == 0) out = 2;
    else return false;
    return true;
}

// One pass as read from the description. The texts are kept whole, since each combination of
// features and variance filters them anew.
struct PassSource {
    std::string mVertex;
    std::string mPixel;
    // The default render states with the forced values written over them.
    RxRenderStateBlock mStates;
    // Has bits only for the fields that the description forces, telling them apart from defaults
    // in mStates.
    RxRenderStateBlock mMask;
};

// Serializes the binary through a MetaStream into a stream and copies that stream into bytes.
// False if any step fails or the stream comes out empty.
bool WriteBinary(RxEffectBinary& binary, const std::string& name, std::vector<char>& bytes) {
    MetaStream writer;
    if (!writer.OpenForWrite(ResourceAddress(Symbol(name.c_str())), nullptr)) return false;
    const int32_t written =
        MetaPerformOperation(&binary, TypeDescriptionOf<RxEffectBinary>(), nullptr, MetaOperation_StreamMembers, &writer);
    Ptr<DataStream> stored;
    // Closed before the result of the write is looked at, so the writer is finished on the failing
    // path as well.
    writer.CloseToStream(&stored);
    if (written != eMetaOp_Succeed || !stored || stored->GetSize() <= 0) return false;
    bytes.resize(size_t(stored->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    return stored->Read(op);
}

} // namespace

// BuildEffect and ComposeEffectProgram look up state layouts, effect types and parameter fields,
// so this has to run before either of them.
void PrepareEffectBuild() {
    RxRenderStateBlock::InitLayout();
    RxSamplerStateBlock::InitLayout();
    InitEffectTypeTable();
    InitEffectParameterTables();
    ComputeEffectTableStamp();
}

// Clearing the flag along with the device lets a later build create a new one; otherwise Checker
// would keep returning null.
void EndEffectBuild() {
    gpChecker.reset();
    gbCheckerTried = false;
}

// Takes one stage through the same layout and composition as BuildEffect, without compiling it or
// storing a binary. Features and variance are used as given, with none of the reduction that
// BuildEffect applies.
std::string ComposeEffectProgram(int32_t effectType, uint32_t features, uint32_t variance, int32_t level,
                                 bool vertexStage, const std::string& text) {
    StageLayout layout;
    std::string error;
    LayOutStage(ActiveText(text, DefinesOf(effectType, features, variance)), vertexStage, layout, error);
    return Compose(effectType, features, variance, level, vertexStage, text, layout);
}

// Reads and validates the whole description before building anything. On false, error tells why,
// and result may already hold files finished before the failure, so it is meant for use only after
// true.
bool BuildEffect(const std::string& sourcePath, EffectBuildResult& result, std::string& error) {
    result = EffectBuildResult();
    const std::filesystem::path source(sourcePath);
    std::string json;
    if (!ReadText(source, json, error)) return false;
    char message[256] = {};
    Tree tree(yajl_tree_parse(json.c_str(), message, sizeof message));
    if (!tree || !YAJL_IS_OBJECT(tree.get())) {
        // The message stays empty if the text is valid JSON whose root is something other than an
        // object. The loop below trims the line end that yajl puts after its own message, or the
        // blank left when there is none.
        error = std::string("not a JSON object: ") + message;
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
    yajl_val root = tree.get();
    yajl_val typeName = Member(root, "type");
    int32_t type = -1;
    // A missing "type" or one that is not a string skips the loop and leaves -1. The table may
    // have entries without info or name, which are passed over.
    for (int32_t t = 0; t < eEffectType_Count && YAJL_IS_STRING(typeName); ++t)
        if (const RxEffectTypeInfo* info = GetEffectTypeInfo(t); info && info->mName &&
                                                                 std::strcmp(info->mName, YAJL_GET_STRING(typeName)) == 0)
            type = t;
    if (type < 0) {
        error = "\"type\" must name an effect type";
        return false;
    }
    std::vector<uint32_t> featureSets;
    std::vector<uint32_t> varianceSets;
    if (!ReadBitSets(Member(root, "features"), "features", [&](uint32_t bit) { return EffectFeatureSuffixText(type, bit); },
                     featureSets, error) ||
        !ReadBitSets(Member(root, "variances"), "variances", [](uint32_t bit) { return EffectVarianceSuffixText(bit); },
                     varianceSets, error))
        return false;
    std::vector<int32_t> levels;
    if (yajl_val list = Member(root, "levels")) {
        // A value that is not a list adds no level and so meets the same error as an empty list,
        // after the loop.
        for (size_t i = 0; YAJL_IS_ARRAY(list) && i < list->u.array.len; ++i) {
            yajl_val level = list->u.array.values[i];
            if (!YAJL_IS_INTEGER(level) || (YAJL_GET_INTEGER(level) != 0 && YAJL_GET_INTEGER(level) != 1)) {
                error = "\"levels\" must be a list of 0 and 1";
                return false;
            }
            if (!EffectTypeHasLevel(type, int32_t(YAJL_GET_INTEGER(level)))) {
                error = "the type has no binaries at level " + std::to_string(YAJL_GET_INTEGER(level));
                return false;
            }
            levels.push_back(int32_t(YAJL_GET_INTEGER(level)));
        }
        if (levels.empty()) {
            error = "\"levels\" must be a list of 0 and 1";
            return false;
        }
    } else {
        // With no "levels" given, each of 0 and 1 for which the type has binaries is built.
        for (int32_t level : {0, 1})
            if (EffectTypeHasLevel(type, level)) levels.push_back(level);
    }

    std::vector<PassSource> passes;
    yajl_val passList = Member(root, "passes");
    if (!YAJL_IS_ARRAY(passList) || passList->u.array.len == 0) {
        error = "\"passes\" must list at least one pass";
        return false;
    }
    for (size_t i = 0; i < passList->u.array.len; ++i) {
        yajl_val pass = passList->u.array.values[i];
        // The reference points into the vector, so it holds only until the next emplace_back,
        // which comes with the next round of the loop.
        PassSource& made = passes.emplace_back();
        yajl_val vertex = Member(pass, "vertex");
        yajl_val pixel = Member(pass, "pixel");
        if (!YAJL_IS_STRING(vertex) || !YAJL_IS_STRING(pixel)) {
            error = "pass " + std::to_string(i) + " must name a \"vertex\" and a \"pixel\" file";
            return false;
        }
        // File names are taken relative to the folder of the description, not to the working
        // directory.
        if (!ReadText(source.parent_path() / YAJL_GET_STRING(vertex), made.mVertex, error) ||
            !ReadText(source.parent_path() / YAJL_GET_STRING(pixel), made.mPixel, error))
            return false;
        made.mStates = RxRenderStateBlock::sDefault;
        // The mask starts clear, so a pass without "states" forces nothing, although its state
        // block is filled with defaults.
        for (unsigned int& word : made.mMask.mData) word = 0;
        if (yajl_val states = Member(pass, "states")) {
            for (size_t k = 0; YAJL_IS_OBJECT(states) && k < states->u.object.len; ++k) {
                const char* key = states->u.object.keys[k];
                yajl_val value = states->u.object.values[k];
                const auto* row = std::find_if(std::begin(kStateNames), std::end(kStateNames),
                                               [&](const auto& r) { return std::strcmp(r.mName, key) == 0; });
                // For an unknown key the default-made layout only gives the reference something to
                // bind to; the test below stops at the missing row before the width is used.
                const RxRenderStateBlock::FieldLayout& field =
                    row != std::end(kStateNames) ? RxRenderStateBlock::Layout(row->mField) : RxRenderStateBlock::FieldLayout();
                // Shifting the mask down gives the largest value the field can hold: mask 0x70
                // with shift 4 allows up to 7. Larger values are refused, as they would not fit
                // the field.
                if (row == std::end(kStateNames) || !YAJL_IS_INTEGER(value) || YAJL_GET_INTEGER(value) < 0 ||
                    uint64_t(YAJL_GET_INTEGER(value)) > uint64_t(field.mMask >> field.mShift)) {
                    error = std::string("pass ") + std::to_string(i) + " forces \"" + key + "\", no state of that name and width";
                    return false;
                }
                made.mStates.SetField(row->mField, uint32_t(YAJL_GET_INTEGER(value)));
                made.mMask.SetFieldBits(row->mField);
            }
        }
    }

    DCArray<RxEffectBinaryDataCg::SamplerState> samplers;
    if (yajl_val list = Member(root, "samplers")) {
        for (size_t i = 0; YAJL_IS_ARRAY(list) && i < list->u.array.len; ++i) {
            yajl_val item = list->u.array.values[i];
            yajl_val texture = Member(item, "texture");
            int32_t parameter = -1;
            // Only texture types are searched, by the same names that the sources use, so a
            // buffer's name is not accepted here.
            for (int32_t t = kEffectBufferTypeCount; t < eEffectParameter_Count && YAJL_IS_STRING(texture); ++t)
                if (const char* name = TextureName(t); name && std::strcmp(name, YAJL_GET_STRING(texture)) == 0) parameter = t;
            if (parameter < 0) {
                error = "sampler " + std::to_string(i) + " must name a texture (\"sDiffuseMap\", ...)";
                return false;
            }
            RxEffectBinaryDataCg::SamplerState state;
            state.mParameter = parameter;
            // As with render states, the mask marks just the fields that the description sets.
            state.mStateMask.mData = 0;
            const struct {
                const char* mKey;
                RxSamplerStateBlock::Field mField;
            } fields[] = {{"addressU", RxSamplerStateBlock::eSamplerAddressU},
                          {"addressV", RxSamplerStateBlock::eSamplerAddressV},
                          {"filtering", RxSamplerStateBlock::eSamplerFiltered}};
            for (const auto& field : fields) {
                yajl_val value = Member(item, field.mKey);
                // An absent key leaves its mask bits clear, so that field does not count as set
                // for this sampler.
                if (!value) continue;
                uint32_t number = 0;
                const bool filter = field.mField == RxSamplerStateBlock::eSamplerFiltered;
                const char* text = YAJL_IS_STRING(value) ? YAJL_GET_STRING(value) : "";
                const bool known = filter ? (std::strcmp(text, "point") == 0 || std::strcmp(text, "linear") == 0)
                                          : ReadAddress(value, number);
                if (!known) {
                    error = "sampler " + std::to_string(i) + " has a \"" + field.mKey + "\" of no known value";
                    return false;
                }
                // ReadAddress has already filled number for the two address fields; only filtering
                // gets its value here, 0 for "point" and 1 for "linear".
                if (filter) number = std::strcmp(text, "linear") == 0 ? 1 : 0;
                state.mStateBlock.SetField(field.mField, number);
                state.mStateMask.SetFieldBits(field.mField);
            }
            samplers.Push(state);
        }
    }

    GfxDevice* checker = Checker();
    // Lets the caller tell a build whose programs were compiled and linked from one stored without
    // that check.
    result.mbChecked = checker != nullptr;
    std::set<std::string> names;
    for (int32_t level : levels) {
        for (uint32_t requested : featureSets) {
            uint32_t features = requested;
            uint32_t unused = 0;
            // Only the features matter at this point, so a variance of 0 is passed and what comes
            // back in unused is ignored.
            ReduceEffectFeatures(type, level, features, unused);
            const std::string fileName = EffectBinaryFileName(type, features, level);
            // A set that changes under reduction is refused rather than built under the reduced
            // name, so the description lists exactly the features that each file is built with.
            if (features != requested) {
                error = "the features" + EffectFeatureSuffixText(type, requested) + " reduce to" +
                        EffectFeatureSuffixText(type, features) + ": list them as they reduce";
                return false;
            }
            // A level or feature set listed twice also ends here, since both give the same file
            // name.
            if (!names.insert(fileName).second) {
                error = "two feature sets make \"" + fileName + "\"";
                return false;
            }
            RxEffectBinary binary(type, features, level);
            std::set<uint32_t> variances;
            for (uint32_t wanted : varianceSets) {
                uint32_t reducedFeatures = features;
                uint32_t variance = wanted;
                ReduceEffectFeatures(type, level, reducedFeatures, variance);
                // Different requested variances may reduce to the same one. Only the first makes
                // an entry, so no two entries of a binary share a variance.
                if (!variances.insert(variance).second) continue;
                auto* entry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
                if (!entry) {
                    error = "out of memory";
                    return false;
                }
                entry->mVariance = variance;
                // The entry goes into the binary while still empty; the lines below go on filling
                // it through the same pointer.
                binary.AddEntry(entry);
                for (size_t p = 0; p < passes.size(); ++p) {
                    StageLayout vertexLayout;
                    StageLayout pixelLayout;
                    const std::set<std::string> defines = DefinesOf(type, features, variance);
                    // Kept in a variable because two steps search it: the register layout and the
                    // list of vertex attributes. Both then see only what this build compiles.
                    const std::string activeVertex = ActiveText(passes[p].mVertex, defines);
                    if (!LayOutStage(activeVertex, true, vertexLayout, error) ||
                        !LayOutStage(ActiveText(passes[p].mPixel, defines), false, pixelLayout, error))
                        return false;
                    // The layout comes from the filtered text, but Compose gets the full one, so
                    // that line numbers in errors still match the file.
                    const std::string vertexText =
                        Compose(type, features, variance, level, true, passes[p].mVertex, vertexLayout);
                    const std::string pixelText = Compose(type, features, variance, level, false, passes[p].mPixel, pixelLayout);
                    const std::string what = fileName + " variance" + EffectVarianceSuffixText(variance) + " pass " +
                                             std::to_string(p);
                    if (checker && !CheckPass(*checker, vertexText, pixelText, what, error)) return false;
                    RxEffectBinaryDataCg::Pass pass;
                    // Stores a 4-byte version token followed by the text without a terminating
                    // zero: 100 characters make 104 bytes. A reader has to take the length from
                    // the buffer.
                    auto store = [](BinaryBuffer& buffer, uint32_t token, const std::string& text) {
                        std::vector<uint8_t> bytes(4 + text.size());
                        std::memcpy(bytes.data(), &token, 4);
                        std::memcpy(bytes.data() + 4, text.data(), text.size());
                        return buffer.SetData(int32_t(bytes.size()), bytes.data());
                    };
                    if (!store(pass.mVertexProgram, kVertexProgramVersion, vertexText) ||
                        !store(pass.mFragmentProgram, kPixelProgramVersion, pixelText)) {
                        error = "out of memory";
                        return false;
                    }
                    // Collects the vertex streams the pass needs: a program reading aPosition and
                    // aNormal sets bits 0 and 2, which makes 0x5.
                    for (const auto& attribute : kAttributes)
                        if (NamesWord(activeVertex, attribute.mName))
                            pass.mVertexDecl.mStreamFlags |= 1u << uint32_t(attribute.mSlot);
                    for (const auto& location : vertexLayout.mLocations) pass.mVertexParameters.Push(location);
                    for (const auto& location : pixelLayout.mLocations) pass.mFragmentParameters.Push(location);
                    pass.mStateBlock = passes[p].mStates;
                    pass.mStateMask = passes[p].mMask;
                    // A parameter counts as needed if either stage reads it. The pass gets its own
                    // set, while the entry's set grows over all of its passes.
                    for (int32_t t = 0; t < eEffectParameter_Count; ++t)
                        if (vertexLayout.mNeeded.Test(RxEffectParameterType(t)) || pixelLayout.mNeeded.Test(RxEffectParameterType(t))) {
                            pass.mNeededParameters.Set(RxEffectParameterType(t));
                            entry->mNeededParameters.Set(RxEffectParameterType(t));
                        }
                    pass.mRenderTargetCount = 1;
                    entry->mPasses.Push(pass);
                }
                // The sampler list belongs to the whole entry, not to a pass, so each variance
                // gets the same full copy.
                for (int32_t s = 0; s < samplers.GetSize(); ++s) entry->mSamplerState.Push(samplers[s]);
            }
            // Added only once all variances of the file are built and, where there is a device,
            // checked; a failing program leaves no entry for its file.
            EffectBuildFile& file = result.mFiles.emplace_back();
            file.mName = fileName;
            if (!WriteBinary(binary, fileName, file.mBytes)) {
                error = "\"" + fileName + "\" could not be written";
                return false;
            }
        }
    }
    return true;
}
