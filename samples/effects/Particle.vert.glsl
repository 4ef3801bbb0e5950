// The particle program's vertex side: one instance per particle, the corner quad per vertex. The particle's
// centre goes through the object's rows and the camera; its 2x2 shape turns and sizes the corner on the
// screen. The colour bytes carry half the intensity, so they are doubled. With VTEX the property maps give
// the offset, shape and colour at the particle's age (row: its property animation); FACE stretches the quad
// along the particle's motion on the screen; the sheet's grid picks the sprite frame's cell. With CC the
// emitter's colour correction goes on to the pixel side.
in vec4 aPosition;  // centre, colour correction
in vec4 aTangent;   // shape m00, m01, m10, m11
in vec4 aColor0;    // intensity x3, alpha
in vec4 aColor1;    // age (0..1), property row, frame A (with its blend), frame B
in vec2 aTexCoord0; // corner (-1..1)
#ifdef EFFECT_FACE
in vec4 aNormal;    // velocity, scale by speed
#endif
out vec2 vTexCoordA;
out vec2 vTexCoordB;
out float vFrameBlend;
out vec4 vColor;
#ifdef EFFECT_CC
out float vColorCorrection;
#endif

// The cell of a frame in a sheet of grid.x columns and grid.y rows, and the corner's place in it.
vec2 SheetCoord(float frame, vec2 corner, ivec2 grid) {
    int cell = int(frame) % (grid.x * grid.y);
    vec2 origin = vec2(float(cell % grid.x), float(cell / grid.x));
    return (origin + corner) / vec2(grid);
}

void main() {
    vec4 local = vec4(aPosition.xyz, 1.0);
    vec4 shape = aTangent;
    vec4 color = vec4(min(aColor0.rgb * 2.0, vec3(1.0)), aColor0.a);
#ifdef EFFECT_VTEX
    // A texel per sample: the age lands between two of them as the samples' own blend does.
    float samples = float(textureSize(sParticlePositionMap, 0).x);
    vec2 at = vec2((aColor1.x * samples + 0.5) / samples, aColor1.y);
    vec4 offset = textureLod(sParticlePositionMap, at, 0.0);
    // A bucket without maps reads the black texture: alpha 0 keeps the particle as it is.
    float present = offset.a;
    vec4 turn = mix(vec4(1.0, 0.0, 0.0, 1.0), textureLod(sParticleOrientationMap, at, 0.0), present);
    local.xyz += offset.xyz * present;
    shape = vec4(shape.x * turn.x + shape.y * turn.z, shape.x * turn.y + shape.y * turn.w,
                 shape.z * turn.x + shape.w * turn.z, shape.z * turn.y + shape.w * turn.w);
    color *= mix(vec4(1.0), textureLod(sParticleColorMap, at, 0.0), present);
#endif
    vec4 world = vec4(dot(sWorldMatrix(0), local), dot(sWorldMatrix(1), local), dot(sWorldMatrix(2), local), 1.0);
    vec2 c = aTexCoord0;
    vec2 offset2 = vec2(c.x * shape.x + c.y * shape.y, c.x * shape.z + c.y * shape.w) * 0.5;
    gl_Position = world * sViewProjectionMatrix;
#ifdef EFFECT_FACE
    // The quad's x axis follows the motion on the screen and lengthens with speed.
    vec4 ahead = vec4(world.xyz + aNormal.xyz, 1.0) * sViewProjectionMatrix;
    vec2 motion = ahead.xy / max(ahead.w, 1e-4) - gl_Position.xy / max(gl_Position.w, 1e-4);
    float moved = length(motion);
    vec2 along = moved > 1e-6 ? motion / moved : vec2(1.0, 0.0);
    offset2.x *= 1.0 + aNormal.w * length(aNormal.xyz);
    offset2 = along * offset2.x + vec2(-along.y, along.x) * offset2.y;
#endif
    gl_Position.xy += offset2 * vec2(sProjectionMatrix[0][0], sProjectionMatrix[1][1]);
    ivec2 grid = max(floatBitsToInt(sTextureSheetParams), ivec2(1));
    vec2 corner = vec2(c.x * 0.5 + 0.5, 0.5 - c.y * 0.5);
    vTexCoordA = SheetCoord(aColor1.z, corner, grid);
    vTexCoordB = SheetCoord(aColor1.w, corner, grid);
    vFrameBlend = fract(aColor1.z);
    vColor = color;
#ifdef EFFECT_CC
    vColorCorrection = aPosition.w;
#endif
}
