// The panel's windows and its input: failures over the picture, and Tab's uniforms, samplers,
// pixel probe, frame times and views.
#include "panel/panel.hpp"

#include "panel/failures.hpp"
#include "panel/imgui_backend.hpp"
#include "panel/scene_views.hpp"
#include "report/messages.hpp"
#include "scene/textures.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_program.hpp"
#include "shading/shader_source.hpp"
#include "view/camera.hpp"
#include "view/controls.hpp"
#include "view/redraw.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The inverse of a column-major 4 x 4 matrix, by cofactors; false when it has none.
bool invert4(const double m[16], double out[16]) {
    // The result is built in a local array and copied to out only at the end, so out may be the
    // same array as m. On failure out is left as it was.
    double inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first row of the adjugate times the matrix's first column gives the determinant, so four
    // cofactors already computed are used again. For the identity it is 1 * 1 + 0 + 0 + 0 = 1.
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero, an infinity or a NaN is refused. A nearly singular matrix still passes
    // and gives very large entries.
    if (det == 0 || !std::isfinite(det)) return false;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
    return true;
}

// The Tab panel's width, pixels; it stands at the window's right edge, full height.
constexpr float kPanelWidth = 440.0f;
// A frame follows the one before when it comes within this many seconds: then frames a
// second are shown.
constexpr double kFollowingSeconds = 0.1;
// The side of a sampler's thumbnail, pixels.
constexpr float kThumbnail = 64.0f;

// Set by startPanel; cleared by stopPanel, and by drawPanel when the backend cannot start. While
// it is false togglePanel does nothing and drawPanel draws nothing.
bool enabled = false;
bool shown = false;
// A copy of what startPanel was given. reproducingCommandLine takes files and options from here,
// but the camera, the window's size and the uniforms from their current state.
PanelSetup setup;

// Where ImGui's windows were in the last frame, window coordinates: the pointer over one
// works the panel.
struct Rect {
    float x0, y0, x1, y1;
};
// Cleared and refilled by drawPanel. The input callbacks that run between frames therefore test
// against what was last drawn.
std::vector<Rect> windowRects;
// In window coordinates, from the top left. The negative start means no position is known yet:
// readProbe finds no pixel there.
double pointerX = -1, pointerY = -1;
// The buttons whose press went to the panel; their release goes there too.
bool pressedInPanel[8] = {};

// When valid is false the other members keep what an earlier reading left; when hit is false,
// world is not to be shown.
PixelProbe probe;

// Frame timing while the panel shows.
struct FrameSample {
    // The moment the GPU's result was in hand, not the frame's start. Frame rates are worked out
    // from the gaps between these.
    Clock::time_point at;
    double cpuMs, gpuMs;
};
// Oldest first. Old samples are dropped only when a new one is added, so after a pause the last
// second before it is still here.
std::deque<FrameSample> samples;
Clock::time_point frameStart;
// True from glBeginQuery to glEndQuery, so that endTiming ends only a query that was begun.
bool timing = false;
GLuint timeQuery = 0;

// What the last frame showed, and how many frames more ImGui needs to lay out a change.
std::uint64_t failuresSeen = 0;
bool shownSeen = false;
int settleFrames = 0;

// Where each uniform's editor was drawn in the last frame.
struct EditorRect {
    std::string name;
    Rect rect;
};
// Holds only uniforms that got an editor: with the panel hidden or its Uniforms section closed, a
// drawn frame leaves it empty.
std::vector<EditorRect> editorRects;

// The hints of the last program built's declarations, and the build they were read for.
std::vector<UniformHint> hints;
// All bits set is a count of builds not reached in practice, so the first showUniforms reads the
// hints.
std::uint64_t hintsOfBuild = ~std::uint64_t{0};

bool overPanel(double x, double y) {
    // The left and top edges belong to a window, the right and bottom do not: one from 0 to 10
    // holds x = 9.5 but not x = 10.
    return std::any_of(windowRects.begin(), windowRects.end(), [&](const Rect& r) {
        return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
    });
}

