// The viewer's own Dear ImGui backend: its draw lists drawn with one small program, and the
// window's input handed to ImGui from the viewer's callbacks, one change a frame.
#pragma once

#include <epoxy/gl.h>  // before GLFW, which then adds no OpenGL header of its own
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// The file the panel's text is drawn in; ImGui's own font when it cannot be read.
constexpr const char* kPanelFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A program linked from a vertex and a fragment shader's source, the shaders deleted (they
// go with it): the backend's and the normals view's (panel/scene_views.hpp). Neither the
// compiles nor the link are checked; the caller checks what it needs.
GLuint linkedProgram(const char* vertexSource, const char* fragmentSource);

// Makes the ImGui context, its font atlas and the OpenGL objects that draw it: a program,
// a vertex array with its two buffers, the atlas's texture. With the context current. Once;
// false (said) when the program cannot be built. Writes no file (no imgui.ini, no log).
bool startImguiBackend(GLFWwindow* window);
bool imguiBackendStarted();

// Ends ImGui's context and forgets the OpenGL objects without a call: for a new context,
// in which those of the last are gone (the tests open one for each suite).
void forgetImguiBackend();

// The texture unit the backend draws from: the last the fragment stage has, which no
// texture of the scene uses.
GLuint imguiTextureUnit();

// Input, as the window's callbacks get it, queued for ImGui. Each frame takes events up to
// the first that changes a button's or a key's state, so that a press and its release in
// one batch of events still make a click; a frame that leaves events queued asks for
// another (requestFrame).
void queueImguiKey(int key, int action, int mods);
void queueImguiChar(unsigned codepoint);
void queueImguiButton(int button, bool pressed);
void queueImguiPointer(double x, double y);
void queueImguiScroll(double xOffset, double yOffset);
// Whether ImGui is typing into a text field, or holds the mouse (a slider dragged).
bool imguiWantsText();
bool imguiHoldsMouse();

// ImGui::NewFrame, with the window's size, the time since the last and the input queued.
void beginImguiFrame(GLFWwindow* window);

// ImGui::Render, and its draw lists drawn over the back buffer: blending and scissors on,
// the depth test off, each list's vertices streamed into the backend's buffers. Afterwards
// the viewer's state is as before: the depth test on, blending and scissors off, no vertex
// array bound, and the scene's program current again.
void renderImguiFrame();

// Whether the last frame's input left ImGui wanting another frame to show its effect.
bool imguiWantsAnotherFrame();
