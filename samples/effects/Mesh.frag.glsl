// The mesh effect's pixel program: the diffuse texture times the material colour (and the vertex colour with
// VCOL), lit by the object's four lights with their distance falloff, over the ambient term and a faint sky
// light so that the unlit side of the hill still reads as grass.
in vec2 vTexCoord;
in vec3 vWorld;
in vec3 vNormal;
#ifdef EFFECT_VCOL
in vec4 vColor;
#endif
out vec4 oColor0;

void main() {
    vec4 base = texture(sDiffuseMap, vTexCoord) * sMaterialDiffuseColor;
#ifdef EFFECT_VCOL
    base *= vColor;
#endif
    vec3 normal = normalize(vNormal);
    vec3 light = vec3(0.3) + sSHParam0.rgb + sMaterialAmbientColor.rgb;
    for (int i = 0; i < 4; ++i) {
        vec3 toLight = vec3(sLightPositionX[i], sLightPositionY[i], sLightPositionZ[i]) - vWorld;
        float distance = length(toLight);
        float falloff = clamp(1.0 - (distance - sLightMinDistance[i]) * sLightInvDeltaDistance[i], 0.0, 1.0);
        float facing = max(dot(normal, toLight / max(distance, 0.0001)), 0.0);
        light += vec3(sLightColorR[i], sLightColorG[i], sLightColorB[i]) * facing * falloff;
    }
    oColor0 = vec4(base.rgb * light, base.a);
}
