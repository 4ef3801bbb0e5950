// Morphological anti-aliasing, second pass: for each marked edge, how much of the far side to blend in. The
// edge is followed both ways to its ends, four pixels at a time: the search lookup turns the four edge marks
// ahead (bit i: the mark i + 1 pixels on) into how many of them continue the edge. The staircase a sloped
// line leaves is widest at an edge's ends and vanishes at its middle; the area lookup holds that weight for
// the two distances to the ends (texel x: before, y: after; red: twice the weight). Red: the weight across
// the left edge, green: across the edge above.
out vec4 oColor0;

const int kSearchBlocks = 2;

float Edge(ivec2 at, ivec2 last, int channel) {
    if (any(lessThan(at, ivec2(0))) || any(greaterThan(at, last))) return 0.0;
    return texelFetch(sPostInput0, at, 0)[channel];
}

// Pixels of the edge before its end in the direction given.
int Run(ivec2 at, ivec2 step, ivec2 last, int channel) {
    int run = 0;
    for (int block = 0; block < kSearchBlocks; ++block) {
        int marks = 0;
        for (int i = 0; i < 4; ++i)
            if (Edge(at + step * (run + i + 1), last, channel) > 0.5) marks |= 1 << i;
        int continued = int(texelFetch(sSMAASearchLookup, ivec2(marks, 0), 0).r * 4.0 + 0.5);
        run += continued;
        if (continued < 4) break;
    }
    return run;
}

float Weight(int before, int after) {
    return 0.5 * texelFetch(sSMAAAreaLookup, ivec2(before, after), 0).r;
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
