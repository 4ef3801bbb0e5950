// How far the surface moved on screen since the frame before, in half the screen's -1..1 span per axis.
in vec4 vNow;
in vec4 vBefore;
out vec4 oColor0;

void main() {
    vec2 moved = vNow.xy / vNow.w - vBefore.xy / max(vBefore.w, 1e-6);
    oColor0 = vec4(0.5 * moved, 0.0, 0.0);
}
