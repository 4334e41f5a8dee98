// Mirrowen's entry point: open the window, set the scene up, draw until asked to close.
#include "app/app.hpp"
#include "app/pacing.hpp"
#include "import/importer.hpp"
#include "shading/shader_reload.hpp"
#include "view/camera.hpp"
#include "view/controls.hpp"

int main(int argc, char** argv) {
    if (isImporterCall(argc, argv)) return runImporter(argc, argv);
    GLFWwindow* window = openMainWindow();
    if (window == nullptr) {
        return 1;
    }
    glfwSetFramebufferSizeCallback(window, onFramebufferResize);
    glfwSetKeyCallback(window, onKey);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetCursorPosCallback(window, onCursorMove);
    glfwSetScrollCallback(window, onScroll);
    initScene();
    startFramePacing();
    // The close flag is tested before every frame and after every wait, so a close request
    // made while polling or waiting ends the loop without drawing another frame.
    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
        renderFrame();
        glfwSwapBuffers(window);
        glfwPollEvents();
        // Between frames, so nothing is drawn while a saved shader file is rebuilt.
        reloadChangedShaders();
        waitForNextFrame(window);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
