// The linear depth at half size for the low-resolution pass: each pixel keeps the nearest of the four it
// covers, so that what is in front is never hidden by what is behind it.
out vec4 oColor0;

void main() {
    ivec2 size = textureSize(sLinearDepthMap, 0);
    ivec2 corner = ivec2(gl_FragCoord.xy) * 2;
    ivec2 last = size - ivec2(1);
    float nearest = texelFetch(sLinearDepthMap, min(corner, last), 0).r;
    nearest = min(nearest, texelFetch(sLinearDepthMap, min(corner + ivec2(1, 0), last), 0).r);
    nearest = min(nearest, texelFetch(sLinearDepthMap, min(corner + ivec2(0, 1), last), 0).r);
    nearest = min(nearest, texelFetch(sLinearDepthMap, min(corner + ivec2(1, 1), last), 0).r);
    oColor0 = vec4(nearest);
}
