// A caster's depth in a shadow map: the vertex placed as the mesh effect places it (bent by its bones with
// SKN), seen through the light camera of the map's view. The alpha-tested build hands on the texture
// coordinate for its cut-out.
in vec3 aPosition;
#ifdef SHADOWMAP_ALPHATEST
in vec2 aTexCoord0;
out vec2 vTexCoord;
#endif
#ifdef EFFECT_SKN
in vec4 aBlendWeight;
in vec4 aBlendIndices;
#endif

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
#ifdef SHADOWMAP_ALPHATEST
#ifdef EFFECT_SKN
    vTexCoord = aTexCoord0;
#else
    vTexCoord = aTexCoord0.x * sTextureMatrix0.xy + aTexCoord0.y * sTextureMatrix0.zw + sTextureMatrix1.xy;
#endif
#endif
    gl_Position = world * sViewProjectionMatrix;
}
