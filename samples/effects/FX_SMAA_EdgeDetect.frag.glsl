// Morphological anti-aliasing, first of three passes: marks where the luma steps between a pixel and its
// left neighbour (red) and its neighbour above (green). Steps below the threshold are texture detail, not
// edges, and are left alone.
out vec4 oColor0;

const float kThreshold = 0.1;

float Luma(ivec2 at, ivec2 last) {
    return dot(texelFetch(sPostInput0, clamp(at, ivec2(0), last), 0).rgb, vec3(0.2126, 0.7152, 0.0722));
}

void main() {
    ivec2 last = textureSize(sPostInput0, 0) - ivec2(1);
    ivec2 at = ivec2(gl_FragCoord.xy);
    float luma = Luma(at, last);
    vec2 delta = abs(vec2(luma - Luma(at - ivec2(1, 0), last), luma - Luma(at + ivec2(0, 1), last)));
    // The first column and the top row have no neighbour beyond them.
    if (at.x == 0) delta.x = 0.0;
    if (at.y == last.y) delta.y = 0.0;
    oColor0 = vec4(step(vec2(kThreshold), delta), 0.0, 0.0);
}
