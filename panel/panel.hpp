// The panel over the picture: failures with their source lines, and on Tab every uniform,
// the samplers, the pixel under the pointer, frame times and the views of the scene.
#pragma once

#include "shading/uniform_settings.hpp"

#include <epoxy/gl.h>  // before GLFW, which then adds no OpenGL header of its own
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>
#include <vector>

// What the panel's command line names: the files as the user gave them.
struct PanelSetup {
    std::string vertexShader, fragmentShader;  // empty for a stage from the defaults
    std::string modelFile;                     // empty for the walls
    std::vector<TextureSetting> textures;
    float heldTime;              // --time's seconds; NaN when "time" follows the clock
    bool canvas;                 // --canvas given
    std::string compareShaders;  // --compare's SHADERS as given; empty without
};

// Starts listening to the viewer's messages (report/messages.hpp), so that a failure from
// now on, the start-up build's among them, shows over the picture. Makes no OpenGL call:
// nothing of the panel is made before a frame first shows it. Without this call (the
// viewer's --no-panel) there is no panel of any kind.
void startPanel(const PanelSetup& setup);

// The window's input callbacks in the place of view/controls.hpp's, which they call: Tab
// shows and hides the panel; while it is shown, the pointer over it and the keys a text
// field takes work the panel, everything else the camera as before.
void connectPanelInput(GLFWwindow* window);

// Whether the panel shows in the next frame: Tab showed it, or something failed.
bool panelShown();

// Just before the frame's scene is drawn: starts timing it (CPU, and GPU time with a
// GL_TIME_ELAPSED query) while the panel is shown. No call otherwise.
void panelFrameBegins();

// After the scene is drawn and F12's picture read back, before the swap: reads the pixel
// under the pointer, then draws the panel over the picture. No call while it is not shown.
void drawPanel(GLFWwindow* window);

// Tab's toggle, as the key does it (the tests' way in).
void togglePanel();

// The command line that gives the picture on screen again: the shaders and the model as
// given (and --canvas and --compare when they were), --camera, --size, every --set in force
// (the panel's edits among them), every --texture, and --time when it holds "time". Each
// argument is quoted for a POSIX shell where it needs to be.
std::string reproducingCommandLine();

// What the pixel probe last read, for the panel and the tests.
struct PixelProbe {
    bool valid = false;  // the pointer lies over the picture
    int x = 0, y = 0;    // framebuffer pixel, from the bottom left
    unsigned char rgba[4] = {};
    float depth = 1.0f;    // the depth buffer's value, 0 near to 1 far
    bool hit = false;      // depth below 1: something was drawn there
    double world[3] = {};  // the point the depth gives, through (proj * view)^-1
};
const PixelProbe& pixelProbe();

// The pointer's place in window coordinates, as the cursor callback gives it.
void setProbePointer(double x, double y);

// Where the last frame drew the editor of the uniform `name`: x0, y0, x1, y1 in window
// coordinates. False when it drew none. For the tests, which click it.
bool uniformEditorRect(const std::string& name, float rect[4]);

// No panel, as before startPanel: the listener gone, the panel hidden, every failure and
// frame time forgotten, and ImGui's context and the panel's OpenGL objects forgotten without
// a call (for a new context; the tests open one for each suite).
void stopPanel();
