// The model transform stack, which sends its top to the shaders as "model" and "norm_mat".
#pragma once

#include "math/linalg.hpp"

#include <epoxy/gl.h>

struct StackNode {
    Mat4 matrix;
    StackNode* next;  // the entry below; null at the bottom
};

// A linked stack of model transforms, one heap node per entry. Every change of the top
// (pop, applyToTop) sends it; push and clear send nothing. top, pop, applyToTop and upload
// need at least one entry: callers keep an identity entry at the bottom for the whole frame.
class MatrixStack {
public:
    MatrixStack() = default;
    MatrixStack(const MatrixStack&) = delete;
    MatrixStack& operator=(const MatrixStack&) = delete;
    ~MatrixStack() { clear(); }

    // Where upload sends the top and its normal matrix; from now on both are sent.
    void configure(GLint modelLocation, GLint normalLocation);

    void clear();
    void push(const Mat4& m);
    Mat4 top() const;
    Mat4 pop();  // removes the top, sends the new one, returns the removed matrix
    // Top T becomes T x M, so M acts on vertices before the transforms already stacked.
    void applyToTop(const Mat4& m);
    void translateTop(float x, float y, float z);
    void scaleTop(float x, float y, float z);
    void upload();
    // The start of every frame: a single identity entry, sent.
    void resetToIdentity();

    int size() const { return count; }
    const StackNode* topNode() const { return head; }

private:
    Mat4 removeTop();  // unlinks and frees the top node, sends nothing

    int count = 0;
    StackNode* head = nullptr;
    GLint modelLocation = -1;
    GLint normalLocation = -1;
    bool normalEnabled = false;
};

// The one stack, feeding the shader program.
extern MatrixStack modelStack;

// What upload last sent as "norm_mat": the inverse of the top's 3x3 block, column-major. It
// is sent with the transpose flag set, so the shaders receive the inverse transpose, the
// matrix that carries normals.
extern Mat3 normalMatrix;
