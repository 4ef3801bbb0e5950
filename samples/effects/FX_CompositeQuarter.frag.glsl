// Lays what the low-resolution pass drew over the scene colour. The half-size target starts as (0, 0, 0, 1):
// its colour is what was drawn, its alpha how much of the scene still shows through. At quality 0 the scene
// colour is packed by FX_CreateBufferRGBM, and is unpacked and packed again with the same range.
out vec4 oColor0;

const float kRGBMRange = 6.0;

void main() {
    vec2 size = vec2(textureSize(sPostInput0, 0));
    vec4 scene = texelFetch(sPostInput0, ivec2(gl_FragCoord.xy), 0);
    vec4 quarter = texture(sPostInput1, gl_FragCoord.xy / size);
#if EFFECT_QUALITY == 0
    vec3 color = scene.rgb * scene.a * kRGBMRange;
    color = clamp(color * quarter.a + quarter.rgb, vec3(0.0), vec3(kRGBMRange));
    float multiplier = max(max(color.r, color.g), max(color.b, 1e-6)) / kRGBMRange;
    multiplier = ceil(multiplier * 255.0) / 255.0;
    oColor0 = vec4(color / (multiplier * kRGBMRange), multiplier);
#else
    oColor0 = vec4(scene.rgb * quarter.a + quarter.rgb, scene.a);
#endif
}
