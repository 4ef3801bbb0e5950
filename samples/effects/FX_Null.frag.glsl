// Draws nothing that shows: the shadow apply's stencil marking and clearing only touch the stencil (their
// states switch colour writes off), so the colour written here is never seen.
out vec4 oColor0;

void main() {
    oColor0 = vec4(0.0);
}
