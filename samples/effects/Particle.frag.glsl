// The particle program's pixel side: the sprite sheet times the particle's colour.
in vec2 vTexCoord;
in vec4 vColor;
out vec4 oColor0;

void main() {
    oColor0 = texture(sDiffuseMap, vTexCoord) * vColor;
}
