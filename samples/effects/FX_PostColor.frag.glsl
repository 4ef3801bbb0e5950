// The scene's last colour pass: the first input, tone-mapped with TONE and darkened towards the corners with
// VIGN, reading its input at the same scale as it writes. At quality 0 the input is the scene colour packed
// by FX_CreateBufferRGBM (same range).
out vec4 oColor0;

const float kRGBMRange = 6.0;

void main() {
    vec2 size = vec2(textureSize(sPostInput0, 0));
    vec2 where = gl_FragCoord.xy / size;
    vec4 color = texture(sPostInput0, where);
#if EFFECT_QUALITY == 0
    color.rgb *= color.a * kRGBMRange;
#endif
#ifdef EFFECT_TONE
    color.rgb = color.rgb / (vec3(1.0) + color.rgb) * 2.0;
#endif
#ifdef EFFECT_VIGN
    vec2 off = where - vec2(0.5);
    color.rgb *= clamp(1.0 - dot(off, off) * 1.2, 0.0, 1.0);
#endif
    oColor0 = vec4(color.rgb, 1.0);
}
