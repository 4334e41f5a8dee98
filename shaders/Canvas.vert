#version 450 core
// The canvas's vertex shader: one triangle that covers the viewport, its corners made from
// gl_VertexID alone (0, 1, 2 give (-1, -1), (3, -1) and (-1, 3) in clip space), so that the
// fragment shader runs once for every pixel of the window.

void main() {
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
