// The shadow of a shadow map on the scene: each pixel's view position (from the screen position and the
// linear depth) goes through the record's matrix into the map; a map depth nearer than the pixel's means a
// caster lies between the pixel and the light. With PCF four taps of the kernel are averaged, the high
// quality build adds the centre tap. A projected texture (a gobo) takes its texture's light instead. The
// deferred path (quality 0) writes into the occlusion target, cleared to 0 each frame, how much of the light
// the pixel misses, which the meshes' SHDW builds read; the reduced path writes the light that reaches it.
in vec2 vScreen;
out vec4 oColor0;

vec3 ViewPosition() {
    float depth = texelFetch(sLinearDepthMap, ivec2(gl_FragCoord.xy), 0).r;
    return vec3(vScreen.x * 0.5 * sCameraParams.x * depth, vScreen.y * 0.5 * sCameraParams.y * depth, -depth);
}

vec4 ShadowCoord(vec3 p) {
    return p.x * sShadowMatrixRow0 + p.y * sShadowMatrixRow1 + p.z * sShadowMatrixRow2 + sShadowMatrixRow3;
}

vec4 Output(float light) {
#if EFFECT_QUALITY == 0
    return vec4(1.0 - light);
#else
    return vec4(light);
#endif
}

#ifdef PROJECTED_TEXTURE
void main() {
    vec4 t = ShadowCoord(ViewPosition());
    if (t.w <= 0.0) discard;
    vec2 uv = t.xy / t.w;
    uv = uv.x * sShadowTextureMatrix0.xy + uv.y * sShadowTextureMatrix0.zw + sShadowTextureMatrix1.xy;
    oColor0 = Output(mix(1.0, texture(sProjectedMap, uv).r, sShadowLightParams.w));
}
#else
// The map's depth range is fitted to the casters: a receiver beyond its far end lies behind every caster,
// in shadow only where one was drawn (the map keeps its clear value 1 elsewhere).
float Tap(vec2 uv, float depth) {
    vec2 inside = clamp(uv, vec2(0.0), vec2(1.0));
    if (inside != uv) return 1.0;
    float stored = texture(sShadowMap, uv * sShadowMapSize + sShadowMapOffset).r;
    return min(depth, 1.0) <= stored ? 1.0 : 0.0;
}

void main() {
    vec4 t = ShadowCoord(ViewPosition());
    vec3 c = t.xyz / max(t.w, 1e-6);
#ifdef VARIANCE_PCF
    float lit = 0.0;
    for (int k = 0; k < 4; ++k) lit += Tap(c.xy + sShadowPCFKernel(k / 2).xy * (k % 2 == 0 ? 1.0 : 0.0) +
                                               sShadowPCFKernel(k / 2).zw * (k % 2 == 1 ? 1.0 : 0.0), c.z);
#ifdef SHADOW_QUALITY_HIGH
    lit = (lit + Tap(c.xy, c.z)) / 5.0;
#else
    lit *= 0.25;
#endif
#else
    float lit = Tap(c.xy, c.z);
#endif
#ifdef VARIANCE_SHARP
    lit = step(0.5, lit);
#endif
    oColor0 = Output(mix(1.0, lit, sShadowLightParams.w));
}
#endif
