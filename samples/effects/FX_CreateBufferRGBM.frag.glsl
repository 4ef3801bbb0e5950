// Packs the HDR scene colour into eight bits a channel for the passes after it: the colour divided by a
// multiplier that alpha keeps. The multiplier is rounded up to its next eight-bit step, so that no channel
// passes 1 once stored. FX_PostColor unpacks with the same range.
out vec4 oColor0;

const float kRGBMRange = 6.0;

void main() {
    vec3 color = clamp(texelFetch(sPostInput0, ivec2(gl_FragCoord.xy), 0).rgb, vec3(0.0), vec3(kRGBMRange));
    float multiplier = max(max(color.r, color.g), max(color.b, 1e-6)) / kRGBMRange;
    multiplier = ceil(multiplier * 255.0) / 255.0;
    oColor0 = vec4(color / (multiplier * kRGBMRange), multiplier);
}
