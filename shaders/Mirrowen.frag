#version 450 core
// Phong lighting per fragment from one white point light: ambient, diffuse and specular.
// Light and eye positions are world coordinates, like the interpolated surface values.

uniform vec3 light_amb;
uniform vec3 light_diff;
uniform vec3 light_spec;
uniform vec3 light_pos;
uniform vec3 eye;

uniform vec3 mat_amb;
uniform vec3 mat_diff;
uniform vec3 mat_spec;
uniform float mat_shiny;  // specular exponent

in vec3 worldPosition;
in vec3 worldNormal;
in vec3 surfaceColour;

out vec4 fragColour;

void main() {
    vec3 n = normalize(worldNormal);
    vec3 toLight = normalize(light_pos - worldPosition);
    vec3 toEye = normalize(eye - worldPosition);

    float lambert = max(dot(n, toLight), 0.0);
    vec3 ambient = light_amb * mat_amb;
    vec3 diffuse = light_diff * mat_diff * lambert;
    // A face turned away from the light gets no highlight.
    vec3 specular = vec3(0.0);
    if (lambert > 0.0) {
        float alignment = max(dot(reflect(-toLight, n), toEye), 0.0);
        specular = light_spec * mat_spec * pow(alignment, mat_shiny);
    }
    // The vertex colour is the surface's own colour: it tints the reflected ambient and
    // diffuse light, while the highlight keeps the light's colour.
    fragColour = vec4(surfaceColour * (ambient + diffuse) + specular, 1.0);
}
