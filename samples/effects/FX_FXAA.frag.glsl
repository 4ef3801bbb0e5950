// Fast approximate anti-aliasing over the finished colour: where the luma of the four diagonal neighbours
// shows an edge, two and four taps along the edge's direction (read between texels, filtered) smooth it; the
// four-tap result is kept unless it leaves the local luma range, which means it crossed the edge.
out vec4 oColor0;

float Luma(vec3 color) { return dot(color, vec3(0.299, 0.587, 0.114)); }

void main() {
    vec2 texel = 1.0 / vec2(textureSize(sPostInput0, 0));
    vec2 where = gl_FragCoord.xy * texel;
    vec4 middle = texture(sPostInput0, where);
    float lumaNW = Luma(texture(sPostInput0, where + vec2(-1.0, 1.0) * texel).rgb);
    float lumaNE = Luma(texture(sPostInput0, where + vec2(1.0, 1.0) * texel).rgb);
    float lumaSW = Luma(texture(sPostInput0, where + vec2(-1.0, -1.0) * texel).rgb);
    float lumaSE = Luma(texture(sPostInput0, where + vec2(1.0, -1.0) * texel).rgb);
    float lumaM = Luma(middle.rgb);
    float lumaMin = min(lumaM, min(min(lumaNW, lumaNE), min(lumaSW, lumaSE)));
    float lumaMax = max(lumaM, max(max(lumaNW, lumaNE), max(lumaSW, lumaSE)));
    // Flat areas stay exactly as they are.
    if (lumaMax - lumaMin < max(0.0312, lumaMax * 0.125)) {
        oColor0 = vec4(middle.rgb, 1.0);
        return;
    }
    vec2 direction = vec2(-((lumaNW + lumaNE) - (lumaSW + lumaSE)), (lumaNW + lumaSW) - (lumaNE + lumaSE));
    float reduce = max((lumaNW + lumaNE + lumaSW + lumaSE) * (0.25 / 8.0), 1.0 / 128.0);
    float scale = 1.0 / (min(abs(direction.x), abs(direction.y)) + reduce);
    direction = clamp(direction * scale, vec2(-8.0), vec2(8.0)) * texel;
    vec3 two = 0.5 * (texture(sPostInput0, where + direction * (1.0 / 3.0 - 0.5)).rgb +
                      texture(sPostInput0, where + direction * (2.0 / 3.0 - 0.5)).rgb);
    vec3 four = two * 0.5 + 0.25 * (texture(sPostInput0, where - direction * 0.5).rgb +
                                    texture(sPostInput0, where + direction * 0.5).rgb);
    float lumaFour = Luma(four);
    oColor0 = vec4(lumaFour < lumaMin || lumaFour > lumaMax ? two : four, 1.0);
}
