// The model transform stack: its nodes, and the "model" and "norm_mat" it sends.
#include "scene/matrix_stack.hpp"
#include "scene/walls.hpp"
#include "shading/shader_interface.hpp"
#include "support/floats.hpp"
#include "support/gl_context.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

int reachableNodes(const MatrixStack& stack) {
    int n = 0;
    for (const StackNode* node = stack.topNode(); node != nullptr; node = node->next) {
        ++n;
    }
    return n;
}

TEST(MatrixStack, ClearEmptiesEveryDepthIncludingNone) {
    MatrixStack stack;
    stack.clear();
    EXPECT_EQ(stack.size(), 0);
    EXPECT_EQ(stack.topNode(), nullptr);

    for (int i = 0; i < 3; ++i) {
        stack.push(translate(static_cast<float>(i), 0, 0));
    }
    EXPECT_EQ(stack.size(), 3);
    EXPECT_EQ(reachableNodes(stack), 3);
    EXPECT_EQ(stack.top()[12], 2.0f);
    stack.clear();
    EXPECT_EQ(stack.size(), 0);
    EXPECT_EQ(stack.topNode(), nullptr);
}

using MatrixStackUpload = SceneTest;

TEST_F(MatrixStackUpload, PopRestoresTheTopBelowAndSendsItAgain) {
    MatrixStack stack;
    stack.configure(uniforms.model, uniforms.normMat);
    stack.resetToIdentity();
    stack.translateTop(1, 2, 3);
    const Mat4 saved = stack.top();

    stack.push(stack.top());
    stack.scaleTop(2, 2, 2);
    const Mat4 scaled = stack.top();
    // Overwrite what was sent, so only the pop itself can restore it.
    const Mat4 zeros{};
    glUniformMatrix4fv(uniforms.model, 1, GL_FALSE, zeros.m);
    glUniformMatrix3fv(uniforms.normMat, 1, GL_FALSE, Mat3{}.m);

    const Mat4 popped = stack.pop();
    EXPECT_EQ(valuesOf(popped), valuesOf(scaled));
    EXPECT_EQ(stack.size(), 1);
    EXPECT_EQ(reachableNodes(stack), 1);
    EXPECT_EQ(valuesOf(uniformMat4(uniforms.model)), valuesOf(saved));
    EXPECT_EQ(valuesOf(uniformMat3(uniforms.normMat)),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

// Compositions on the identity, the "model" and "norm_mat" they send (column-major), and
// the identities a reset sends after them.
TEST_F(MatrixStackUpload, CompositionsAndResetsSendTheModelAndItsNormalMatrix) {
    // A quarter turn about z after stretching x by 2: its normal matrix (the inverse
    // transpose) differs from the block itself, its transpose and its inverse.
    Mat4 turnAndStretch{};
    turnAndStretch[1] = 2;
    turnAndStretch[4] = -1;
    turnAndStretch[10] = 1;
    turnAndStretch[15] = 1;

    struct Case {
        const char* name;
        std::function<void(MatrixStack&)> compose;
        std::vector<float> model;
        std::vector<float> normal;
    };
    const Case cases[] = {
        {"first wall's shift",
         [](MatrixStack& s) { s.translateTop(-50, 0, 7.5f); },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -50, 0, 7.5f, 1},
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"shift, then mirror across z = 0",
         [](MatrixStack& s) {
             s.translateTop(-50, 0, 7.5f);
             s.scaleTop(1, 1, -1);
         },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -50, 0, 7.5f, 1},
         {1, 0, 0, 0, 1, 0, 0, 0, -1}},
        {"second wall",
         [](MatrixStack& s) {
             s.translateTop(-50, 0, -7.5f);
             s.scaleTop(1, 1, -1);
         },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -50, 0, -7.5f, 1},
         {1, 0, 0, 0, 1, 0, 0, 0, -1}},
        {"turn and stretch",
         [&](MatrixStack& s) { s.applyToTop(turnAndStretch); },
         {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {0, 0.5f, 0, -1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixStack stack;
        stack.configure(uniforms.model, uniforms.normMat);
        stack.resetToIdentity();
        c.compose(stack);
        EXPECT_EQ(stack.size(), 1);
        EXPECT_EQ(valuesOf(stack.top()), c.model);
        EXPECT_EQ(valuesOf(uniformMat4(uniforms.model)), c.model);
        EXPECT_EQ(valuesOf(uniformMat3(uniforms.normMat)), c.normal);

        // The next frame's reset must send the identity itself: the composition above was
        // the last upload, and no pop follows to send the identity instead.
        stack.resetToIdentity();
        EXPECT_EQ(stack.size(), 1);
        EXPECT_EQ(valuesOf(uniformMat4(uniforms.model)), valuesOf(identity()));
        EXPECT_EQ(valuesOf(uniformMat3(uniforms.normMat)),
                  (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    }
}

TEST_F(MatrixStackUpload, DrawingTheScenePopsBackToTheIdentityAndSendsIt) {
    modelStack.resetToIdentity();
    drawScene();
    EXPECT_EQ(modelStack.size(), 1);
    EXPECT_EQ(reachableNodes(modelStack), 1);
    const Mat4 id = identity();
    EXPECT_EQ(valuesOf(modelStack.top()), valuesOf(id));
    EXPECT_EQ(valuesOf(uniformMat4(uniforms.model)), valuesOf(id));
}

}  // namespace
