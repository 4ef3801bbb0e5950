// The mesh effect's vertex program: the object's world rows place the vertex and turn its normal; VCOL brings
// a colour per vertex.
in vec3 aPosition;
in vec3 aNormal;
in vec2 aTexCoord0;
#ifdef EFFECT_VCOL
in vec4 aColor0;
out vec4 vColor;
#endif
out vec2 vTexCoord;
out vec3 vWorld;
out vec3 vNormal;

void main() {
    vec4 local = vec4(aPosition, 1.0);
    vec4 normal = vec4(aNormal, 0.0);
    vWorld = vec3(dot(sWorldMatrix(0), local), dot(sWorldMatrix(1), local), dot(sWorldMatrix(2), local));
    vNormal = vec3(dot(sWorldMatrix(0), normal), dot(sWorldMatrix(1), normal), dot(sWorldMatrix(2), normal));
    vTexCoord = aTexCoord0;
#ifdef EFFECT_VCOL
    vColor = aColor0;
#endif
    gl_Position = vec4(vWorld, 1.0) * sViewProjectionMatrix;
}
