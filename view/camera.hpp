// The orbit camera and the projection: the "view", "eye" and "proj" uniforms, and resizes.
#pragma once

#include "math/linalg.hpp"

struct GLFWwindow;

// The eye sits on a sphere around viewTarget. Angles in degrees, never clamped: they wrap
// through the trigonometric functions.
struct CameraState {
    float elevation;  // above the plane y = 0
    float azimuth;    // around the vertical axis, from +z towards +x
    float distance;   // from the target, world units
    float fovy;       // vertical field of view
};

constexpr CameraState kStartCamera = {15.0f, 45.0f, 300.0f, 30.0f};

// The window's size at start-up when none is asked for, pixels (786, not 768): the size
// kStartCamera's field of view belongs to.
constexpr int kStartWindowWidth = 1024;
constexpr int kStartWindowHeight = 786;

extern CameraState camera;

// The size the window is created with; afterwards the last framebuffer size delivered by
// the resize callback. Pixels.
extern int windowWidth;
extern int windowHeight;

// The view that Home and R return to: kStartCamera, or the one the command line gave. Its
// field of view is not used.
extern CameraState startCamera;

extern const Vec3 viewTarget;  // the world origin
extern const Vec3 upVector;    // world +y, so the picture is never upside down
extern Vec3 eyePosition;
extern Mat4 viewMatrix;
extern Mat4 projectionMatrix;

// Depth range of the projection, world units from the eye.
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 1000.0f;

// Recomputes the eye position and the viewing transform from the camera, and sends "view"
// and then "eye"; the next frame shows them (requestFrame).
void updateView();

// Recomputes the projection for camera.fovy and the stored window size, and sends "proj",
// then the window's size (sendResolution); the next frame shows them.
void updateProjection();

// Sends "resolution", and the shader sites' iResolution, where the program has them: the
// stored window size. The next frame shows it.
void sendResolution();

// The resize rule: the field of view after the framebuffer height went from `fromHeight`
// to `toHeight`, so that tan(fovy / 2) follows the height. Degrees.
float fovyAfterResize(float fovy, int fromHeight, int toHeight);

// The framebuffer-size callback. It rescales the field of view so that tan(fovy / 2)
// follows the framebuffer height, which keeps the scene's size in pixels; the width only
// changes the aspect ratio. A zero width or height (a minimised window) changes nothing.
// On the canvas only the size is sent (sendResolution).
void onFramebufferResize(GLFWwindow* window, int width, int height);
