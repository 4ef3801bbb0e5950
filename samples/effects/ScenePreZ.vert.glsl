// The depth pre-pass: the vertex placed as the mesh effect places it, nothing else.
in vec3 aPosition;

void main() {
    vec4 local = vec4(aPosition, 1.0);
    vec4 world = vec4(dot(sWorldMatrix(0), local), dot(sWorldMatrix(1), local), dot(sWorldMatrix(2), local), 1.0);
    gl_Position = world * sViewProjectionMatrix;
}
