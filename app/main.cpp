// Mirrowen's entry point: read the command line, then draw until asked to close, or save one
// frame, or write a starting copy of the shaders.
#include "app/app.hpp"
#include "app/comparison.hpp"
#include "app/frames_out.hpp"
#include "app/new_shaders.hpp"
#include "app/offscreen.hpp"
#include "app/options.hpp"
#include "app/pacing.hpp"
#include "app/picture_file.hpp"
#include "app/reference_check.hpp"
#include "import/child.hpp"
#include "panel/panel.hpp"
#include "report/messages.hpp"
#include "scene/canvas.hpp"
#include "scene/textures.hpp"
#include "shading/compile_check.hpp"
#include "shading/shader_compiler.hpp"
#include "shading/shader_sites.hpp"
#include "shading/uniform_settings.hpp"
#include "view/camera.hpp"
#include "view/controls.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The shaders of a pair of stages the command line chose, each stage not named there from
// the defaults, the canvas's vertex shader on the canvas.
ShaderFiles chosenShaders(const std::string& vertex, const std::string& fragment) {
    ShaderFiles files = defaultShaderFiles();
    if (canvasShown()) files.vertex = canvasVertexShader();
    if (!vertex.empty()) files.vertex = vertex;
    if (!fragment.empty()) files.fragment = fragment;
    return files;
}

// The shaders of the window (with --compare, of its left half).
ShaderFiles chosenShaders(const Options& options) {
    return chosenShaders(options.vertexShader, options.fragmentShader);
}

// With --compare, the second program beside the first; false when it did not build.
bool startComparisonIfAsked(const Options& options) {
    return options.compareShaders.empty() ||
           startComparison(
               chosenShaders(options.compareVertexShader, options.compareFragmentShader));
}

// The canvas, when --canvas asks for it, or when the fragment shader is written for the
// shader sites and no model is given (a model asked for is drawn, the shader on it). Once,
// before anything starts: a save later keeps what was chosen.
void chooseCanvas(const Options& options) {
    const std::string fragment =
        options.fragmentShader.empty() ? defaultShaderFiles().fragment : options.fragmentShader;
    useCanvas(options.canvas || (options.modelFile.empty() && isShaderSiteFile(fragment)));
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

// The context of a run that shows no window: a hidden window, or where GLFW cannot open a
// display, a framebuffer object on a surfaceless EGL context (app/offscreen.hpp), with no
// window (null). False, having said why, when neither can be had; where both fail, the
// line names both.
bool openPictureContext(GLFWwindow** window) {
    *window = nullptr;
    if (glfwInit() == GLFW_TRUE) {
        *window = openWindow(true);
        return *window != nullptr;
    }
    const char* description = nullptr;
    glfwGetError(&description);
    const std::string withDisplay = description != nullptr ? description : "no reason given";
    std::string withoutDisplay;
    if (openOffscreenFrame(&withoutDisplay)) return true;
    say("cannot initialise GLFW: %s; nor draw without a display: %s", withDisplay.c_str(),
        withoutDisplay.c_str());
    return false;
}

// The frame or frames drawn, then saved (--screenshot), compared with their references
// (--reference), or both; 0 when all went well and every reference matched, else 1.
int drawPictures(const Options& options, ReferenceCheck& reference) {
    const bool checked = !options.referenceFile.empty();
    if (options.command == Command::frames) {
        const float start = std::isnan(options.heldTime) ? 0.0f : options.heldTime;
        FrameCheck check;
        // The next frame's reference is decoded while that frame is drawn.
        if (checked) {
            check = [&](int k, const std::vector<unsigned char>& pixels) {
                return reference.check(k, pixels) &&
                       (k + 1 == options.frameCount || reference.start(k + 1));
            };
        }
        const bool done =
            writeFrameSequence(options.screenshotFile.empty() ? nullptr : &options.framePattern,
                               options.frameCount, start, options.framesPerSecond, check);
        return done && reference.allMatched() ? 0 : 1;
    }
    renderFrame();
    const std::vector<unsigned char> pixels = readFramePixels(windowWidth, windowHeight);
    std::string why;
    if (!options.screenshotFile.empty() &&
        !writePngFile(options.screenshotFile, pixels, windowWidth, windowHeight, &why)) {
        say("%s: cannot be written (%s)", options.screenshotFile.c_str(), why.c_str());
        return 1;
    }
    if (checked && !reference.check(0, pixels)) return 1;
    return reference.allMatched() ? 0 : 1;
}

// --screenshot, --frames and --reference: frames drawn in a window that is never shown (or
// without a display, app/offscreen.hpp), read back and saved or compared.
int savePictures(const Options& options) {
    if (!startChildren(options)) {
        return 1;
    }
    // The first reference is decoded while the window opens and the scene is set up.
    ReferenceCheck reference(options);
    if (!options.referenceFile.empty() && !reference.start(0)) return 1;
    GLFWwindow* window = nullptr;
    if (!openPictureContext(&window)) {
        return 1;
    }
    useSettings(options);
    initScene(chosenShaders(options));
    int status = 1;  // the builder has said why the shaders, a texture or the model failed
    if (finishInputs(options) && shaderProgram != 0 && startComparisonIfAsked(options)) {
        status = drawPictures(options, reference);
    }
    if (window != nullptr) {
        glfwDestroyWindow(window);
        glfwTerminate();
    }
    return status;
}

// The panel hears every message from the start-up build on.
void startPanelUnlessRefused(const Options& options) {
    if (options.noPanel) return;
    startPanel({options.vertexShader, options.fragmentShader, options.modelFile, options.textures,
                options.heldTime, options.canvas, options.compareShaders});
}

int runViewer(const Options& options) {
    startPanelUnlessRefused(options);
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
    if (!options.noPanel) connectPanelInput(window);
    useSettings(options);
    initScene(chosenShaders(options));
    if (!finishInputs(options)) {
        glfwDestroyWindow(window);
        glfwTerminate();
        return 1;
    }
    // A second program that does not build leaves its half to the clear, as the first's.
    startComparisonIfAsked(options);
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
        panelFrameBegins();
        renderFrame();
        savePictureIfAsked();  // the picture never shows the panel
        drawPanel(window);
        glfwSwapBuffers(window);
        glfwPollEvents();
        takeChangesBetweenFrames();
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
        return writeNewShaders(options.newDirectory,
                               options.example.empty()
                                   ? shaderDirectory()
                                   : exampleDirectory() + "/" + options.example);
    case Command::screenshot:
    case Command::frames:
    case Command::view: break;
    }
    applyStartView(options);
    chooseCanvas(options);
    const int status =
        options.command == Command::view ? runViewer(options) : savePictures(options);
    // The shader compiler ends with the viewer, reaped rather than left to notice alone.
    stopShaderCompiler();
    return status;
}
