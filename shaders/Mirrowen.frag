#version 450 core
// Classic Phong lighting per fragment from one white point light: the material's ambient
// and diffuse colours reflect the light's, and a highlight of the light's specular colour
// peaks where the light's mirror direction meets the eye. Light and eye positions are world
// coordinates, like the interpolated surface values.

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
    // The material says how bright the surface is; the vertex colour gives only its hue,
    // scaled to a largest channel of 1. So the gray walls (hue white) reflect exactly what
    // the material values say, and a coloured vertex would tint its ambient and diffuse
    // light without darkening it.
    float peak = max(max(surfaceColour.r, surfaceColour.g), surfaceColour.b);
    vec3 hue = peak > 0.0 ? surfaceColour / peak : vec3(0.0);
    fragColour = vec4(hue * (ambient + diffuse) + specular, 1.0);
}
