// Orbit camera, perspective projection and the resize rule that keeps the scene's pixel size.
#include "view/camera.hpp"

#include "scene/canvas.hpp"
#include "shading/shader_interface.hpp"
#include "view/redraw.hpp"

int windowWidth = kStartWindowWidth;
int windowHeight = kStartWindowHeight;
CameraState camera = kStartCamera;
CameraState startCamera = kStartCamera;

const Vec3 viewTarget = {0.0f, 0.0f, 0.0f};
const Vec3 upVector = {0.0f, 1.0f, 0.0f};
Vec3 eyePosition = {0.0f, 0.0f, 0.0f};
Mat4 viewMatrix{};
Mat4 projectionMatrix{};

// Elevation lifts the eye and azimuth turns it from +z towards +x. At the start camera (15, 45,
// 300) the eye is near (204.9, 77.6, 204.9): 300 * sin 15 up, and 300 * cos 15 * sin 45 along x
// and z.
void updateView() {
    const float e = camera.elevation * DEG2RAD;
    const float a = camera.azimuth * DEG2RAD;
    const float sinE = sinViaDouble(e), cosE = cosViaDouble(e);
    const float sinA = sinViaDouble(a), cosA = cosViaDouble(a);
    eyePosition = {camera.distance * (sinA * cosE) + viewTarget.x,
                   camera.distance * sinE + viewTarget.y,
                   camera.distance * (cosA * cosE) + viewTarget.z};
    viewMatrix = lookAt(eyePosition, viewTarget, upVector);
    // Every program the window shows (two with --compare) gets the camera at once.
    forEveryProgram([] {
        glUniformMatrix4fv(uniforms.view, 1, GL_FALSE, viewMatrix.m);
        const GLfloat eye[3] = {eyePosition.x, eyePosition.y, eyePosition.z};
        glUniform3fv(uniforms.eye, 1, eye);
    });
    requestFrame();
}

void updateProjection() {
    // Both sizes become floats before the division, since 1024 / 786 in integers would be 1
    // instead of about 1.303.
    const float aspect = static_cast<float>(windowWidth) / static_cast<float>(windowHeight);
    projectionMatrix = perspective(camera.fovy, aspect, kNearPlane, kFarPlane);
    forEveryProgram([] { glUniformMatrix4fv(uniforms.proj, 1, GL_FALSE, projectionMatrix.m); });
    sendResolution();
}

void sendResolution() {
    forEveryProgram([] {
        // A location of -1 means the program has no such active uniform.
        if (uniforms.resolution >= 0) {
            glUniform2f(uniforms.resolution, static_cast<float>(windowWidth),
                        static_cast<float>(windowHeight));
        }
        if (uniforms.iResolution >= 0) {
            glUniform3f(uniforms.iResolution, static_cast<float>(windowWidth),
                        static_cast<float>(windowHeight), 1.0f);
        }
    });
    requestFrame();
}

float fovyAfterResize(float fovy, int fromHeight, int toHeight) {
    // Half the angle is scaled through its tangent, not directly: from 786 to 393 pixels, 30
    // degrees gives tan 15 = 0.268, halved to 0.134, so about 15.26 degrees rather than 15.
    const float t = tanViaDouble(fovy * 0.5f * DEG2RAD);
    const float r = static_cast<float>(toHeight) / static_cast<float>(fromHeight);
    const float half = atanViaDouble(t * r);
    return half * 2.0f * RAD2DEG;
}

void onFramebufferResize(GLFWwindow* /*window*/, int width, int height) {
    // Returning before anything is stored keeps the last real height, so the next resize has a
    // nonzero height to divide by.
    if (width < 1 || height < 1) {
        return;
    }
    // This must run before windowHeight is overwritten, or the ratio would be 1 and the field of
    // view would never change.
    camera.fovy = fovyAfterResize(camera.fovy, windowHeight, height);
    windowWidth = width;
    windowHeight = height;
    // The canvas has no camera: only its size is sent.
    canvasShown() ? sendResolution() : updateProjection();
    glViewport(0, 0, width, height);
}