void noteWindowRect() {
    // ImGui answers for the current window, so this has to be called between a window's Begin and
    // its End.
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    windowRects.push_back({at.x, at.y, at.x + size.x, at.y + size.y});
}

// The panel is drawn, and takes input, while Tab shows it or something failed.
bool active() { return shown || !failures().empty(); }

void onPanelKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
    // Tested before anything is queued, so ImGui does not see the press that toggles the panel. A
    // repeat from holding Tab is not a press and does not toggle again. While a text field is
    // active, Tab is left to ImGui.
    if (key == GLFW_KEY_TAB && action == GLFW_PRESS && !imguiWantsText()) {
        togglePanel();
        return;
    }
    // When no text field wants the key, both ImGui and the viewer get it, so the viewer's keys
    // keep working with the panel open.
    if (active() && imguiBackendStarted()) {
        queueImguiKey(key, action, mods);
        // A text field takes every key but Escape's quit; F12 always saves the picture.
        if (imguiWantsText() && key != GLFW_KEY_F12) return;
    }
    onKey(window, key, scancode, action, mods);
}

void onPanelChar(GLFWwindow* /*window*/, unsigned codepoint) {
    if (active() && imguiBackendStarted()) queueImguiChar(codepoint);
}

void onPanelButton(GLFWwindow* window, int button, int action, int mods) {
    const bool pressed = action == GLFW_PRESS;
    // The cast turns a negative button into a huge number, so one comparison covers both ends of
    // the range. GLFW's buttons run from 0 to 7 and each has its own flag.
    const std::size_t b = static_cast<std::size_t>(button) < std::size(pressedInPanel)
                              ? static_cast<std::size_t>(button)
                              : 0;
    if (active() && imguiBackendStarted()) {
        // The place of the press decides who owns the button until its release. A press on a
        // slider, dragged off and released over the picture, still ends in the panel.
        if (pressed) pressedInPanel[b] = overPanel(pointerX, pointerY);
        // ImGui is told of presses outside its windows too: a click there takes the focus from a
        // text field.
        queueImguiButton(button, pressed);
        // The viewer sees neither the press nor the release, so no camera drag begins under the
        // panel. The flag is dropped only after it has routed the release.
        if (pressedInPanel[b]) {
            if (!pressed) pressedInPanel[b] = false;
            return;
        }
    }
    onMouseButton(window, button, action, mods);
}

void onPanelPointer(GLFWwindow* window, double x, double y) {
    // Kept even while the panel is hidden, so that the probe and overPanel have the right position
    // as soon as it opens.
    pointerX = x;
    pointerY = y;
    if (active() && imguiBackendStarted()) {
        queueImguiPointer(x, y);
        if (imguiHoldsMouse()) return;  // a slider dragged moves no camera
    }
    onCursorMove(window, x, y);
}

void onPanelScroll(GLFWwindow* window, double xOffset, double yOffset) {
    // Scrolling goes to one side only, by where the pointer is: over a window it moves the panel's
    // content, elsewhere it reaches the viewer.
    if (active() && imguiBackendStarted() && overPanel(pointerX, pointerY)) {
        queueImguiScroll(xOffset, yOffset);
        return;
    }
    onScroll(window, xOffset, yOffset);
}

