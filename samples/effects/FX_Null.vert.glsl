// The stencil draws of the shadow apply: the covered tiles' quads as they come, or the screen quad moved to
// the depth the post block names (scale 0 and the light's shadow distance as offset), so that a depth test
// marks only what lies nearer than that distance.
in vec3 aPosition;

void main() {
    float depth = aPosition.z * sScreenSpaceDepthScale + sScreenSpaceDepthOffset;
    gl_Position = vec4(aPosition.xy, clamp(depth, 0.0, 1.0), 1.0);
}
