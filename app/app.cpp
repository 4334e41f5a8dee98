// Window and context creation, start-up, the frame body, F12's picture and the instructions.
#include "app/app.hpp"

#include "app/comparison.hpp"
#include "app/pacing.hpp"
#include "app/picture_file.hpp"
#include "panel/scene_views.hpp"
#include "report/messages.hpp"
#include "scene/canvas.hpp"
#include "scene/matrix_stack.hpp"
#include "scene/model.hpp"
#include "scene/textures.hpp"
#include "scene/walls.hpp"
#include "shading/file_watch.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_program.hpp"
#include "shading/shader_reload.hpp"
#include "shading/uniform_settings.hpp"
#include "view/camera.hpp"
#include "view/clock.hpp"
#include "view/controls.hpp"
#include "view/redraw.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#ifndef MIRROWEN_SHADER_DIR
#error "MIRROWEN_SHADER_DIR must name the absolute directory of Mirrowen.vert and Mirrowen.frag"
#endif
#ifndef MIRROWEN_EXAMPLE_DIR
#error "MIRROWEN_EXAMPLE_DIR must name the absolute directory of the example pairs"
#endif

namespace {

// The start-up build of the shaders, begun before the window opens (beginShaderBuild) and
// finished by initScene: the files, the stage list that points into them, and whether a
// build is begun and not finished, and whether it went out (false: it failed and said so).
ShaderFiles startFiles;
ShaderStage startStages[3] = {};
bool startBuildBegun = false;
bool startBuildSent = false;

// The model the command line names, what its importer may take, and the importer started
// for it at start-up.
std::string modelFile;
ImportLimits modelLimits;
ImporterChild modelImporter;
// The files besides the model's own that its saves are seen in: those the last good import
// read, and those the last import read when it failed, so that the save that mends one is
// seen. When the import under way began, on the clock of the files' stamps.
std::vector<std::string> goodImportRead, failedImportRead;
std::int64_t importBegan = -1;

// After an import: the model's file and the files above watched, a file first named now
// counting as changed when it was saved after the import began.
void watchModelFiles(const std::vector<std::string>& readFiles, bool loaded) {
    (loaded ? goodImportRead : failedImportRead) = readFiles;
    if (loaded) failedImportRead.clear();
    std::vector<std::string> files = {modelFile};
    for (const std::vector<std::string>* read : {&goodImportRead, &failedImportRead}) {
        for (const std::string& file : *read) {
            if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
        }
    }
    changeWatchedFiles(WatchGroup::model, files, importBegan);
}

void sayModelFailure(const std::string& why) {
    say("%s: cannot be loaded (%s)", modelFile.c_str(), why.c_str());
}

// The end of a save's import: the new model drawn, or the last good one kept.
void modelReloaded(const std::string& whyNot, const std::vector<std::string>& readFiles) {
    watchModelFiles(readFiles, whyNot.empty());
    if (!whyNot.empty()) {
        sayModelFailure(whyNot);
        return;
    }
    requestFrame();
    say("model reloaded");
}

// The file watcher's call after a save of the model: its import runs in the background
// (takeChangesBetweenFrames finishes it), a newer save in place of an older one.
void reloadModel() {
    importBegan = fileClockNow();
    std::string why;
    if (!startModelReload(modelFile, modelLimits, modelReloaded, &why)) sayModelFailure(why);
}

// epoxy reports versions as 10 * major + minor.
constexpr int kRequiredGlVersion = 45;

// One stderr line naming the failed step, with GLFW's own description when it has one.
void reportGlfwFailure(const char* what) {
    const char* description = nullptr;
    glfwGetError(&description);
    if (description != nullptr) {
        say("%s: %s", what, description);
    } else {
        say("%s", what);
    }
}

GLFWwindow* createCurrentWindow() {
    GLFWwindow* window = glfwCreateWindow(windowWidth, windowHeight, "Mirrowen", nullptr, nullptr);
    if (window != nullptr) {
        glfwMakeContextCurrent(window);
    }
    return window;
}

#ifdef MIRROWEN_SHADER_DIR_FROM_EXE
// Installed, the shaders and examples sit at fixed places relative to the executable,
// wherever the install prefix and DESTDIR put them; in the build tree those places are
// empty. The directory at `relative` from the executable's, when it exists; else `fixed`.
std::string installedOr(const char* relative, const char* fixed) {
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof exe) {
        std::string dir(exe, static_cast<std::size_t>(length));
        dir.erase(dir.rfind('/') + 1);
        dir += relative;
        struct stat status;
        if (stat(dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return dir;
        }
    }
    return fixed;
}
#endif

}  // namespace

