// The mesh effect's vertex program: the object's world rows place the vertex and turn its normal; VCOL brings
// a colour per vertex and the baked light of the static lights (the second colour, a half of the light);
// SKN first bends the vertex by up to four bones of the palette (three rows a bone). The texture coordinate
// goes through the diffuse texture's transform (its 2x2 part, then its move).
in vec3 aPosition;
in vec3 aNormal;
in vec2 aTexCoord0;
#ifdef EFFECT_VCOL
in vec4 aColor0;
in vec4 aColor1;
out vec4 vColor;
out vec3 vBakedLight;
#endif
#ifdef EFFECT_SKN
in vec4 aBlendWeight;
in vec4 aBlendIndices;
#endif
out vec2 vTexCoord;
out vec3 vWorld;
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
    vWorld = vec3(dot(sWorldMatrix(0), local), dot(sWorldMatrix(1), local), dot(sWorldMatrix(2), local));
    vNormal = vec3(dot(sWorldMatrix(0), normal), dot(sWorldMatrix(1), normal), dot(sWorldMatrix(2), normal));
#ifdef EFFECT_SKN
    // The bone rows fill the skinned build's registers: its texture coordinates stay as they are.
    vTexCoord = aTexCoord0;
#else
    vTexCoord = aTexCoord0.x * sTextureMatrix0.xy + aTexCoord0.y * sTextureMatrix0.zw + sTextureMatrix1.xy;
#endif
#ifdef EFFECT_VCOL
    vColor = aColor0;
    vBakedLight = aColor1.rgb * 2.0;
#endif
    gl_Position = vec4(vWorld, 1.0) * sViewProjectionMatrix;
}
