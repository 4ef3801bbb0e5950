// The shadow apply's vertex program: the covered tiles' quads (or the screen quad) are already in clip space,
// their depth the far end of what the shadow can reach there. The pixel program rebuilds each pixel's place
// in the view from the screen position and the linear depth.
in vec3 aPosition;
out vec2 vScreen;

void main() {
    vScreen = aPosition.xy;
    gl_Position = vec4(aPosition.xy, clamp(aPosition.z, 0.0, 1.0), 1.0);
}
