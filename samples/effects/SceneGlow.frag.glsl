// What a glowing surface adds to the glow target: its diffuse colour scaled by the set's glow intensity (and
// by the material's emissive intensity with EMIS). The alpha-tested build drops what its alpha leaves out; the
// alpha-blended one weighs the glow by its alpha.
in vec2 vTexCoord;
out vec4 oColor0;

void main() {
    vec4 base = texture(sDiffuseMap, vTexCoord) * sMaterialDiffuseColor;
#ifdef GLOW_ALPHATEST
    if (base.a < 0.5) discard;
#endif
    float glow = max(sGlowIntensity, 0.0);
#ifdef EFFECT_EMIS
    glow *= max(sMaterialEmissiveIntensity, 0.0);
#endif
#ifdef GLOW_ALPHABLEND
    glow *= base.a;
#endif
    oColor0 = vec4(base.rgb * glow, 1.0);
}
