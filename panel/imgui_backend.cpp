// Dear ImGui drawn with one program over streamed buffers, fed by the viewer's own callbacks.
#include "panel/imgui_backend.hpp"

#include "report/messages.hpp"
#include "shading/shader_program.hpp"
#include "view/redraw.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Points of text; DejaVu Sans Mono at this size is about 8 pixels a character.
constexpr float kFontPixels = 15.0f;

// The draw lists' vertices in window coordinates (pixels from the top left), projected
// onto the framebuffer; colour and texture coordinates as ImGui gives them.
const char* const kVertexShader = R"(#version 450 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
layout(location = 0) uniform mat4 projection;
out vec2 fragUv;
out vec4 fragColour;
void main() {
    fragUv = uv;
    fragColour = colour;
    gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";
// The sampler at location 1 gets its texture unit once, from startImguiBackend. The vertex colour
// multiplies the texel, so text takes its colour from the vertices and its shape from the font
// texture's alpha.
const char* const kFragmentShader = R"(#version 450 core
layout(location = 1) uniform sampler2D image;
in vec2 fragUv;
in vec4 fragColour;
out vec4 outColour;
void main() { outColour = fragColour * texture(image, fragUv); }
)";

// All the state that lives between frames, save the event queue. forgetImguiBackend resets it by
// assigning a fresh value, so every default here must also be right for a backend that has not
// started.
struct Backend {
    bool started = false;
    GLuint program = 0, vertexArray = 0, vertices = 0, indices = 0, font = 0;
    GLuint unit = 0;
    std::chrono::steady_clock::time_point last;
    // Whether the current frame took any event: cleared in beginImguiFrame, set in
    // takeQueuedInput.
    bool wantsAnother = false;
};
Backend backend;

// One input event, queued until a frame takes it.
struct Event {
    // The kind decides which fields count: x and y for pointer and scroll, code for the other
    // three, down for key and button, mods for key alone.
    enum Kind { key, character, button, pointer, scroll } kind;
    int code = 0;  // key, button, or character
    bool down = false;
    int mods = 0;
    double x = 0, y = 0;
};
// Filled by the queueImgui functions at any time, started or not, and drained in order of arrival
// by takeQueuedInput.
std::deque<Event> queue;

// The compile status is not looked at here: a shader that fails to compile makes the link fail,
// and buildProgram checks that.
GLuint compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint buildProgram() {
    const GLuint program = linkedProgram(kVertexShader, kFragmentShader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// DejaVu Sans Mono from its file, else ImGui's own font. ImGui asserts on a font file it
// cannot open, so the file is read here, into memory the atlas then owns.
void addFont(ImGuiIO& io) {
    std::ifstream file(kPanelFontFile, std::ios::binary);
    // A file that cannot be opened gives no bytes, which leads to ImGui's own font below.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    if (!bytes.empty()) {
        // The atlas frees this block with ImGui's allocator, so it has to come from MemAlloc, not
        // from new or the vector itself.
        void* data = ImGui::MemAlloc(bytes.size());
        std::memcpy(data, bytes.data(), bytes.size());
        if (io.Fonts->AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), kFontPixels) !=
            nullptr) {
            return;
        }
    }
    io.Fonts->AddFontDefault();
}

