#version 450 core
// Places each vertex at its object position; the camera transforms come with the scene.

layout(location = 0) in vec3 position;

void main() {
    gl_Position = vec4(position, 1.0);
}
