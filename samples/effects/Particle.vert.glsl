// The particle program's vertex side: one instance per particle, the corner quad per vertex. The particle's
// centre goes through the object's rows and the camera; its 2x2 shape turns and sizes the corner on the
// screen. The colour bytes carry half the intensity, so they are doubled; the property maps are not read.
in vec4 aPosition;  // centre, colour correction
in vec4 aTangent;   // shape m00, m01, m10, m11
in vec4 aColor0;    // intensity x3, alpha
in vec2 aTexCoord0; // corner (-1..1)
out vec2 vTexCoord;
out vec4 vColor;

void main() {
    vec4 local = vec4(aPosition.xyz, 1.0);
    vec4 world = vec4(dot(sWorldMatrix(0), local), dot(sWorldMatrix(1), local), dot(sWorldMatrix(2), local), 1.0);
    vec2 c = aTexCoord0;
    vec2 offset = vec2(c.x * aTangent.x + c.y * aTangent.y, c.x * aTangent.z + c.y * aTangent.w) * 0.5;
    gl_Position = world * sViewProjectionMatrix;
    gl_Position.xy += offset * vec2(sProjectionMatrix[0][0], sProjectionMatrix[1][1]);
    vTexCoord = vec2(c.x * 0.5 + 0.5, 0.5 - c.y * 0.5);
    vColor = vec4(min(aColor0.rgb * 2.0, vec3(1.0)), aColor0.a);
}
