// Only the depth of a caster counts in its shadow map (the map's pass has no colour target); the
// alpha-tested build leaves out what its diffuse alpha cuts away, so leaves cast leaf-shaped shadows.
#ifdef SHADOWMAP_ALPHATEST
in vec2 vTexCoord;
#endif
out vec4 oColor0;

void main() {
#ifdef SHADOWMAP_ALPHATEST
    if (texture(sDiffuseMap, vTexCoord).a < 0.5) discard;
#endif
    oColor0 = vec4(0.0);
}
