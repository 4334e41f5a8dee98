#version 450 core
// Carries each wall vertex to clip space, and hands the fragment shader its world position,
// world normal and colour for per-fragment lighting.

layout(location = 0) in vec3 position;  // object coordinates
layout(location = 1) in vec3 colour;
layout(location = 2) in vec3 normal;    // object coordinates, unit length

uniform mat4 model;     // object to world
uniform mat4 view;      // world to eye
uniform mat4 proj;      // eye to clip
uniform mat3 norm_mat;  // inverse transpose of model's 3x3 block: normals to world

out vec3 worldPosition;
out vec3 worldNormal;
out vec3 surfaceColour;

void main() {
    worldPosition = vec3(model * vec4(position, 1.0));
    worldNormal = norm_mat * normal;
    surfaceColour = colour;
    gl_Position = proj * view * model * vec4(position, 1.0);
}