// The shortest text that reads back as the same float.
std::string floatText(float value) {
    // to_chars writes no terminating zero, so the returned end bounds the string. It ignores the
    // locale: the decimal mark is a point, and commas are free to separate numbers. The longest
    // shortest form of a float is well under 32 characters.
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A path given as a positional argument, never read as an option.
std::string pathArgument(const std::string& path) {
    // A file named -a.vert becomes ./-a.vert, the same file but with no leading dash. The prefix
    // goes on before shellWord, so that it is part of the quoted word.
    return shellWord(!path.empty() && path[0] == '-' ? "./" + path : path);
}

// Reads the pixel under the pointer from the back buffer, before the panel covers it.
void readProbe(GLFWwindow* window) {
    int width = 0, height = 0, framebufferWidth = 0, framebufferHeight = 0;
    glfwGetWindowSize(window, &width, &height);
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    // Sizes of zero, as for a minimised window, are refused here, which also keeps the divisions
    // below from dividing by zero.
    probe.valid = width > 0 && height > 0 && pointerX >= 0 && pointerY >= 0 && pointerX < width &&
                  pointerY < height;
    if (!probe.valid) return;
    // The pointer is in window coordinates, which differ from pixels on a scaled display. With a
    // window 800 wide and a framebuffer 1600 wide, pointerX = 100.5 gives pixel 201.
    probe.x = static_cast<int>(pointerX * framebufferWidth / width);
    // OpenGL counts rows from the bottom, the window from the top. With 1200 rows, the pointer at
    // y = 0 gives row 1199, the top one.
    probe.y = framebufferHeight - 1 - static_cast<int>(pointerY * framebufferHeight / height);
    glReadPixels(probe.x, probe.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, probe.rgba);
    glReadPixels(probe.x, probe.y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &probe.depth);
    // Depth 1 is the far plane, the value OpenGL clears to by default, so anything nearer was
    // drawn.
    probe.hit = probe.depth < 1.0f;
    // The pixel's centre in normalised device coordinates, back through the projection and
    // the view: world = (proj * view)^-1 * ndc, divided by its w. In double precision.
    const Mat4 clip = multiply(projectionMatrix, viewMatrix);
    double m[16], inverse[16];
    for (int i = 0; i < 16; ++i) m[i] = clip[i];
    // Without an inverse there is no world position, so hit is cleared and the stale one in world
    // is not shown.
    if (!invert4(m, inverse)) {
        probe.hit = false;
        return;
    }
    // The half moves from the pixel's corner to its centre: pixel 400 of 800 gives 2 * 400.5 / 800
    // - 1 = 0.00125. Depth goes from 0..1 to -1..1, so 0.5 becomes 0.
    const double ndc[4] = {2.0 * (probe.x + 0.5) / framebufferWidth - 1.0,
                           2.0 * (probe.y + 0.5) / framebufferHeight - 1.0, 2.0 * probe.depth - 1.0,
                           1.0};
    double world[4] = {};
    for (int r = 0; r < 4; ++r) {
        // Column-major: row r of column c is at 4 * c + r, so this sums one row of the inverse
        // against the vector.
        for (int c = 0; c < 4; ++c) world[r] += inverse[4 * c + r] * ndc[c];
    }
    for (int i = 0; i < 3; ++i) probe.world[i] = world[i] / world[3];
}

void showFailures(float width) {
    // The window's left offset of 10 pixels and as much on the right, less the panel when it
    // shows: 1280 - 20 - 440 = 820.
    float maxWidth = width - 20.0f - (shown ? kPanelWidth : 0.0f);
    // Keeps the largest width from falling below the least one set next: 500 - 20 - 440 would
    // leave 40, and becomes 200.
    maxWidth = std::max(maxWidth, 200.0f);
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(200, 0),
                                        ImVec2(maxWidth, ImGui::GetIO().DisplaySize.y * 0.5f));
    ImGui::SetNextWindowBgAlpha(0.9f);
    ImGui::Begin("failures", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    const ImVec4 red(1.0f, 0.45f, 0.4f, 1.0f), yellow(1.0f, 0.85f, 0.4f, 1.0f);
    for (const Failure& failure : failures()) {
        for (const FailureLine& line : failure.lines) {
            // A line without a place in a source has no colour or excerpt. TextUnformatted, like
            // the "%s" below, keeps a percent sign in a message from being read as a format.
            if (!line.placed) {
                ImGui::TextUnformatted(line.text.c_str());
                continue;
            }
            ImGui::TextColored(line.place.warning ? yellow : red, "%s", line.text.c_str());
            if (line.sourceLine.empty()) continue;
            ImGui::TextUnformatted(("    " + line.sourceLine).c_str());
            // The caret's line has the same four spaces as the source line above, then line.caret
            // more: a caret of 2 puts the mark after six spaces. This lines up because the panel's
            // font is monospaced.
            if (line.place.column > 0) {
                ImGui::TextColored(line.place.warning ? yellow : red, "%s^",
                                   std::string(4 + line.caret, ' ').c_str());
            }
        }
    }
    noteWindowRect();
    ImGui::End();
}

void showFrameTimes() {
    // The first frame after the backend starts comes here, since panelFrameBegins times nothing
    // before then.
    if (samples.empty()) {
        ImGui::TextUnformatted("no frame timed yet");
        return;
    }
    const FrameSample& last = samples.back();
    double cpu = 0, gpu = 0;
    for (const FrameSample& s : samples) {
        cpu += s.cpuMs;
        gpu += s.gpuMs;
    }
    const double n = static_cast<double>(samples.size());
    ImGui::Text("CPU  %7.3f ms   mean over 1 s %7.3f ms", last.cpuMs, cpu / n);
    ImGui::Text("GPU  %7.3f ms   mean over 1 s %7.3f ms", last.gpuMs, gpu / n);
    const double span = std::chrono::duration<double>(last.at - samples.front().at).count();
    // Compares the last two samples only. After a pause the older samples would give a rate that
    // no frames ran at.
    const bool following =
        samples.size() >= 2 &&
        std::chrono::duration<double>(last.at - samples[samples.size() - 2].at).count() <
            kFollowingSeconds;
    // n samples have n - 1 gaps between them: 31 samples over 0.5 s are 30 / 0.5 = 60 frames a
    // second. The test on span keeps two equal times from dividing by zero.
    if (following && span > 0) {
        ImGui::Text("%.1f frames a second", (n - 1) / span);
    } else {
        ImGui::TextUnformatted("frames a second: only while frames follow one another");
    }
}

void showProbe() {
    if (!probe.valid) {
        ImGui::TextUnformatted("the pointer is outside the window");
        return;
    }
    const unsigned char* c = probe.rgba;
    ImGui::Text("pixel (%d, %d) from the bottom left", probe.x, probe.y);
    ImGui::Text("RGBA %3u %3u %3u %3u", c[0], c[1], c[2], c[3]);
    // The byte as the fraction it stands for: 128 shows as 0.5020.
    ImGui::Text("     %.4f %.4f %.4f %.4f", c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0);
    ImGui::Text("depth %.7f", static_cast<double>(probe.depth));
    if (probe.hit) {
        ImGui::Text("world (%.3f, %.3f, %.3f)", probe.world[0], probe.world[1], probe.world[2]);
    } else {
        ImGui::TextUnformatted("world: the background, nothing drawn");
    }
}

const UniformHint* hintFor(const std::string& name) {
    for (const UniformHint& h : hints) {
        // The pointer is into hints, so it holds only until showUniforms reads them afresh.
        if (h.name == name) return &h;
    }
    return nullptr;
}

// The uniform's value, edited in place; true when the panel changed it.
bool editValue(const ActiveUniform& u, GLint location) {
    const int count = settableComponents(u.type);
    const UniformHint* hint = hintFor(u.name);
    // ImGui hides a label from "##" on but still makes the widget's identity from it, so editors
    // without a visible label stay distinct.
    const std::string label = "##" + u.name;
    if (u.type == GL_INT) {
        int value = 0;
        // Read back from the program on each frame, so the editor starts from the value in use and
        // keeps no copy of its own.
        glGetUniformiv(shaderProgram, location, &value);
        const bool changed =
            hint != nullptr && hint->ranged
                ? ImGui::SliderInt(label.c_str(), &value, static_cast<int>(hint->low),
                                   static_cast<int>(hint->high))
                : ImGui::DragInt(label.c_str(), &value, 0.1f);
        if (!changed) return false;
        // The change is handed on as a setting, with the text a --set option would carry, rather
        // than written with glUniform here. An integer fills both the float and the integer
        // members, and integral tells which is exact.
        UniformSetting s;
        s.name = u.name;
        s.text = std::to_string(value);
        s.count = 1;
        s.values[0] = static_cast<float>(value);
        s.integral = true;
        s.integers[0] = value;
        editUniformSetting(s);
        return true;
    }
    float v[4] = {};
    glGetUniformfv(shaderProgram, location, v);
    bool changed = false;
    // A colour hint counts only for three or four components. On any other uniform it is passed
    // over, and the range, if there is one, decides the editor.
    if (hint != nullptr && hint->colour && count == 3) {
        changed = ImGui::ColorEdit3(label.c_str(), v, ImGuiColorEditFlags_Float);
    } else if (hint != nullptr && hint->colour && count == 4) {
        changed = ImGui::ColorEdit4(label.c_str(), v, ImGuiColorEditFlags_Float);
    } else if (hint != nullptr && hint->ranged) {
        // One low and one high bound serve all the components.
        changed = ImGui::SliderScalarN(label.c_str(), ImGuiDataType_Float, v, count, &hint->low,
                                       &hint->high, "%.4g");
    } else {
        changed = ImGui::DragScalarN(label.c_str(), ImGuiDataType_Float, v, count, 0.01f, nullptr,
                                     nullptr, "%.4g");
    }
    if (!changed) return false;
    UniformSetting s;
    s.name = u.name;
    s.count = count;
    for (int i = 0; i < count; ++i) {
        s.values[i] = v[i];
        // Components are joined as --set takes them: 0.5, 1 and 0.25 give 0.5,1,0.25. floatText
        // makes each read back as the same float.
        if (i > 0) s.text += ',';
        s.text += floatText(v[i]);
    }
    editUniformSetting(s);
    return true;
}

// A value the panel does not edit, as text.
void showValue(const ActiveUniform& u, GLint location) {
    const char* name = glslTypeName(u.type);
    const std::string type = name != nullptr ? name : "other";
    // A member of a uniform block has no location, so glGetUniform cannot read it.
    if (location < 0) {
        ImGui::TextDisabled("in a block");
        return;
    }
    // rfind with position 0 can match only at the start, so each of these tests a prefix of the
    // type's name.
    if (type.rfind("sampler", 0) == 0 || u.type == GL_INT || u.type == GL_BOOL ||
        type.rfind("ivec", 0) == 0 || type.rfind("bvec", 0) == 0 || type.rfind("uint", 0) == 0 ||
        type.rfind("uvec", 0) == 0) {
        GLint v[4] = {};
        glGetUniformiv(shaderProgram, location, v);
        // The number of components is the name's last digit: ivec3 gives 3, while int and
        // sampler2D end in a letter and give 1.
        const int n = type.back() >= '2' && type.back() <= '4' ? type.back() - '0' : 1;
        std::string text;
        for (int i = 0; i < n; ++i) text += (i > 0 ? ", " : "") + std::to_string(v[i]);
        ImGui::TextUnformatted(text.c_str());
        return;
    }
    if (u.type == GL_DOUBLE) {
        ImGui::TextDisabled("double");
        return;
    }
    float v[16] = {};
    glGetUniformfv(shaderProgram, location, v);
    // Matrices row by row (OpenGL gives them column by column), a vector on one line.
    int rows = 1, columns = std::max(settableComponents(u.type), 1);
    if (u.type == GL_FLOAT_MAT2) rows = columns = 2;
    if (u.type == GL_FLOAT_MAT3) rows = columns = 3;
    if (u.type == GL_FLOAT_MAT4) rows = columns = 4;
    for (int r = 0; r < rows; ++r) {
        std::string row;
        for (int c = 0; c < columns; ++c) {
            char cell[24];
            // Column c starts at c * rows. A mat2's first line is v[0] and v[2], its second v[1]
            // and v[3]; with one row the index is just c.
            std::snprintf(cell, sizeof cell, "%s%.4g", c > 0 ? "  " : "",
                          static_cast<double>(v[c * rows + r]));
            row += cell;
        }
        ImGui::TextUnformatted(row.c_str());
    }
}

bool editable(const ActiveUniform& u) {
    const ViewerUniform* own = findViewerUniform(u.name);
    // Arrays, block members and types without settable components are only shown, and so is a
    // uniform of the viewer's own that has a follows entry.
    return settableComponents(u.type) > 0 && u.size == 1 && u.block.empty() &&
           (own == nullptr || own->follows == nullptr);
}

void showUniforms() {
    // The sources are parsed again only after another build, not on each frame. The texts of all
    // stages go in together, so a hint is found whichever stage declares the uniform.
    if (programsBuilt() != hintsOfBuild) {
        std::vector<std::string> texts;
        for (const AssembledSource& stage : sourcesOfLastProgramBuilt()) {
            texts.insert(texts.end(), stage.texts.begin(), stage.texts.end());
        }
        hints = uniformHints(texts);
        hintsOfBuild = programsBuilt();
    }
    if (shaderProgram == 0) {
        ImGui::TextUnformatted("no program has built yet");
        return;
    }
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("uniforms", 3, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        return;
    }
    ImGui::TableSetupColumn("name");
    ImGui::TableSetupColumn("type");
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    for (const ActiveUniform& u : activeUniforms()) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(u.name.c_str());
        ImGui::TableNextColumn();
        const char* type = glslTypeName(u.type);
        ImGui::Text("%s%s", type != nullptr ? type : "other",
                    u.size > 1 ? ("[" + std::to_string(u.size) + "]").c_str() : "");
        ImGui::TableNextColumn();
        const GLint location = glGetUniformLocation(shaderProgram, u.name.c_str());
        ImGui::SetNextItemWidth(-1);
        if (editable(u) && location >= 0) {
            // The scene in this frame is already drawn with the old value, so another frame is
            // needed to show the new one.
            if (editValue(u, location)) requestFrame();
            // ImGui answers for the last item submitted, so this must come straight after
            // editValue.
            const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            editorRects.push_back({u.name, {min.x, min.y, max.x, max.y}});
        } else {
            showValue(u, location);
        }
    }
    ImGui::EndTable();
}

