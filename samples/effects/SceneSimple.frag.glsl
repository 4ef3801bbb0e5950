// The simple effects' pixel program: the draw's colour, times the vertex colour (VCOL) and the diffuse texture
// (the textured type); CLP drops what lies behind the clip plane.
#ifdef EFFECT_VCOL
in vec4 vColor;
#endif
#ifdef DIFFUSE_TEXTURE
in vec2 vTexCoord;
#endif
#ifdef VARIANCE_CLP
in vec4 vWorld;
#endif
out vec4 oColor0;

void main() {
#ifdef VARIANCE_CLP
    if (dot(vWorld, sClipPlane) < 0.0) discard;
#endif
    vec4 color = sSimpleColor;
#ifdef EFFECT_VCOL
    color *= vColor;
#endif
#ifdef DIFFUSE_TEXTURE
    color *= texture(sDiffuseMap, vTexCoord);
#endif
    oColor0 = color;
}