// Needs the fonts added already: asking for the pixels is what builds the atlas, and a font added
// later would not be in the texture.
void makeFontTexture(ImGuiIO& io) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    glCreateTextures(GL_TEXTURE_2D, 1, &backend.font);
    glTextureStorage2D(backend.font, 1, GL_RGBA8, width, height);
    glTextureSubImage2D(backend.font, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTextureParameteri(backend.font, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(backend.font, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // ImGui's texture identifiers hold the texture's name.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(backend.font)));
}

// Describes the vertex layout once. Later frames replace only the contents of the two buffers,
// whose names stay the same, so the attachments made here hold for every draw.
void makeVertexArray() {
    glCreateVertexArrays(1, &backend.vertexArray);
    glCreateBuffers(1, &backend.vertices);
    glCreateBuffers(1, &backend.indices);
    const GLuint vao = backend.vertexArray;
    glVertexArrayVertexBuffer(vao, 0, backend.vertices, 0, sizeof(ImDrawVert));
    glVertexArrayElementBuffer(vao, backend.indices);
    const struct {
        GLuint location;
        GLint size;
        GLenum type;
        // True for the colour, whose four bytes reach the shader as 0 to 1: a byte of 51 arrives
        // as 0.2. Positions and texture coordinates are floats already.
        GLboolean normalised;
        GLuint offset;
    } attributes[] = {
        {0, 2, GL_FLOAT, GL_FALSE, offsetof(ImDrawVert, pos)},
        {1, 2, GL_FLOAT, GL_FALSE, offsetof(ImDrawVert, uv)},
        {2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(ImDrawVert, col)},
    };
    for (const auto& a : attributes) {
        glEnableVertexArrayAttrib(vao, a.location);
        glVertexArrayAttribFormat(vao, a.location, a.size, a.type, a.normalised, a.offset);
        glVertexArrayAttribBinding(vao, a.location, 0);
    }
}

// The table follows the order of ImGui's ImGuiKey_ enumeration, entry for entry; a key out of
// place would act as another. The values are GLFW key codes, the same numbers that index
// io.KeysDown in takeQueuedInput.
void mapKeys(ImGuiIO& io) {
    const int keys[ImGuiKey_COUNT] = {
        GLFW_KEY_TAB,      GLFW_KEY_LEFT,      GLFW_KEY_RIGHT, GLFW_KEY_UP,    GLFW_KEY_DOWN,
        GLFW_KEY_PAGE_UP,  GLFW_KEY_PAGE_DOWN, GLFW_KEY_HOME,  GLFW_KEY_END,   GLFW_KEY_INSERT,
        GLFW_KEY_DELETE,   GLFW_KEY_BACKSPACE, GLFW_KEY_SPACE, GLFW_KEY_ENTER, GLFW_KEY_ESCAPE,
        GLFW_KEY_KP_ENTER, GLFW_KEY_A,         GLFW_KEY_C,     GLFW_KEY_V,     GLFW_KEY_X,
        GLFW_KEY_Y,        GLFW_KEY_Z};
    for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = keys[i];
}

void setClipboard(void* window, const char* text) {
    glfwSetClipboardString(static_cast<GLFWwindow*>(window), text);
}
// GLFW owns the returned string, so nothing here frees it.
const char* getClipboard(void* window) {
    return glfwGetClipboardString(static_cast<GLFWwindow*>(window));
}

// Hands ImGui the queued events up to and including the first that changes a state.
void takeQueuedInput(ImGuiIO& io) {
    // Stopping at a change keeps quick input visible. If a press and its release arrive between
    // two frames, this frame takes the press and the next the release; taken together they would
    // cancel out and ImGui would see no click. Pointer moves queued before the press are applied
    // first, so it lands where it was made.
    while (!queue.empty()) {
        const Event e = queue.front();
        queue.pop_front();
        backend.wantsAnother = true;
        switch (e.kind) {
        case Event::pointer:
            io.MousePos = ImVec2(static_cast<float>(e.x), static_cast<float>(e.y));
            break;
        case Event::scroll:
            // Scroll steps add up, so several in one frame count in full, while of several pointer
            // positions only the last remains.
            io.MouseWheelH += static_cast<float>(e.x);
            io.MouseWheel += static_cast<float>(e.y);
            break;
        case Event::character: io.AddInputCharacter(static_cast<unsigned>(e.code)); break;
        case Event::button:
            // A button already in that state changes nothing, so the loop goes on to the next
            // event. The index is within MouseDown because queueImguiButton lets only 0 to 4
            // through.
            if (io.MouseDown[e.code] == e.down) break;
            io.MouseDown[e.code] = e.down;
            return;
        case Event::key:
            io.KeyCtrl = (e.mods & GLFW_MOD_CONTROL) != 0;
            io.KeyShift = (e.mods & GLFW_MOD_SHIFT) != 0;
            io.KeyAlt = (e.mods & GLFW_MOD_ALT) != 0;
            io.KeySuper = (e.mods & GLFW_MOD_SUPER) != 0;
            // GLFW reports a key it does not know as -1, which must not index the array. The
            // modifiers above are taken even then.
            if (e.code >= 0 && e.code < static_cast<int>(std::size(io.KeysDown))) {
                // A repeat is a release and a press: ImGui repeats held keys itself, by time.
                const bool was = io.KeysDown[e.code];
                io.KeysDown[e.code] = e.down;
                if (was != e.down) return;
            }
            break;
        }
    }
}

}  // namespace

// Returns the program whether or not it linked: the caller owns it and must check GL_LINK_STATUS,
// as buildProgram does.
GLuint linkedProgram(const char* vertexSource, const char* fragmentSource) {
    const GLuint program = glCreateProgram();
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);  // they go with the program
    glDeleteShader(fragment);
    return program;
}