void showSamplers() {
    bool any = false;
    for (const ActiveUniform& u : activeUniforms()) {
        const char* type = glslTypeName(u.type);
        if (type == nullptr || std::string(type).rfind("sampler", 0) != 0) continue;
        any = true;
        const GLint location = glGetUniformLocation(shaderProgram, u.name.c_str());
        GLint unit = 0;
        if (location >= 0) glGetUniformiv(shaderProgram, location, &unit);
        GLint texture = 0;
        // A binding can be asked only of the active unit, so the sampler's unit is made active for
        // the query and unit 0 afterwards.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glGetIntegerv(u.type == GL_SAMPLER_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_3D,
                      &texture);
        glActiveTexture(GL_TEXTURE0);
        ImGui::Text("%s  %s  unit %d", u.name.c_str(), type, unit);
        if (texture == 0 || u.type != GL_SAMPLER_2D) {
            ImGui::TextDisabled("    no image bound");
            continue;
        }
        const auto name = static_cast<GLuint>(texture);
        GLint width = 0, height = 0;
        // Reads the size by the texture's name, without binding it and disturbing the scene's
        // units.
        glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &width);
        glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &height);
        const std::string origin = textureOrigin(name);
        ImGui::Text("    %d x %d, %s", width, height,
                    origin.empty() ? "texture" : printableText(origin).c_str());
        // The longer side fills the thumbnail and the other keeps the proportion: 1024 x 512 shows
        // as 64 x 32. At least 1, so that an empty texture does not divide by zero.
        const float longest = static_cast<float>(std::max(std::max(width, height), 1));
        // v = 0 is the image's bottom row: the thumbnail's top shows v = 1.
        ImGui::Indent();
        // NOLINTNEXTLINE(performance-no-int-to-ptr): ImGui's identifiers hold the name.
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name)),
                     ImVec2(kThumbnail * static_cast<float>(width) / longest,
                            kThumbnail * static_cast<float>(height) / longest),
                     ImVec2(0, 1), ImVec2(1, 0));
        ImGui::Unindent();
    }
    if (!any) ImGui::TextUnformatted("the program has no samplers");
}

