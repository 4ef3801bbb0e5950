// Copies the first input pixel for pixel (input and output have the same size).
out vec4 oColor0;

void main() {
    oColor0 = texelFetch(sPostInput0, ivec2(gl_FragCoord.xy), 0);
}
