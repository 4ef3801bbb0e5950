// The distance along the view of every pixel, from the depth buffer: the same measure the geometry pass
// writes when it fills the linear-depth target itself (the clip w). The depth buffer holds z / w in [0, 1],
// which the camera's unprojection pair (far / (far - near), -near / (far - near)) turns back into w / far.
out vec4 oColor0;

void main() {
    float depth = texelFetch(sPostInput0, ivec2(gl_FragCoord.xy), 0).r;
    float farClip = sCameraParams.w;
    float toFar = sUnprojectDepthParam.y / min(depth - sUnprojectDepthParam.x, -1e-6);
    oColor0 = vec4(toFar * farClip);
}
