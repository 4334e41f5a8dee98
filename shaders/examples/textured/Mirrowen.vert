#version 450 core
// Carries each vertex to clip space, and hands the fragment shader its world position,
// world normal and texture coordinates. The walls bring no texture coordinates: there uv
// is OpenGL's current value, (0, 0).

layout(location = 0) in vec3 position;  // object coordinates
layout(location = 2) in vec3 normal;    // object coordinates, unit length
layout(location = 3) in vec2 uv;        // v counts up from the image's bottom row

uniform mat4 model;     // object to world
uniform mat4 view;      // world to eye
uniform mat4 proj;      // eye to clip
uniform mat3 norm_mat;  // inverse transpose of model's 3x3 block: normals to world

out vec3 worldPosition;
out vec3 worldNormal;
out vec2 texCoord;

void main() {
    worldPosition = vec3(model * vec4(position, 1.0));
    worldNormal = norm_mat * normal;
    texCoord = uv;
    gl_Position = proj * view * vec4(worldPosition, 1.0);
}