void showCommandLine() {
    const std::string text = reproducingCommandLine();
    // Zero wraps at the window's right edge. Only the display is wrapped: Copy takes the text
    // without line breaks.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Copy")) ImGui::SetClipboardText(text.c_str());
}

void showPanel(float width, float height) {
    // Set on each frame, so the panel stays at the right edge when the window is resized.
    ImGui::SetNextWindowPos(ImVec2(width - kPanelWidth, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(kPanelWidth, height), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.9f);
    ImGui::Begin("Mirrowen", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    const ImGuiTreeNodeFlags open = ImGuiTreeNodeFlags_DefaultOpen;
    // A closed section's function is not called at all, so it costs no queries to OpenGL.
    if (ImGui::CollapsingHeader("Frame times", open)) showFrameTimes();
    if (ImGui::CollapsingHeader("Pixel under the pointer", open)) showProbe();
    if (ImGui::CollapsingHeader("Views", open)) {
        // A reference: the checkboxes write straight into the state kept by the scene's views.
        SceneViews& views = sceneViews();
        if (ImGui::Checkbox("Wireframe", &views.wireframe)) requestFrame();
        ImGui::SameLine();
        if (ImGui::Checkbox("Normals", &views.normals)) requestFrame();
    }
    if (ImGui::CollapsingHeader("Uniforms", open)) showUniforms();
    if (ImGui::CollapsingHeader("Samplers", open)) showSamplers();
    if (ImGui::CollapsingHeader("Command line", open)) showCommandLine();
    noteWindowRect();
    ImGui::End();
}

// The scene's timing ends: its GPU time waited for, the sample kept with the last second's.
void endTiming() {
    if (!timing) return;
    timing = false;
    // Taken before the GPU's result is asked for, so that the wait for it is not counted as CPU
    // time.
    const double cpuMs =
        std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count();
    glEndQuery(GL_TIME_ELAPSED);
    GLuint64 nanoseconds = 0;
    // Blocks until the GPU has finished the scene, which keeps the sample with its own frame at
    // the cost of a wait while the panel shows.
    glGetQueryObjectui64v(timeQuery, GL_QUERY_RESULT, &nanoseconds);
    const Clock::time_point now = Clock::now();
    samples.push_back({now, cpuMs, static_cast<double>(nanoseconds) / 1e6});
    // The sample just added has age zero, so the loop stops there at the latest and one sample is
    // left.
    while (!samples.empty() && now - samples.front().at > std::chrono::seconds(1))
        samples.pop_front();
}

}  // namespace

void startPanel(const PanelSetup& panelSetup) {
    setup = panelSetup;
    enabled = true;
    std::vector<std::string> files;
    for (const TextureSetting& t : setup.textures) files.push_back(t.file);
    setTextureFilesForFailures(std::move(files));
    listenToMessages(noteMessages);
}

void connectPanelInput(GLFWwindow* window) {
    // GLFW keeps one callback of each kind for a window, so these replace any set before. That is
    // why they pass on to the viewer's own handlers what the panel does not take.
    glfwSetKeyCallback(window, onPanelKey);
    glfwSetCharCallback(window, onPanelChar);
    glfwSetMouseButtonCallback(window, onPanelButton);
    glfwSetCursorPosCallback(window, onPanelPointer);
    glfwSetScrollCallback(window, onPanelScroll);
}

bool panelShown() { return enabled && active(); }

void togglePanel() {
    if (!enabled) return;
    shown = !shown;
    requestFrame();
}

void panelFrameBegins() {
    // A panel open only for failures shows no times, so it starts no query and does not pay for
    // the wait in endTiming.
    if (!enabled || !shown || !imguiBackendStarted()) return;
    if (timeQuery == 0) glCreateQueries(GL_TIME_ELAPSED, 1, &timeQuery);
    frameStart = Clock::now();
    glBeginQuery(GL_TIME_ELAPSED, timeQuery);
    timing = true;
}

void drawPanel(GLFWwindow* window) {
    // Before any return and before the panel's own drawing: a query that was begun is ended, and
    // the panel's cost stays out of the scene's times.
    endTiming();
    if (!panelShown()) return;
    // Reached only once there is something to show, so a run without Tab or a failure makes no
    // ImGui objects. After a failure here the panel stays off until startPanel.
    if (!startImguiBackend(window)) {
        enabled = false;
        return;
    }
    // Must come before renderImguiFrame, which would cover the pixel with the panel.
    if (shown) readProbe(window);
    beginImguiFrame(window);
    windowRects.clear();
    editorRects.clear();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    if (!failures().empty()) showFailures(size.x);
    if (shown) showPanel(size.x, size.y);
    renderImguiFrame();
    // ImGui sizes a window that appears, or whose content changed, over its next frame.
    if (failureChanges() != failuresSeen || shown != shownSeen) {
        failuresSeen = failureChanges();
        shownSeen = shown;
        // Counted down in this same call: 2 becomes 1 and asks for a frame, and the next makes it
        // 0 and asks for none. One change thus costs one extra frame.
        settleFrames = 2;
    }
    if (settleFrames > 0) --settleFrames;
    if (imguiWantsAnotherFrame() || settleFrames > 0) requestFrame();
}

std::string reproducingCommandLine() {
    std::string line = "mirrowen";
    if (!setup.vertexShader.empty()) line += " " + pathArgument(setup.vertexShader);
    if (!setup.fragmentShader.empty()) line += " " + pathArgument(setup.fragmentShader);
    if (!setup.modelFile.empty()) line += " --model " + shellWord(setup.modelFile);
    if (setup.canvas) line += " --canvas";
    if (!setup.compareShaders.empty()) line += " --compare " + pathArgument(setup.compareShaders);
    // Elevation, azimuth and distance as they are now, so the line reproduces the present view and
    // not the starting one.
    line += " --camera " + floatText(camera.elevation) + "," + floatText(camera.azimuth) + "," +
            floatText(camera.distance);
    line += " --size " + std::to_string(windowWidth) + "x" + std::to_string(windowHeight);
    for (const UniformSetting& s : uniformSettings())
        line += " --set " + shellWord(s.name + "=" + s.text);
    for (const TextureSetting& t : setup.textures)
        line += " --texture " + shellWord(t.name + "=" + t.file);
    // NaN stands for no held time.
    if (!std::isnan(setup.heldTime)) line += " --time " + floatText(setup.heldTime);
    return line;
}

const PixelProbe& pixelProbe() { return probe; }

void setProbePointer(double x, double y) {
    // Moves only the probe's position: neither ImGui nor the camera hears of it.
    pointerX = x;
    pointerY = y;
}

bool uniformEditorRect(const std::string& name, float rect[4]) {
    const auto e = std::find_if(editorRects.begin(), editorRects.end(),
                                [&](const EditorRect& r) { return r.name == name; });
    // The caller's rect is left untouched when the uniform had no editor in the last frame drawn.
    if (e == editorRects.end()) return false;
    rect[0] = e->rect.x0;
    rect[1] = e->rect.y0;
    rect[2] = e->rect.x1;
    rect[3] = e->rect.y1;
    return true;
}

void stopPanel() {
    // Ended first, so that no message arriving during the rest can add a failure after they are
    // cleared.
    listenToMessages(nullptr);
    enabled = shown = timing = false;
    clearFailures();
    samples.clear();
    // The name is only forgotten, as the backend's objects are; panelFrameBegins makes a query
    // when it next finds 0.
    timeQuery = 0;
    windowRects.clear();
    editorRects.clear();
    hintsOfBuild = ~std::uint64_t{0};
    probe = PixelProbe();
    // Read after clearFailures, so that whatever clearing does to the count is not taken for a
    // change by the next drawPanel.
    failuresSeen = failureChanges();
    shownSeen = false;
    settleFrames = 0;
    forgetImguiBackend();
    forgetSceneViews();
}
