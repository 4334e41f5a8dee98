#version 450 core
// Carries each vertex to clip space, and hands the fragment shader its world position, its
// tangent frame in world coordinates and its texture coordinates. The walls bring no uv or
// tangent: there they are OpenGL's current values, (0, 0) and (0, 0, 0, 1).

layout(location = 0) in vec3 position;  // object coordinates
layout(location = 2) in vec3 normal;    // object coordinates, unit length
layout(location = 3) in vec2 uv;        // v counts up from the image's bottom row
layout(location = 4) in vec4 tangent;   // xyz along increasing u; w: the bitangent's sign

uniform mat4 model;     // object to world
uniform mat4 view;      // world to eye
uniform mat4 proj;      // eye to clip
uniform mat3 norm_mat;  // inverse transpose of model's 3x3 block: normals to world

out vec3 worldPosition;
out vec3 worldNormal;
out vec3 worldTangent;
out float tangentSign;
out vec2 texCoord;

void main() {
    worldPosition = vec3(model * vec4(position, 1.0));
    worldNormal = norm_mat * normal;
    // Tangents lie in the surface, so they move with it: the model matrix itself. A
    // mirroring transform turns the frame's handedness, which the sign takes along.
    worldTangent = mat3(model) * tangent.xyz;
    tangentSign = tangent.w * (determinant(mat3(model)) < 0.0 ? -1.0 : 1.0);
    texCoord = uv;
    gl_Position = proj * view * vec4(worldPosition, 1.0);
}
