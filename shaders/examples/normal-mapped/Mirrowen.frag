#version 450 core
// Blinn-Phong lighting per fragment, as in the textured example, with the normal taken
// from norm_map: its red, green and blue hold the normal's x, y and z in the tangent frame
// (x along increasing u, y along increasing v, z the surface normal), each mapped from -1..1
// to 0..1. The stand-in, (0.5, 0.5, 1), is the surface's own normal.

uniform vec3 light_amb;
uniform vec3 light_diff;
uniform vec3 light_spec;
uniform vec3 light_pos;  // world coordinates, like eye
uniform vec3 eye;

uniform vec3 mat_amb;
uniform vec3 mat_diff;
uniform vec3 mat_spec;
uniform float mat_shiny;  // specular exponent

uniform sampler2D diff_map;  // diffuse colour
uniform sampler2D spec_map;  // specular colour
uniform sampler2D norm_map;  // tangent-space normals (OBJ norm, glTF normalTexture)

in vec3 worldPosition;
in vec3 worldNormal;
in vec3 worldTangent;
in float tangentSign;
in vec2 texCoord;

out vec4 fragColour;

void main() {
    vec3 n = normalize(worldNormal);
    // The interpolated tangent, made orthogonal to the normal again; where there is none
    // (the walls), the surface's normal stays.
    vec3 t = worldTangent - n * dot(n, worldTangent);
    if (dot(t, t) > 1e-12) {
        t = normalize(t);
        vec3 b = cross(n, t) * tangentSign;  // along increasing v
        vec3 mapped = texture(norm_map, texCoord).xyz * 2.0 - 1.0;
        n = normalize(mat3(t, b, n) * mapped);
    }
    vec3 toLight = normalize(light_pos - worldPosition);
    vec3 toEye = normalize(eye - worldPosition);
    vec3 halfway = normalize(toLight + toEye);

    vec3 albedo = texture(diff_map, texCoord).rgb;
    vec3 shine = texture(spec_map, texCoord).rgb;
    float lambert = max(dot(n, toLight), 0.0);
    vec3 colour = light_amb * mat_amb * albedo + light_diff * mat_diff * albedo * lambert;
    if (lambert > 0.0) {
        colour += light_spec * mat_spec * shine * pow(max(dot(n, halfway), 0.0), mat_shiny);
    }
    fragColour = vec4(colour, 1.0);
}
