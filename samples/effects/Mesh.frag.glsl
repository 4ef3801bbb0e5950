// The mesh effect's pixel program: the diffuse texture times the material colour (and the vertex colour with
// VCOL), lit by the object's four lights (distance falloff and wrap-around), by the nine harmonic coefficients
// that hold every other light, the probe light and the ambient, and with VCOL by the light baked into the
// vertices, over a faint sky light so that the unlit side of the hill still reads as grass. CC lays the
// scene's colour plane over the result; the object's colour correction and that of the lights reaching the pixel
// keep their share of its own colour. SHDW darkens what the scene's shadow lights do not reach.
in vec2 vTexCoord;
in vec3 vWorld;
in vec3 vNormal;
#ifdef EFFECT_VCOL
in vec4 vColor;
in vec3 vBakedLight;
#endif
out vec4 oColor0;

// The harmonics already hold the cosine lobe: the plain band polynomials at the normal give the light.
vec3 HarmonicLight(vec3 n) {
    vec3 sh = sSHParam0.rgb;
    sh += sSHParam123(0).rgb * n.y + sSHParam123(1).rgb * n.z + sSHParam123(2).rgb * n.x;
    sh += sSHParam45678(0).rgb * (n.x * n.y) + sSHParam45678(1).rgb * (n.y * n.z) +
          sSHParam45678(2).rgb * (3.0 * n.z * n.z - 1.0) + sSHParam45678(3).rgb * (n.x * n.z) +
          sSHParam45678(4).rgb * (n.x * n.x - n.y * n.y);
    return max(sh, vec3(0.0));
}

void main() {
    vec4 base = texture(sDiffuseMap, vTexCoord) * sMaterialDiffuseColor;
#ifdef EFFECT_VCOL
    base *= vColor;
#endif
    vec3 normal = normalize(vNormal);
    vec3 light = vec3(0.3) + HarmonicLight(normal) + sMaterialAmbientColor.rgb;
#ifdef EFFECT_CC
    float correction = sMaterialAmbientColor.a;
#endif
#ifdef EFFECT_VCOL
    light += vBakedLight;
#endif
    for (int i = 0; i < 4; ++i) {
        vec3 toLight = vec3(sLightPositionX[i], sLightPositionY[i], sLightPositionZ[i]) - vWorld;
        float distance = length(toLight);
        float falloff = clamp(sLightMinDistance[i] + sLightInvDeltaDistance[i] * distance, 0.0, 1.0);
        float facing = dot(normal, toLight / max(distance, 0.0001));
        facing = max(facing * sLightWrapAroundA[i] + sLightWrapAroundB[i], 0.0);
        light += vec3(sLightColorR[i], sLightColorG[i], sLightColorB[i]) * facing * falloff;
#ifdef EFFECT_CC
        correction += sLightColorCorrection[i] * min(facing, 1.0) * falloff;
#endif
    }
    oColor0 = vec4(base.rgb * light, base.a);
#ifdef VARIANCE_SHDW
    // The shadow apply left in the occlusion target how much of its shadow lights this pixel misses (0 lit);
    // the pixel goes that far toward the scene's shadow colour, as far as the material takes shadows.
    float shadow = clamp(texelFetch(sOcclusionMap, ivec2(gl_FragCoord.xy), 0).r * sMaterialShadowIntensity, 0.0, 1.0);
    oColor0.rgb *= mix(vec3(1.0), sShadowColor, shadow);
#endif
#ifdef EFFECT_CC
    oColor0.rgb = mix(oColor0.rgb, sColorPlaneColor.rgb, sColorPlaneColor.a * (1.0 - clamp(correction, 0.0, 1.0)));
#endif
}
