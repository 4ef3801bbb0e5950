// Distance-field glyphs: the texture's alpha is the distance to the outline, 0.5 on it. The edge is smoothed
// over the text's own smoothness (its "Text Distance Field Smoothness", in distance units) when it has one,
// else over about one pixel of the screen, whatever the text's size, by the distance's own screen-space slope;
// the draw's and the vertex's colours (VCOL) tint it. CLP drops what lies behind the clip plane.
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
    float distance = texture(sDiffuseMap, vTexCoord).a;
    float smoothness = sTextSmoothness > 0.0 ? sTextSmoothness : max(fwidth(distance) * 0.75, 0.001);
    vec4 color = sSimpleColor;
#ifdef EFFECT_VCOL
    color *= vColor;
#endif
    color.a *= smoothstep(0.5 - smoothness, 0.5 + smoothness, distance);
    oColor0 = color;
}
