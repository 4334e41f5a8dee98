// The viewer's life cycle: its window and context, start-up, the frame body and the instructions.
#pragma once

#include <epoxy/gl.h>  // before GLFW, which then adds no OpenGL header of its own
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>

// The size the window is created with; afterwards the last framebuffer size delivered by
// the resize callback. Pixels.
extern int windowWidth;
extern int windowHeight;

// The current shader program; 0 when no build has succeeded yet. A reload replaces it.
extern GLuint shaderProgram;

// The walls' vertex buffer and vertex array, generated at start-up and never deleted.
extern GLuint vertexBuffer;
extern GLuint vertexArray;

// The absolute directory of Mirrowen.vert and Mirrowen.frag, fixed at build time; for the
// installed viewer, the shaders' place relative to its own executable (/proc/self/exe).
std::string shaderDirectory();

// Initialises GLFW and opens the windowWidth x windowHeight window titled "Mirrowen", with
// its OpenGL context current. The context must offer OpenGL 4.5: the platform's default
// context is tried first, then an explicit 4.5 core context. On failure writes one line
// naming what failed to stderr, terminates GLFW and returns null. Window hints set by the
// caller beforehand apply (the tests ask for a hidden window).
GLFWwindow* openMainWindow();

// Start-up with the context current: fixed OpenGL state, the shader program and its
// connection to the scene, the wall geometry, then the instructions on standard output.
// The shader files are watched from then on (shading/shader_reload.hpp).
void initScene();

// Connects the current shaderProgram to the scene: looks its uniforms up, points the
// transform stack at "model" and "norm_mat", and sends the camera's view and eye, the
// projection and the light. At start-up, and again after every reload of the shaders.
void connectShaderProgram();

// One frame's drawing, before the buffer swap: clear, reset the model transform, draw.
void renderFrame();

// Writes the instruction text to standard output, flushing at every line end.
void printInstructions();
