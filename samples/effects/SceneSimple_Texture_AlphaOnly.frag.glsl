// Shapes from a texture's alpha alone (the text's shadow): the colour is the draw's times the vertex's (VCOL),
// the texture only says where it shows. CLP drops what lies behind the clip plane.
#ifdef EFFECT_VCOL
in vec4 vColor;
#endif
in vec2 vTexCoord;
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
    color.a *= texture(sDiffuseMap, vTexCoord).a;
    oColor0 = color;
}
