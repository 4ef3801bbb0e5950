// The depth pre-pass lays depth only; its colour writes are masked off.
out vec4 oColor0;

void main() { oColor0 = vec4(0.0); }