std::string shaderDirectory() {
#ifdef MIRROWEN_SHADER_DIR_FROM_EXE
    return installedOr(MIRROWEN_SHADER_DIR_FROM_EXE, MIRROWEN_SHADER_DIR);
#else
    return MIRROWEN_SHADER_DIR;
#endif
}

std::string exampleDirectory() {
#ifdef MIRROWEN_EXAMPLE_DIR_FROM_EXE
    return installedOr(MIRROWEN_EXAMPLE_DIR_FROM_EXE, MIRROWEN_EXAMPLE_DIR);
#else
    return MIRROWEN_EXAMPLE_DIR;
#endif
}

ShaderFiles defaultShaderFiles() {
    const std::string dir = shaderDirectory();
    return {dir + "/Mirrowen.vert", dir + "/Mirrowen.frag"};
}

std::string canvasVertexShader() { return shaderDirectory() + "/Canvas.vert"; }

bool takesFragmentsVersion(const std::string& vertexFile) {
    return vertexFile == defaultShaderFiles().vertex ||
           (canvasShown() && vertexFile == canvasVertexShader());
}

GLFWwindow* openMainWindow() {
    if (glfwInit() == GLFW_FALSE) {
        reportGlfwFailure("cannot initialise GLFW");
        return nullptr;
    }
    GLFWwindow* window = createCurrentWindow();
    if (window == nullptr) {
        reportGlfwFailure("cannot create the window");
        glfwTerminate();
        return nullptr;
    }
    // epoxy resolves entry points lazily and needs no init call; what must be checked is
    // that the context offers the 4.5 calls the viewer makes (named buffer storage).
    const int offered = epoxy_gl_version();
    if (offered < kRequiredGlVersion) {
        glfwDestroyWindow(window);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        window = createCurrentWindow();
        if (window == nullptr || epoxy_gl_version() < kRequiredGlVersion) {
            say("OpenGL 4.5 is required; this system offers %d.%d", offered / 10, offered % 10);
            if (window != nullptr) {
                glfwDestroyWindow(window);
            }
            glfwTerminate();
            return nullptr;
        }
    }
    return window;
}

void beginShaderBuild(const ShaderFiles& files) {
    startFiles = files;
    startStages[0] = {GL_VERTEX_SHADER, startFiles.vertex.c_str(), 0,
                      takesFragmentsVersion(startFiles.vertex)};
    startStages[1] = {GL_FRAGMENT_SHADER, startFiles.fragment.c_str(), 0};
    startStages[2] = {GL_NONE, nullptr, 0};
    // From here on a save of either file rebuilds the program (reloadChangedFiles).
    watchShaderFiles(startStages, connectShaderProgram);
    startBuildBegun = true;
    startBuildSent = beginShaderProgramBuild(startStages);
    watchIncludedFiles();
}

void initScene(const ShaderFiles& files) {
    glClearColor(0.0f, 0.5f, 0.9f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);

    if (!startBuildBegun || files.vertex != startFiles.vertex ||
        files.fragment != startFiles.fragment) {
        beginShaderBuild(files);
    }
    startBuildBegun = false;
    // A failed build gives 0, and the viewer carries on with it: the window still clears.
    shaderProgram = startBuildSent ? finishShaderProgramBuild(startStages) : 0;
    glUseProgram(shaderProgram);
    connectShaderProgram();

    glGenBuffers(1, &vertexBuffer);
    glGenVertexArrays(1, &vertexArray);
    buildWallGeometry();
    if (canvasShown()) setUpCanvas();
    setTextureReloadListener(requestFrame);
}

