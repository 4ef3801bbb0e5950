#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The project tool that turns an effect source ("<Type>.effect.json" and the GLSL files it names) into the
// ".rxfxb" binaries the engine loads: one file per feature set and quality level, named as the engine names
// them, each with one PC entry per variance.
//
// The source: {"type": "<effect type name>", "features": [[<feature names>], ...], "variances": [[<variance
// names>], ...], "levels": [0, 1], "passes": [{"vertex": file, "pixel": file, "states": {<state>: value}}],
// "samplers": [{"texture": "sDiffuseMap", "addressU": "clamp" | "wrap" | "border", "addressV": ...,
// "filtering": "point" | "linear"}]}. Names are the suffixes of the binary names without their "_" ("VCOL",
// "A", "CLP"); "features" defaults to [[]], "variances" to [[]], "levels" to the levels the type has. Files
// are read beside the source. "states" forces render-state fields: "ZEnable", "ZWriteEnable", "ZFunc",
// "CullMode", "BlendEnable", "SrcBlend", "DestBlend", "ColorWriteMask".
//
// Each program is "#version 330 core", then a "#define EFFECT_<name> 1" per feature bit, "VARIANCE_<name> 1"
// per variance bit, "EFFECT_QUALITY <level>" and the type's own define, then the register files
// (uVertexConstants or uPixelConstants) and an accessor per field of every constant buffer the text names,
// "#define sDiffuseMap uSampler0" for each texture it names, then the text. Matrices read as mat4 (multiply a
// row vector on the left), arrays as functions (sWorldMatrix(0)). A vertex program's main is followed by the
// device's epilogue (y flipped, depth mapped from 0..1). The vertex attributes it declares (aPosition,
// aTexCoord0, aColor0, aNormal, ...) give the pass its vertex streams. Buffers, textures and attributes are
// looked for only in the lines the build compiles: "#ifdef EFFECT_SKN" ... "#endif" (also "#ifndef", "#if
// defined(...)" and "#else") around them keeps them out of the builds without that define.
//
// Every program is compiled and each pass linked on a headless OpenGL device; a failure refuses the build with
// the compiler's log. Without such a device the programs are written unchecked and checked is false.
struct EffectBuildFile {
    std::string mName;
    std::vector<char> mBytes;
};

struct EffectBuildResult {
    std::vector<EffectBuildFile> mFiles;
    bool mbChecked = false;
};

// The effect tables and state layouts the tool needs; a program that has started the effect manager has them.
void PrepareEffectBuild();

// False with the reason in error; nothing is written here (the caller writes the files).
bool BuildEffect(const std::string& sourcePath, EffectBuildResult& result, std::string& error);

// The program text the tool would compile for one stage of a pass (for tools and tests).
std::string ComposeEffectProgram(int32_t effectType, uint32_t features, uint32_t variance, int32_t level,
                                 bool vertexStage, const std::string& text);

// Gives back the checking device.
void EndEffectBuild();
