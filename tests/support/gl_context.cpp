// Opens the hidden test window through the viewer's own window code, so tests run on the
// context the viewer itself would get.
#include "support/gl_context.hpp"

GLFWwindow* GlContextTest::window = nullptr;

void GlContextTest::SetUpTestSuite() {
    // Initialise first so that the hint survives: openMainWindow's own glfwInit is then a no-op.
    if (glfwInit() == GLFW_TRUE) {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    }
    window = openMainWindow();
}

void GlContextTest::TearDownTestSuite() {
    if (window != nullptr) {
        glfwDestroyWindow(window);
        window = nullptr;
    }
    glfwTerminate();
}

void GlContextTest::SetUp() {
    ASSERT_NE(window, nullptr) << "no OpenGL 4.5 context; these tests need an X display "
                                  "(scripts/test starts a private Xvfb)";
}
