// Mirrowen's entry point: read the command line, then draw until asked to close, or save one
// frame, or write a starting copy of the shaders.
#include "app/app.hpp"
#include "app/new_shaders.hpp"
#include "app/options.hpp"
#include "app/pacing.hpp"
#include "app/picture_file.hpp"
#include "import/child.hpp"
#include "report/messages.hpp"
#include "shading/compile_check.hpp"
#include "scene/textures.hpp"
#include "shading/file_watch.hpp"
#include "shading/shader_compiler.hpp"
#include "shading/shader_reload.hpp"
#include "shading/uniform_settings.hpp"
#include "view/camera.hpp"
#include "view/controls.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The shaders the command line chose, each stage not named there from the defaults.
ShaderFiles chosenShaders(const Options& options) {
    ShaderFiles files = defaultShaderFiles();
    if (!options.vertexShader.empty()) files.vertex = options.vertexShader;
    if (!options.fragmentShader.empty()) files.fragment = options.fragmentShader;
    return files;
}

// The window's size, the start view and --time. A size other than the start's shows what
// the start window resized to it shows: the field of view follows the height.
void applyStartView(const Options& options) {
    if (!std::isnan(options.heldTime)) {
        holdTime(options.heldTime);
    }
    windowWidth = options.width;
    windowHeight = options.height;
    startCamera = options.start;
    if (options.height != kStartWindowHeight) {
        startCamera.fovy = fovyAfterResize(kStartCamera.fovy, kStartWindowHeight, options.height);
    }
    camera = startCamera;
}

// The window, hidden when asked: the hint must outlive openMainWindow's own glfwInit,
// which is then a no-op.
GLFWwindow* openWindow(bool hidden) {
    if (hidden && glfwInit() == GLFW_TRUE) {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    }
    return openMainWindow();
}

// The model's import, the --texture files' decodes, the shader compiler and the shaders'
// build in it, started before the window opens so that they run while the window is made;
// false when the model's import or a texture's decode cannot start.
bool startChildren(const Options& options) {
    if (!options.modelFile.empty() && !startModelImport(options.modelFile, options.importLimits)) {
        return false;
    }
    if (!startCommandLineTextures(options.textures, options.importLimits)) return false;
    startShaderCompiler(options.shaderLimits);
    beginShaderBuild(chosenShaders(options));
    return true;
}

// The textures first: they take the place of the model's own of their names.
bool finishInputs(const Options& options) {
    return finishCommandLineTextures() && (options.modelFile.empty() || finishModelImport());
}

// The settings each program build is told about.
void useSettings(const Options& options) {
    useUniformSettings(options.settings);
    useTextureSettings(options.textures);
}

// --screenshot: one frame in a window that is never shown, read back and saved.
int saveScreenshot(const Options& options) {
    if (!startChildren(options)) {
        return 1;
    }
    GLFWwindow* window = openWindow(true);
    if (window == nullptr) {
        return 1;
    }
    useSettings(options);
    initScene(chosenShaders(options));
    int status = 1;  // the builder has said why the shaders, a texture or the model failed
    if (finishInputs(options) && shaderProgram != 0) {
        renderFrame();
        const std::vector<unsigned char> pixels = readFramePixels(windowWidth, windowHeight);
        std::string why;
        status = 0;
        if (!writePngFile(options.screenshotFile, pixels, windowWidth, windowHeight, &why)) {
            say("%s: cannot be written (%s)", options.screenshotFile.c_str(), why.c_str());
            status = 1;
        }
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}

int runViewer(const Options& options) {
    if (!startChildren(options)) {
        return 1;
    }
    // With a model or textures the window is shown only once they are in: one that cannot
    // be loaded shows no window at all.
    const bool withInputs = !options.modelFile.empty() || !options.textures.empty();
    GLFWwindow* window = openWindow(withInputs);
    if (window == nullptr) {
        return 1;
    }
    glfwSetFramebufferSizeCallback(window, onFramebufferResize);
    glfwSetKeyCallback(window, onKey);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetCursorPosCallback(window, onCursorMove);
    glfwSetScrollCallback(window, onScroll);
    glfwSetWindowRefreshCallback(window, onWindowRefresh);
    useSettings(options);
    initScene(chosenShaders(options));
    if (!finishInputs(options)) {
        glfwDestroyWindow(window);
        glfwTerminate();
        return 1;
    }
    if (withInputs) {
        glfwShowWindow(window);
    }
    printInstructions();
    startFramePacing(options.continuous);
    // The first frame is drawn at once; after it, only what changes the picture makes
    // another (waitForNextFrame). The close flag is tested before every frame and after
    // every wait, so a close request made while polling or waiting ends the loop without
    // drawing another frame.
    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
        renderFrame();
        savePictureIfAsked();
        glfwSwapBuffers(window);
        glfwPollEvents();
        // Between frames, so nothing is drawn while a saved shader file is rebuilt.
        reloadChangedFiles();
        finishPendingReload();
        finishBackgroundImports();
        waitForNextFrame(window);
    }
    endBackgroundImports();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The viewer's own executable, started again to import a model or to decode an image
    // (import/child.hpp), or to build shaders first (shading/shader_compiler.hpp).
    if (int status = 0; runChildMode(argc, argv, &status)) return status;
    if (isShaderCompilerCall(argc, argv)) return runShaderCompiler(argc, argv);
    const Options options = parseOptions(argc, argv);
    switch (options.command) {
    case Command::help: std::fputs(usageText(shaderDirectory()).c_str(), stdout); return 0;
    case Command::version: std::fputs(versionText().c_str(), stdout); return 0;
    case Command::usageError:
        say("%s", options.error.c_str());
        sayVerbatim("Try 'mirrowen --help'.\n");
        return 2;
    case Command::newShaders:
        return writeNewShaders(options.newDirectory, options.example.empty()
                                                         ? shaderDirectory()
                                                         : exampleDirectory() + "/" + options.example);
    case Command::screenshot: applyStartView(options); return saveScreenshot(options);
    case Command::view: break;
    }
    applyStartView(options);
    return runViewer(options);
}
