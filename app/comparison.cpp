// --compare: the second program built beside the first, and each half of the window drawn
// through its own program, with the white divider between them.
#include "app/comparison.hpp"

#include "scene/matrix_stack.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_reload.hpp"
#include "view/camera.hpp"
#include "view/divider.hpp"

namespace {

// Points the transform stack at the current program's "model" and "norm_mat".
void configureStack() { modelStack.configure(uniforms.model, uniforms.normMat); }

}  // namespace

bool startComparison(const ShaderFiles& files) {
    // Points into `files`, which outlive it: the watch copies the paths, and the build is
    // finished before this returns.
    ShaderStage stages[3] = {
        {GL_VERTEX_SHADER, files.vertex.c_str(), 0, takesFragmentsVersion(files.vertex)},
        {GL_FRAGMENT_SHADER, files.fragment.c_str(), 0},
        {GL_NONE, nullptr, 0}};
    useSecondProgram();
    // Watched from before the build reads the files, so that a save meanwhile counts.
    watchComparedShaderFiles(stages, connectShaderProgram);
    bool built = false;
    withSecondProgram([&] {
        shaderProgram = buildShaderProgram(stages);
        watchComparedIncludedFiles();
        built = shaderProgram != 0;
        glUseProgram(shaderProgram);
        connectShaderProgram();
    });
    configureStack();  // the first program's again
    showDivider();
    return built;
}

bool comparisonShown() { return dividerShown(); }

void drawComparison(const FrameValues& values) {
    const int column = dividerColumn();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, column, windowHeight);
    // The stack follows whichever program was connected last: a reload of the second
    // connects it with the second current.
    configureStack();
    drawPicture(values);
    withSecondProgram([&] {
        configureStack();
        glScissor(column + 1, 0, windowWidth - column - 1, windowHeight);
        drawPicture(values);
    });
    configureStack();  // the first program's, for what is drawn between frames
    GLfloat background[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, background);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glScissor(column, 0, 1, windowHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(background[0], background[1], background[2], background[3]);
    glDisable(GL_SCISSOR_TEST);
}
