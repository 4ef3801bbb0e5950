// The particle program's pixel side: the sprite sheet's frame times the particle's colour; SMOOTH blends into
// the next frame as the particle ages.
in vec2 vTexCoordA;
in vec2 vTexCoordB;
in float vFrameBlend;
in vec4 vColor;
out vec4 oColor0;

void main() {
    vec4 sprite = texture(sDiffuseMap, vTexCoordA);
#ifdef EFFECT_SMOOTH
    sprite = mix(sprite, texture(sDiffuseMap, vTexCoordB), vFrameBlend);
#endif
    oColor0 = sprite * vColor;
}
