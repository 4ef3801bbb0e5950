// Morphological anti-aliasing, second pass: for each marked edge, how much of the far side to blend in. The
// edge is followed both ways (up to kSearch pixels) to its ends; the staircase a sloped line leaves is widest
// at an edge's ends and vanishes at its middle, so the weight falls from one half at the ends to nothing at the
// middle. Red: the weight across the left edge, green: across the edge above.
out vec4 oColor0;

const int kSearch = 8;

float Edge(ivec2 at, ivec2 last, int channel) {
    if (any(lessThan(at, ivec2(0))) || any(greaterThan(at, last))) return 0.0;
    return texelFetch(sPostInput0, at, 0)[channel];
}

// Pixels of the edge before its end in the direction given.
int Run(ivec2 at, ivec2 step, ivec2 last, int channel) {
    int run = 0;
    for (int i = 1; i <= kSearch; ++i) {
        if (Edge(at + step * i, last, channel) < 0.5) break;
        run = i;
    }
    return run;
}

float Weight(int before, int after) {
    float length = float(before + after + 1);
    float fromEnd = float(min(before, after)) + 0.5;
    return 0.5 * max(0.0, 1.0 - 2.0 * fromEnd / length);
}

void main() {
    ivec2 last = textureSize(sPostInput0, 0) - ivec2(1);
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec2 edges = texelFetch(sPostInput0, at, 0).rg;
    vec2 weights = vec2(0.0);
    // A left edge runs vertically, an edge above horizontally.
    if (edges.r > 0.5) weights.x = Weight(Run(at, ivec2(0, -1), last, 0), Run(at, ivec2(0, 1), last, 0));
    if (edges.g > 0.5) weights.y = Weight(Run(at, ivec2(-1, 0), last, 1), Run(at, ivec2(1, 0), last, 1));
    oColor0 = vec4(weights, 0.0, 0.0);
}
