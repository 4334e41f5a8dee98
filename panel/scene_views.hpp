// The panel's views of the scene: its triangles' edges only, and its world normals as colours.
#pragma once

// What the panel's view toggles ask for; both off draws the scene as the user's program does.
struct SceneViews {
    bool wireframe = false;  // glPolygonMode's lines, through whichever program draws
    bool normals = false;    // the viewer's own program: colour = 0.5 + 0.5 * world normal
};
SceneViews& sceneViews();

// renderFrame's draw of the scene, after its clear, when a view is on: draws the scene
// that view's way and returns true; false, with no call made, when neither is. The user's
// program, its uniforms and the transform stack's hook into it are as before afterwards.
bool drawSceneInView();

// Both views off, and the normals program forgotten without a call (see forgetImguiBackend).
void forgetSceneViews();
