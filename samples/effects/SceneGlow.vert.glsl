// The glow pass places the vertex as the mesh effect does (bent by its bones with SKN) and hands on the
// texture coordinate.
in vec3 aPosition;
in vec2 aTexCoord0;
#ifdef EFFECT_SKN
in vec4 aBlendWeight;
in vec4 aBlendIndices;
#endif
out vec2 vTexCoord;

void main() {
    vec4 local = vec4(aPosition, 1.0);
#ifdef EFFECT_SKN
    vec4 row0 = vec4(0.0), row1 = vec4(0.0), row2 = vec4(0.0);
    for (int k = 0; k < 4; ++k) {
        int bone = int(aBlendIndices[k] + 0.5) * 3;
        row0 += aBlendWeight[k] * sSkinningMatrices(bone);
        row1 += aBlendWeight[k] * sSkinningMatrices(bone + 1);
        row2 += aBlendWeight[k] * sSkinningMatrices(bone + 2);
    }
    local = vec4(dot(row0, local), dot(row1, local), dot(row2, local), 1.0);
#endif
    vec4 world = vec4(dot(sWorldMatrix(0), local), dot(sWorldMatrix(1), local), dot(sWorldMatrix(2), local), 1.0);
#ifdef EFFECT_SKN
    // The bone rows fill the skinned build's registers: its texture coordinates stay as they are.
    vTexCoord = aTexCoord0;
#else
    vTexCoord = aTexCoord0.x * sTextureMatrix0.xy + aTexCoord0.y * sTextureMatrix0.zw + sTextureMatrix1.xy;
#endif
    gl_Position = world * sViewProjectionMatrix;
}
