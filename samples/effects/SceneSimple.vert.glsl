// The simple effects' vertex program: the object's world rows and the camera place the vertex; VCOL brings a
// colour per vertex, the textured type its texture coordinates, CLP the world position for the clip plane.
in vec3 aPosition;
#ifdef EFFECT_VCOL
in vec4 aColor0;
out vec4 vColor;
#endif
#ifdef DIFFUSE_TEXTURE
in vec2 aTexCoord0;
out vec2 vTexCoord;
#endif
#ifdef VARIANCE_CLP
out vec4 vWorld;
#endif

void main() {
    vec4 local = vec4(aPosition, 1.0);
    vec4 world = vec4(dot(sWorldMatrix(0), local), dot(sWorldMatrix(1), local), dot(sWorldMatrix(2), local), 1.0);
    gl_Position = world * sViewProjectionMatrix;
#ifdef EFFECT_VCOL
    vColor = aColor0;
#endif
#ifdef DIFFUSE_TEXTURE
    vTexCoord = aTexCoord0;
#endif
#ifdef VARIANCE_CLP
    vWorld = world;
#endif
}
