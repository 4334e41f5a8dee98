// The canvas: the fragment shader over the whole window, drawn as one triangle that covers
// the viewport, in place of the walls and the model.
#pragma once

// Whether the viewer draws the canvas; chosen once, before start-up. It also tells the
// shader interface to look up and send only the canvas's uniforms (useCanvasUniforms).
void useCanvas(bool canvas);
bool canvasShown();

// With the context current, at start-up: the canvas's own vertex array (it holds no
// attribute: the vertex shader makes the corners from gl_VertexID) and no depth test.
void setUpCanvas();

// The frame's draw on the canvas: the samplers bound as for the walls (--texture's images,
// else their stand-ins), then three vertices: a triangle whose corners lie at (-1, -1),
// (3, -1) and (-1, 3) in clip space when the viewer's Canvas.vert makes them.
void drawCanvas();
