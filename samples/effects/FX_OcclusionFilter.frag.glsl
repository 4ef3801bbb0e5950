// Softens the shadows' occlusion target: each pixel takes the mean of its 3 x 3 neighbours (SHARP keeps the
// pixel as it is), so that the edges of a shadow map's texels do not stair-step on the receivers.
out vec4 oColor0;

void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
#ifdef VARIANCE_SHARP
    oColor0 = texelFetch(sPostInput0, at, 0);
#else
    ivec2 last = textureSize(sPostInput0, 0) - ivec2(1);
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) sum += texelFetch(sPostInput0, clamp(at + ivec2(x, y), ivec2(0), last), 0);
    oColor0 = sum / 9.0;
#endif
}
