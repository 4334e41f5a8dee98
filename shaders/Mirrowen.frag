#version 450 core
// Paints every fragment the walls' gray; the lighting comes with the scene.

out vec4 fragColour;

void main() {
    fragColour = vec4(0.6, 0.6, 0.6, 1.0);
}
