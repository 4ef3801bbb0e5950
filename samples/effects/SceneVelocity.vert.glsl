// The velocity pass: the vertex placed as the mesh effect places it, this frame and, from the object's and the
// camera's last transforms, the frame before (the bones' last pose is not kept: a skinned mesh moves with its
// object only).
in vec3 aPosition;
#ifdef EFFECT_SKN
in vec4 aBlendWeight;
in vec4 aBlendIndices;
#endif
out vec4 vNow;
out vec4 vBefore;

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
    vec4 before = vec4(dot(sPrevWorldMatrix(0), local), dot(sPrevWorldMatrix(1), local),
                       dot(sPrevWorldMatrix(2), local), 1.0);
    vNow = world * sViewProjectionMatrix;
    vBefore = before * sPrevViewProjectionMatrix;
    gl_Position = vNow;
}
