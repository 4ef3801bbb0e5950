// The geometry pass lays the depth the main pass tests against, so it places the vertex exactly as the mesh
// effect does (bent by its bones with SKN); it also hands on the world normal and, for the alpha-tested
// build, the texture coordinate.
in vec3 aPosition;
in vec3 aNormal;
#ifdef GBUFFER_ALPHATEST
in vec2 aTexCoord0;
out vec2 vTexCoord;
#endif
#ifdef EFFECT_SKN
in vec4 aBlendWeight;
in vec4 aBlendIndices;
#endif
out vec3 vNormal;

void main() {
    vec4 local = vec4(aPosition, 1.0);
    vec4 normal = vec4(aNormal, 0.0);
#ifdef EFFECT_SKN
    vec4 row0 = vec4(0.0), row1 = vec4(0.0), row2 = vec4(0.0);
    for (int k = 0; k < 4; ++k) {
        int bone = int(aBlendIndices[k] + 0.5) * 3;
        row0 += aBlendWeight[k] * sSkinningMatrices(bone);
        row1 += aBlendWeight[k] * sSkinningMatrices(bone + 1);
        row2 += aBlendWeight[k] * sSkinningMatrices(bone + 2);
    }
    local = vec4(dot(row0, local), dot(row1, local), dot(row2, local), 1.0);
    normal = vec4(dot(row0, normal), dot(row1, normal), dot(row2, normal), 0.0);
#endif
    vec4 world = vec4(dot(sWorldMatrix(0), local), dot(sWorldMatrix(1), local), dot(sWorldMatrix(2), local), 1.0);
    vNormal = vec3(dot(sWorldMatrix(0), normal), dot(sWorldMatrix(1), normal), dot(sWorldMatrix(2), normal));
#ifdef GBUFFER_ALPHATEST
#ifdef EFFECT_SKN
    // The bone rows fill the skinned build's registers: its texture coordinates stay as they are.
    vTexCoord = aTexCoord0;
#else
    vTexCoord = aTexCoord0.x * sTextureMatrix0.xy + aTexCoord0.y * sTextureMatrix0.zw + sTextureMatrix1.xy;
#endif
#endif
    gl_Position = world * sViewProjectionMatrix;
}
