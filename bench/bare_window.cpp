// The floor for the viewer's start-up and memory: the same kind of window and context,
// cleared, swapped and polled until closed, with nothing drawn and no shaders built.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdio>

int main() {
    if (glfwInit() == GLFW_FALSE) {
        std::fprintf(stderr, "bare_window: cannot initialise GLFW\n");
        return 1;
    }
    GLFWwindow* window = glfwCreateWindow(1024, 786, "Mirrowen bare", nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "bare_window: cannot create the window\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glClearColor(0.0f, 0.5f, 0.9f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glfwSwapBuffers(window);
        glfwPollEvents();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