void connectShaderProgram() {
    lookUpUniforms();
    // Before anything is sent, so that every later change of the model transform reaches
    // the shaders.
    modelStack.configure(uniforms.model, uniforms.normMat);
    // --set's light and material values take the viewer's own values' place before these
    // are sent; its other values come after the viewer's.
    applyUniformSettings();
    // The canvas has neither camera nor light; its program is sent only the window's size.
    if (canvasShown()) {
        sendResolution();
    } else {
        updateView();
        updateProjection();
        sendLightValues();
    }
    connectTextures();
    sendUniformSettings();
}

void renderFrame() {
    const ClockReading clock = nextClockReading();
    FrameValues values = {clock.time, clock.frame, clock.delta, {}};
    takeMouseReading(values.mouse);
    if (comparisonShown()) {
        drawComparison(values);
    } else {
        drawPicture(values);
    }
}

void drawPicture(const FrameValues& values) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const bool canvas = canvasShown();
    if (!canvas) modelStack.resetToIdentity();
    sendFrameValues(values);
    // Without a program of the viewer's own, a compatibility context would draw the walls
    // through its fixed-function pipeline, in white and untransformed; show just the clear.
    // The panel's views (wireframe, normals) are the scene's; the canvas has none.
    if (canvas) {
        if (shaderProgram != 0) drawCanvas();
    } else if (!drawSceneInView() && shaderProgram != 0) {
        drawScene();
    }
}

bool startModelImport(const std::string& file, const ImportLimits& limits) {
    modelFile = file;
    modelLimits = limits;
    // Watched from before the import reads it, so that a save meanwhile counts as a change.
    watchFiles(WatchGroup::model, {file}, reloadModel);
    importBegan = fileClockNow();
    std::string why;
    if (!startImporter(file, limits, &modelImporter, &why)) {
        sayModelFailure(why);
        return false;
    }
    return true;
}

bool finishModelImport() {
    ModelMesh mesh;
    std::string why;
    // The arrays are read straight into the buffers they are drawn from.
    MappedModelStorage storage;
    if (!finishImporter(&modelImporter, &mesh, &why, &storage) ||
        !setModel(mesh, &why, modelFile, &storage)) {
        sayModelFailure(why);
        return false;
    }
    watchModelFiles(mesh.readFiles, true);
    return true;
}

void takeChangesBetweenFrames() {
    reloadChangedFiles();
    finishPendingReload();
    serviceModelReload();
    finishTextureReloads();
}

void endBackgroundImports() {
    cancelModelReload();
    cancelTextureReloads();
}

void onWindowRefresh(GLFWwindow* /*window*/) { requestFrame(); }

void savePictureIfAsked() {
    if (!takePictureRequest()) {
        return;
    }
    const std::vector<unsigned char> pixels = readFramePixels(windowWidth, windowHeight);
    std::string path, why;
    if (!writeNewPngFile(pixels, windowWidth, windowHeight, &path, &why)) {
        say("the picture cannot be saved (%s)", why.c_str());
        return;
    }
    say("saved %s (--camera %s)", path.c_str(), cameraArgument(camera).c_str());
}

std::string cameraArgument(const CameraState& view) {
    // The shortest text that reads back as the same float.
    char text[3 * 32];
    char* end = text;
    const float values[3] = {view.elevation, view.azimuth, view.distance};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) *end++ = ',';
        end = std::to_chars(end, text + sizeof text, values[i]).ptr;
    }
    return std::string(text, end);
}

void printInstructions() {
    struct Line {
        const char* text;
        int blanksAfter;
    };
    static const Line lines[] = {
        {"Welcome to Mirrowen", 1},
        {"Use the mouse to resize the window.", 1},
        {"Press the right and left arrow keys to rotate the viewpoint right or left.", 0},
        {"Press the up and down arrow keys to rotate the viewpoint up or down.", 0},
        {"Press the + and - keys to zoom in or out.", 1},
        {"Press ESC to quit, then hit any key.", 1},
    };
    for (const Line& line : lines) {
        std::cout << line.text << std::endl;
        for (int i = 0; i < line.blanksAfter; ++i) {
            std::cout << std::endl;
        }
    }
}
