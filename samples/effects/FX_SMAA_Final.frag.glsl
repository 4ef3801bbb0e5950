// Morphological anti-aliasing, last pass: each pixel blends in its neighbours across the edges the second
// pass weighted; its left and upper edges are stored with it, its right and lower ones with the neighbours
// there. Pixels without edges keep their colour exactly.
out vec4 oColor0;

void main() {
    ivec2 last = textureSize(sPostInput0, 0) - ivec2(1);
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec4 own = texelFetch(sPostInput1, at, 0);
    float left = own.r;
    float up = own.g;
    float right = at.x < last.x ? texelFetch(sPostInput1, at + ivec2(1, 0), 0).r : 0.0;
    float down = at.y > 0 ? texelFetch(sPostInput1, at - ivec2(0, 1), 0).g : 0.0;
    vec3 color = texelFetch(sPostInput0, at, 0).rgb;
    float total = left + up + right + down;
    if (total > 0.0) {
        vec3 blended = color * (1.0 - min(total, 1.0));
        float scale = total > 1.0 ? 1.0 / total : 1.0;
        blended += scale * left * texelFetch(sPostInput0, max(at - ivec2(1, 0), ivec2(0)), 0).rgb;
        blended += scale * up * texelFetch(sPostInput0, min(at + ivec2(0, 1), last), 0).rgb;
        blended += scale * right * texelFetch(sPostInput0, min(at + ivec2(1, 0), last), 0).rgb;
        blended += scale * down * texelFetch(sPostInput0, max(at - ivec2(0, 1), ivec2(0)), 0).rgb;
        color = blended;
    }
    oColor0 = vec4(color, 1.0);
}