// Needs a current OpenGL context. The program is built before ImGui's context is created, so a
// failure leaves nothing of ImGui behind and a later call tries again; once started, further calls
// return at once.
bool startImguiBackend(GLFWwindow* window) {
    if (backend.started) return true;
    backend.program = buildProgram();
    if (backend.program == 0) {
        say("the panel cannot be shown: its program does not build");
        return false;
    }
    GLint units = 16;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // The last unit, counted from 0: with 32 units it is 31. Textures bound from unit 0 upwards
    // stay bound while the panel draws.
    backend.unit = static_cast<GLuint>(units - 1);
    glProgramUniform1i(backend.program, 1, static_cast<GLint>(backend.unit));

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the viewer writes no file unasked
    io.LogFilename = nullptr;
    io.BackendPlatformName = io.BackendRendererName = "mirrowen";
    // Promises that draws honour each command's VtxOffset, which renderImguiFrame passes as the
    // base vertex. Lists may then hold more vertices than a 16-bit index can reach.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigInputTextCursorBlink = false;  // frames are drawn only on a change
    io.SetClipboardTextFn = setClipboard;
    io.GetClipboardTextFn = getClipboard;
    io.ClipboardUserData = window;
    mapKeys(io);
    ImGui::StyleColorsDark();
    addFont(io);
    makeFontTexture(io);
    makeVertexArray();
    // The first frame's time step is measured from here; left at its default, it would span the
    // clock's whole count.
    backend.last = std::chrono::steady_clock::now();
    backend.started = true;
    return true;
}

bool imguiBackendStarted() { return backend.started; }

// Makes no OpenGL call: the object names are just dropped, and the next start creates them all
// anew. Events still waiting are dropped too.
void forgetImguiBackend() {
    if (backend.started) ImGui::DestroyContext();
    backend = Backend();
    queue.clear();
}

GLuint imguiTextureUnit() { return backend.unit; }

void queueImguiKey(int key, int action, int mods) {
    if (action == GLFW_REPEAT) return;  // ImGui repeats held keys itself
    queue.push_back({Event::key, key, action == GLFW_PRESS, mods});
    requestFrame();
}

void queueImguiChar(unsigned codepoint) {
    queue.push_back({Event::character, static_cast<int>(codepoint)});
    requestFrame();
}

// ImGui keeps the state of five mouse buttons, while GLFW can report more.
void queueImguiButton(int button, bool pressed) {
    if (button < 0 || button >= 5) return;
    queue.push_back({Event::button, button, pressed});
    requestFrame();
}

void queueImguiPointer(double x, double y) {
    queue.push_back({Event::pointer, 0, false, 0, x, y});
    requestFrame();
}

void queueImguiScroll(double xOffset, double yOffset) {
    queue.push_back({Event::scroll, 0, false, 0, xOffset, yOffset});
    requestFrame();
}

// ImGui has no context before the start, so started must be tested before GetIO.
bool imguiWantsText() { return backend.started && ImGui::GetIO().WantTextInput; }

// ImGui also wants the mouse when it merely hovers over a window; the button test narrows this to
// a press or drag. The buttons are those frames have taken, not ones still queued.
bool imguiHoldsMouse() {
    if (!backend.started) return false;
    const ImGuiIO& io = ImGui::GetIO();
    return io.WantCaptureMouse && std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown),
                                              [](bool down) { return down; });
}

