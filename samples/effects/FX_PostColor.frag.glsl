// The scene's last colour pass: the first input, tone-mapped with TONE (through the filmic curve of the
// scene's tone-map settings with FILM) and darkened towards the corners with VIGN, reading its input at the
// same scale as it writes. At quality 0 the input is the scene colour packed by FX_CreateBufferRGBM (same range).
out vec4 oColor0;

const float kRGBMRange = 6.0;

#ifdef EFFECT_FILM
// The two rational pieces of the curve: the toe below the cutoff, the shoulder at and above it. The shoulder
// comes as its difference from the toe, so that one step picks the piece.
float Filmic(float x) {
    vec4 c = sTonemapToeCoeff + step(sTonemapCutoff, x) * sTonemapShoulderCoeff;
    float denominator = c.z * x + c.w;
    if (abs(denominator) < 1e-6) denominator = denominator < 0.0 ? -1e-6 : 1e-6;
    return (c.x * x + c.y) / denominator;
}
#endif

void main() {
    vec2 size = vec2(textureSize(sPostInput0, 0));
    vec2 where = gl_FragCoord.xy / size;
    vec4 color = texture(sPostInput0, where);
#if EFFECT_QUALITY == 0
    color.rgb *= color.a * kRGBMRange;
#endif
#if defined(EFFECT_FILM)
    color.rgb = clamp(vec3(Filmic(color.r), Filmic(color.g), Filmic(color.b)), vec3(0.0), vec3(1.0));
#elif defined(EFFECT_TONE)
    color.rgb = color.rgb / (vec3(1.0) + color.rgb) * 2.0;
#endif
#ifdef EFFECT_VIGN
    vec2 off = where - vec2(0.5);
    color.rgb *= clamp(1.0 - dot(off, off) * 1.2, 0.0, 1.0);
#endif
    oColor0 = vec4(color.rgb, 1.0);
}
