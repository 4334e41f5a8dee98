// Heap-linked model transform stack and its uploads of "model" and "norm_mat".
#include "scene/matrix_stack.hpp"

MatrixStack modelStack;
Mat3 normalMatrix{};

void MatrixStack::configure(GLint model, GLint normal) {
    modelLocation = model;
    normalLocation = normal;
    normalEnabled = true;
}

void MatrixStack::clear() {
    StackNode* node = head;
    for (int i = 0; i < count; ++i) {
        StackNode* below = node->next;
        delete node;
        node = below;
    }
    count = 0;
    head = nullptr;
}

void MatrixStack::push(const Mat4& m) {
    head = new StackNode{m, head};
    ++count;
}

Mat4 MatrixStack::top() const { return head->matrix; }

Mat4 MatrixStack::removeTop() {
    const Mat4 removed = head->matrix;
    StackNode* old = head;
    head = old->next;
    delete old;
    --count;
    return removed;
}

Mat4 MatrixStack::pop() {
    const Mat4 removed = removeTop();
    upload();
    return removed;
}

// The product goes into a fresh node, so a composition costs one release and one allocation.
void MatrixStack::applyToTop(const Mat4& m) {
    const Mat4 t = removeTop();
    push(multiply(t, m));
    upload();
}

void MatrixStack::translateTop(float x, float y, float z) { applyToTop(translate(x, y, z)); }

void MatrixStack::scaleTop(float x, float y, float z) { applyToTop(scale(x, y, z)); }

void MatrixStack::upload() {
    glUniformMatrix4fv(modelLocation, 1, GL_FALSE, head->matrix.m);
    if (normalEnabled) {
        normalMatrix = normalMatrixOf(head->matrix);
        // Transposed on the way in, the inverse becomes the inverse transpose that keeps
        // normals perpendicular to their surfaces under any scaling, mirroring included.
        glUniformMatrix3fv(normalLocation, 1, GL_TRUE, normalMatrix.m);
    }
}

void MatrixStack::resetToIdentity() {
    clear();
    push(identity());
    upload();
}
