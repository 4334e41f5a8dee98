#version 450 core
// Blinn-Phong lighting per fragment, its colours from the model's textures: diff_map gives
// the surface's colour for the ambient and diffuse light, spec_map the highlight's. A model
// without them reads the viewer's white stand-ins, so it shows the material values alone.

uniform vec3 light_amb;
uniform vec3 light_diff;
uniform vec3 light_spec;
uniform vec3 light_pos;  // world coordinates, like eye
uniform vec3 eye;

uniform vec3 mat_amb;
uniform vec3 mat_diff;
uniform vec3 mat_spec;
uniform float mat_shiny;  // specular exponent

uniform sampler2D diff_map;  // the file's diffuse colour (OBJ map_Kd, glTF base colour)
uniform sampler2D spec_map;  // the file's specular colour (OBJ map_Ks)

in vec3 worldPosition;
in vec3 worldNormal;
in vec2 texCoord;

out vec4 fragColour;

void main() {
    vec3 n = normalize(worldNormal);
    vec3 toLight = normalize(light_pos - worldPosition);
    vec3 toEye = normalize(eye - worldPosition);
    // Blinn's halfway vector: the highlight peaks where it meets the normal.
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