// Call only once started, and follow with renderImguiFrame. Size, time and input must all be set
// before NewFrame, which reads them.
void beginImguiFrame(GLFWwindow* window) {
    ImGuiIO& io = ImGui::GetIO();
    int width = 0, height = 0, framebufferWidth = 0, framebufferHeight = 0;
    glfwGetWindowSize(window, &width, &height);
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    // A minimised window can have size zero; the previous scale then stands instead of a division
    // by zero. A window 800 wide over a framebuffer of 1600 gives a scale of 2.
    if (width > 0 && height > 0) {
        io.DisplayFramebufferScale =
            ImVec2(static_cast<float>(framebufferWidth) / static_cast<float>(width),
                   static_cast<float>(framebufferHeight) / static_cast<float>(height));
    }
    const auto now = std::chrono::steady_clock::now();
    const float seconds = std::chrono::duration<float>(now - backend.last).count();
    // ImGui requires a time step above zero, so two frames in quick succession still advance by a
    // ten-thousandth of a second.
    io.DeltaTime = seconds > 1e-4f ? seconds : 1e-4f;
    backend.last = now;
    backend.wantsAnother = false;
    takeQueuedInput(io);
    ImGui::NewFrame();
}

// Draws over the picture already in the framebuffer. Afterwards it sets fixed state rather than
// what it found: depth test on, blending and scissor off, no vertex array, and shaderProgram in
// use. Drawing that follows must rely on no other values.
void renderImguiFrame() {
    ImGui::Render();
    const ImDrawData* data = ImGui::GetDrawData();
    const float width = data->DisplaySize.x * data->FramebufferScale.x;
    const float height = data->DisplaySize.y * data->FramebufferScale.y;
    if (width > 0 && height > 0 && data->TotalVtxCount > 0) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        // Alpha has its own factors so that an opaque picture stays opaque: half-transparent panel
        // over alpha 1 gives 0.5 + 1 * 0.5 = 1.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_SCISSOR_TEST);
        glUseProgram(backend.program);
        // Window coordinates, y down, onto clip space.
        const float l = data->DisplayPos.x, r = l + data->DisplaySize.x;
        const float t = data->DisplayPos.y, b = t + data->DisplaySize.y;
        // Column by column. With l = 0 and r = 800, x = 400 gives 400 * 2/800 - 1 = 0, the middle.
        // With t = 0 and b = 600, y = 0 gives 1, the top, and y = 600 gives -1.
        const float projection[16] = {
            2.0f / (r - l),    0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1, 0, (r + l) / (l - r),
            (t + b) / (b - t), 0, 1};
        glUniformMatrix4fv(0, 1, GL_FALSE, projection);
        glBindVertexArray(backend.vertexArray);
        const ImVec2 scale = data->FramebufferScale;
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            // Each list replaces the whole contents of both buffers; draws already issued still
            // use the data they were given.
            glNamedBufferData(backend.vertices,
                              static_cast<GLsizeiptr>(list->VtxBuffer.Size * sizeof(ImDrawVert)),
                              list->VtxBuffer.Data, GL_STREAM_DRAW);
            glNamedBufferData(backend.indices,
                              static_cast<GLsizeiptr>(list->IdxBuffer.Size * sizeof(ImDrawIdx)),
                              list->IdxBuffer.Data, GL_STREAM_DRAW);
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback != nullptr) continue;  // the panel sets none
                const float x0 = (cmd.ClipRect.x - l) * scale.x,
                            y0 = (cmd.ClipRect.y - t) * scale.y;
                const float x1 = (cmd.ClipRect.z - l) * scale.x,
                            y1 = (cmd.ClipRect.w - t) * scale.y;
                // An empty rectangle shows nothing, and a negative size would be an error to
                // glScissor.
                if (x1 <= x0 || y1 <= y0) continue;
                // OpenGL counts rows from the bottom, ImGui from the top. In a framebuffer 600
                // high, a clip from y0 = 100 to y1 = 150 starts at row 450 and is 50 high.
                glScissor(static_cast<GLint>(x0), static_cast<GLint>(height - y1),
                          static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
                glBindTextureUnit(
                    backend.unit,
                    static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
                // The index buffer's byte offset, as OpenGL takes it: a pointer.
                const std::size_t byte = cmd.IdxOffset * sizeof(ImDrawIdx);
                // NOLINTNEXTLINE(performance-no-int-to-ptr)
                const void* offset = reinterpret_cast<const void*>(byte);
                glDrawElementsBaseVertex(
                    GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                    sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, offset,
                    static_cast<GLint>(cmd.VtxOffset));
            }
        }
        glBindVertexArray(0);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(shaderProgram);
    }
    // takeQueuedInput may have stopped before the queue was empty; without this request the rest
    // would wait for the next input.
    if (!queue.empty()) requestFrame();
}

bool imguiWantsAnotherFrame() { return backend.wantsAnother; }
