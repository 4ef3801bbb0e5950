// The geometry pass's targets: the world normal packed into the first (alpha 1 where GLOW marks the surface
// for the glow pass), and the distance along the view (the clip w) into the linear-depth target, which follows
// the brush target when the brush is on. The alpha-tested build drops what its diffuse alpha leaves out.
in vec3 vNormal;
#ifdef GBUFFER_ALPHATEST
in vec2 vTexCoord;
#endif
out vec4 oColor0;
out vec4 oColor1;
#ifdef EFFECT_BRUSH
out vec4 oColor2;
#endif

void main() {
#ifdef GBUFFER_ALPHATEST
    if (texture(sDiffuseMap, vTexCoord).a < 0.5) discard;
#endif
    vec3 normal = normalize(vNormal) * 0.5 + vec3(0.5);
#ifdef EFFECT_GLOW
    oColor0 = vec4(normal, 1.0);
#else
    oColor0 = vec4(normal, 0.0);
#endif
    float linearDepth = 1.0 / gl_FragCoord.w;
#ifdef EFFECT_BRUSH
    oColor1 = vec4(normal, 1.0);
    oColor2 = vec4(linearDepth);
#else
    oColor1 = vec4(linearDepth);
#endif
}
