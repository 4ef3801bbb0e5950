// The full-screen passes' vertex program: the screen quad's corners are already where they go on the screen.
in vec3 aPosition;

void main() {
    gl_Position = vec4(aPosition.xy, 0.5, 1.0);
}
