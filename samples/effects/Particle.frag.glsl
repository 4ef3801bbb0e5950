// The particle program's pixel side: the sprite sheet's frame times the particle's colour; SMOOTH blends into
// the next frame as the particle ages; SOFTZ fades the particle where it nears the scene behind it (the
// linear-depth target holds each pixel's distance along the view; none drawn reads 0 and fades nothing).
// CC lays the scene's colour plane over the particle at the plane's opacity; the emitter's colour correction
// (0..1) keeps that share of the particle's own colour, so a flame can stay warm in a scene washed blue.
in vec2 vTexCoordA;
in vec2 vTexCoordB;
in float vFrameBlend;
in vec4 vColor;
#ifdef EFFECT_CC
in float vColorCorrection;
#endif
out vec4 oColor0;

void main() {
    vec4 sprite = texture(sDiffuseMap, vTexCoordA);
#ifdef EFFECT_SMOOTH
    sprite = mix(sprite, texture(sDiffuseMap, vTexCoordB), vFrameBlend);
#endif
    oColor0 = sprite * vColor;
#ifdef EFFECT_CC
    float plane = sColorPlaneColor.a * (1.0 - clamp(vColorCorrection, 0.0, 1.0));
    oColor0.rgb = mix(oColor0.rgb, sColorPlaneColor.rgb, plane);
#endif
#ifdef EFFECT_SOFTZ
    float scene = texture(sLinearDepthMap, gl_FragCoord.xy / vec2(textureSize(sLinearDepthMap, 0))).r;
    if (scene > 0.0) oColor0.a *= clamp((scene - 1.0 / gl_FragCoord.w) * 4.0, 0.0, 1.0);
#endif
}
