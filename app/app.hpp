// The viewer's life cycle: its window and context, start-up, the frame body and the instructions.
#pragma once

#include <epoxy/gl.h>  // before GLFW, which then adds no OpenGL header of its own
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "import/import.hpp"
#include "scene/walls.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_program.hpp"
#include "view/camera.hpp"
#include "view/clock.hpp"

#include <string>

// The directory of the default Mirrowen.vert and Mirrowen.frag: the installed shaders'
// place relative to the executable (/proc/self/exe, then ../share/mirrowen/shaders) when
// that directory exists, else the one fixed at build time (this clone's shaders/). A
// packager's MIRROWEN_SHADER_DIR is the only one.
std::string shaderDirectory();

// The directory of the example pairs, one directory each (kExampleNames): the installed
// examples' place relative to the executable (../share/mirrowen/examples) when it exists,
// else this clone's shaders/examples; beside a packager's MIRROWEN_SHADER_DIR, its sibling
// examples/.
std::string exampleDirectory();

// The two files a shader program is built from.
struct ShaderFiles {
    std::string vertex;
    std::string fragment;
};

// shaderDirectory()'s Mirrowen.vert and Mirrowen.frag.
ShaderFiles defaultShaderFiles();

// shaderDirectory()'s Canvas.vert: the canvas's vertex shader when no .vert is given.
std::string canvasVertexShader();
// Whether a vertex shader is one of the viewer's own that goes with any fragment shader:
// the default Mirrowen.vert, and on the canvas Canvas.vert. Such a one takes a GLSL ES
// fragment shader's #version (ShaderStage::fragmentsVersion).
bool takesFragmentsVersion(const std::string& vertexFile);

// Initialises GLFW and opens the windowWidth x windowHeight window titled "Mirrowen", with
// its OpenGL context current. The context must offer OpenGL 4.5: the platform's default
// context is tried first, then an explicit 4.5 core context. On failure writes one line
// naming what failed to stderr, terminates GLFW and returns null. Window hints set by the
// caller beforehand apply (the tests ask for a hidden window).
GLFWwindow* openMainWindow();

// Begins the start-up build of the shaders before there is a context: the files are watched
// from now on (shading/shader_reload.hpp), read, and sent to the shader compiler, which
// builds them while the window opens. initScene finishes it.
void beginShaderBuild(const ShaderFiles& files);

// Start-up with the context current: fixed OpenGL state, the shader program built from
// `files` (finishing the build beginShaderBuild began for them, or building them now) and
// its connection to the scene, then the wall geometry, and the canvas's state when it is
// shown (useCanvas, before).
void initScene(const ShaderFiles& files = defaultShaderFiles());

// Connects the current shaderProgram to the scene: looks its uniforms up, points the
// transform stack at "model" and "norm_mat", and sends the camera's view and eye, the
// projection and the light, points the samplers at their texture units, then sends the
// command line's --set values (useUniformSettings), saying which uniforms nothing sets. On
// the canvas, of the camera's and the light's only "resolution". At start-up, and again
// after every reload.
void connectShaderProgram();

// One frame's drawing, before the buffer swap: the clock's reading (view/clock.hpp) and the
// mouse taken, then drawPicture, or with --compare both halves (app/comparison.hpp).
void renderFrame();

// The current program's picture: clear, reset the model transform (not on the canvas), send
// the clock's reading and the mouse where the program has them (sendFrameValues), draw the
// walls, the model or the canvas.
void drawPicture(const FrameValues& values);

// A model in place of the walls, from the command line. Its import starts before the
// window opens, in a child process (import/import.hpp), and the file is watched from then
// on: after each settled save it is imported again in the background, and the last good
// model stays until the new one is in, or when it cannot be loaded. False when the
// importer cannot be started; stderr then says
//   mirrowen: FILE: cannot be loaded (reason)
bool startModelImport(const std::string& file, const ImportLimits& limits);

// With the context current: waits for the import startModelImport began and makes its model
// the one drawn. False, having said why as above, when the model cannot be loaded.
bool finishModelImport();

// Between frames, so that nothing is drawn while a change is taken in: the saved shader
// files rebuilt (reloadChangedFiles), the answers to builds under way (finishPendingReload),
// and the imports of the model's and the textures' saves that are done, which ran while
// the window went on (scene/model.hpp, scene/textures.hpp).
void takeChangesBetweenFrames();

// Before the window closes: ends the imports still under way, their children killed and
// reaped, so that none is left behind.
void endBackgroundImports();

// The window-refresh callback: the window's contents were lost (uncovered, say), so the
// next frame draws them again.
void onWindowRefresh(GLFWwindow* window);

// Between drawing a frame and swapping it: when F12 asked for a picture, reads the frame
// back and saves it (writeNewPngFile), then says on stderr where, with the --camera
// argument that gives the same view, or why it could not.
void savePictureIfAsked();

// "E,A,D" for --camera: the view's elevation, azimuth and distance, each in the shortest
// text that reads back as the same float.
std::string cameraArgument(const CameraState& view);

// Writes the instruction text to standard output, flushing at every line end.
void printInstructions();
