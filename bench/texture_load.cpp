// A model with four 2048 x 2048 PNG textures: where the time goes from the importer's spawn
// to the first frame (parse, each decode, the transfer, the upload with its mip chains),
// and a frame of it against the same model without textures. Prints Markdown rows.
// Usage: texture_load DIR [RUNS]   (writes the model and its textures into DIR if missing)
//        texture_load --once DIR [--frames]   one measured load, as key=value lines
#include "app/app.hpp"
#include "import/child.hpp"
#include "import/import.hpp"
#include "scene/model.hpp"
#include "shading/shader_interface.hpp"
#include "support/image_files.hpp"
#include "support/model_files.hpp"

#include "median.hpp"
#include "monotonic.hpp"
#include "quiet_scene.hpp"
#include "runs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr int kStacks = 64, kSlices = 128;  // 16,256 triangles
constexpr int kAlternations = 5;
constexpr int kFramesPerBlock = 20;

// Takes two nanosecond stamps and divides their difference, not each stamp, so large clock values
// lose no precision in the double: stamps 2,000,000 ns apart give 2.0. Both must come from one
// clock, because the load's figures pair the importer's stamps with monotonicNs readings taken
// here.
double ms(std::int64_t from, std::int64_t to) { return static_cast<double>(to - from) / 1e6; }

// Smooth colour with a little noise, as photographs and painted maps are: PNG compresses
// it to about half.
std::uint32_t paint(int x, int y, int width, int height) {
    // Here wave lies in 0.1 to 0.9, so wave * 230 is 23 to 207 and the noise adds 0 to 15. The sum
    // stays at or below 222 and fits eight bits, which the packing below relies on: a larger value
    // would spill into the neighbouring colour. The phase shifts the pattern so that the three
    // channels differ.
    const auto channel = [&](double phase) {
        const double wave = 0.5 + 0.4 * std::sin(phase + 6.0 * x / width) * std::cos(4.0 * y / height);
        const std::uint32_t h = static_cast<std::uint32_t>(x * 73856093 ^ y * 19349663);
        return static_cast<std::uint32_t>(std::lround(wave * 230 + ((h >> 7) % 16)));
    };
    return (channel(0) << 16) | (channel(2) << 8) | channel(4);
}

// The sphere with texture coordinates (u round it, v up it) in OBJ, with the four maps in
// its material, or none.
void writeModel(const std::string& dir) {
    // One pixel buffer serves all four files, so the maps differ only in name and in how the
    // shader uses them. Its three channels a pixel must match the 3 passed to pngBytes.
    const std::vector<std::uint8_t> rgb = pixelsOf(kSide, kSide, 3, paint);
    for (const char* name : {"diffuse.png", "specular.png", "normal.png", "emissive.png"}) {
        std::ofstream(dir + "/" + name, std::ios::binary) << pngBytes(kSide, kSide, 3, rgb);
    }
    std::ofstream(dir + "/textured.mtl")
        << "newmtl maps\nmap_Kd diffuse.png\nmap_Ks specular.png\nnorm normal.png\n"
           "map_Ke emissive.png\n";
    // The material keeps the name "maps", so the one usemtl line below fits both models and their
    // geometry is the same number for number.
    std::ofstream(dir + "/plain.mtl") << "newmtl maps\nKd 1 1 1\n";
    for (const char* base : {"textured", "plain"}) {
        std::ostringstream obj;
        obj << "mtllib " << base << ".mtl\n";
        // Both loops run to their end value inclusive: the last column repeats the first one's
        // positions with u = 1 instead of 0, so the texture does not run backwards across the
        // seam. That makes 65 x 129 vertices.
        for (int s = 0; s <= kStacks; ++s) {
            for (int k = 0; k <= kSlices; ++k) {
                const double pi = std::acos(-1.0);
                const double polar = pi * s / kStacks, around = 2 * pi * k / kSlices;
                obj << "v " << std::sin(polar) * std::sin(around) << " " << std::cos(polar) << " "
                    << std::sin(polar) * std::cos(around) << "\n"
                    << "vt " << static_cast<double>(k) / kSlices << " "
                    << 1.0 - static_cast<double>(s) / kStacks << "\n";
            }
        }
        obj << "usemtl maps\n";
        // OBJ counts from 1, and a row holds kSlices + 1 vertices: at(0, 0) is 1 and at(1, 0) is
        // 130. Each v is written together with its vt, so one index serves for both in the faces.
        const auto at = [](int s, int k) { return s * (kSlices + 1) + k + 1; };
        for (int s = 0; s < kStacks; ++s) {
            for (int k = 0; k < kSlices; ++k) {
                const int a = at(s, k), b = at(s + 1, k), c = at(s + 1, k + 1), d = at(s, k + 1);
                // A quad is split into a-b-d and b-c-d. In the first stack a and d both lie on the
                // pole, and in the last one b and c do, so the triangle that would have no area is
                // left out there.
                if (s > 0) obj << "f " << a << "/" << a << " " << b << "/" << b << " " << d << "/" << d << "\n";
                if (s + 1 < kStacks) obj << "f " << b << "/" << b << " " << c << "/" << c << " " << d << "/" << d << "\n";
            }
        }
        std::ofstream(dir + "/" + base + ".obj") << obj.str();
    }
}

// Blinn-Phong from all four maps, the normal through the tangent frame.
const char* const kVertex = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec2 uv;
layout(location = 4) in vec4 tangent;
uniform mat4 model, view, proj;
uniform mat3 norm_mat;
out vec3 p, n, t;
out float w;
out vec2 st;
void main() {
    p = vec3(model * vec4(position, 1.0));
    n = norm_mat * normal;
    t = mat3(model) * tangent.xyz;
    w = tangent.w;
    st = uv;
    gl_Position = proj * view * vec4(p, 1.0);
}
)";
// The tangent loses its part along the normal before the cross product, so the frame stays at
// right angles after interpolation; w gives the third axis its sign. Texels of 0 to 1 become -1 to
// 1 for the normal. Each of the four maps adds to the colour, so none of the samplers can be
// optimised away.
const char* const kFragment = R"(#version 450 core
uniform sampler2D diff_map, spec_map, norm_map, emit_map;
uniform vec3 light_pos, eye;
in vec3 p, n, t;
in float w;
in vec2 st;
out vec4 fragColour;
void main() {
    vec3 nn = normalize(n), tt = normalize(t - nn * dot(nn, t));
    vec3 m = normalize(mat3(tt, cross(nn, tt) * w, nn) * (texture(norm_map, st).xyz * 2.0 - 1.0));
    vec3 l = normalize(light_pos - p), h = normalize(l + normalize(eye - p));
    fragColour = vec4(texture(diff_map, st).rgb * max(dot(m, l), 0.0) +
                      texture(spec_map, st).rgb * pow(max(dot(m, h), 0.0), 20.0) +
                      texture(emit_map, st).rgb * 0.1, 1.0);
}
)";

// Microseconds of each of `frames` frames, each finished before the next.
void timeFrames(GLFWwindow* window, int frames, std::vector<double>* times) {
    for (int i = 0; i < frames; ++i) {
        const long long start = monotonicNs();
        renderFrame();
        glfwSwapBuffers(window);
        glfwPollEvents();
        // Waits until the GPU is done, so the reading covers the drawing itself and not just the
        // queueing of commands, and no work runs over into the next frame's time.
        glFinish();
        times->push_back(static_cast<double>(monotonicNs() - start) / 1e3);
    }
}

// Imports and uploads the model, finished; the import's stamps, and when the upload was done.
bool load(const std::string& file, ModelMesh* mesh, long long* uploaded) {
    std::string whyNot;
    // The || stops at a failed import, so setModel runs only on a mesh that was imported
    // successfully, and whyNot holds the reason of whichever step failed.
    if (!importModel(file, ImportLimits(), mesh, &whyNot) || !setModel(*mesh, &whyNot, file)) {
        std::fprintf(stderr, "texture_load: %s: cannot be loaded (%s)\n", file.c_str(),
                     whyNot.c_str());
        return false;
    }
    // The stamp below must follow this wait: GL calls may return before the transfer and the mip
    // chains are done, and that work would then be counted in the first frame instead.
    glFinish();
    *uploaded = monotonicNs();
    return true;
}

// Runs in a process of its own, started by main, which reads the printed lines and the exit
// status. The order matters: the window's context comes before any GL call, then the program, then
// the plain model as a warm-up, and only then the timed load.
int once(const std::string& dir, bool frames) {
    glfwInit();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // as --screenshot draws
    GLFWwindow* window = openMainWindow();
    if (window == nullptr) return 1;
    initSceneQuietly();
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before buildShaderProgram is given their paths.
    std::ofstream(dir + "/bench.vert") << kVertex;
    std::ofstream(dir + "/bench.frag") << kFragment;
    ShaderStage stages[] = {{GL_VERTEX_SHADER, nullptr, 0}, {GL_FRAGMENT_SHADER, nullptr, 0},
                            {GL_NONE, nullptr, 0}};
    // The stages keep bare pointers into these strings, so they need names that outlive the build;
    // c_str() of a temporary would dangle.
    const std::string vert = dir + "/bench.vert", frag = dir + "/bench.frag";
    stages[0].file = vert.c_str();
    stages[1].file = frag.c_str();
    shaderProgram = buildShaderProgram(stages);
    glUseProgram(shaderProgram);
    connectShaderProgram();
    renderFrame();
    glFinish();

    ModelMesh mesh;
    long long uploaded = 0;
    // The plain model first, so that the driver has compiled what the draw needs.
    if (!load(dir + "/plain.obj", &mesh, &uploaded)) return 1;
    // The plain upload is counted from the moment the importer was reaped, as the textured one is
    // below, so the two figures can be compared.
    const long long plainStart = std::max<long long>(mesh.times.reaped, 0);
    const double plainUpload = ms(plainStart, uploaded);
    renderFrame();
    glFinish();

    const long long start = monotonicNs();
    if (!load(dir + "/textured.obj", &mesh, &uploaded)) return 1;
    const ImportTimes t = mesh.times;
    double decode = 0, transfer = 0, bytes = 0;
    // Starts from the mesh's own arrival, so that a model without textures would still have a
    // starting point for the reap time.
    std::int64_t lastReceived = t.received;
    for (const ModelTexture& texture : mesh.textures) {
        decode += ms(texture.image.started, texture.image.decoded);
        transfer += ms(texture.image.decoded, texture.image.received);
        bytes += static_cast<double>(texture.image.byteCount());
        lastReceived = std::max(lastReceived, texture.image.received);
    }
    renderFrame();
    glFinish();
    const long long firstFrame = monotonicNs();
    // Dividing by 1 << 20 gives MiB: four 2048 x 2048 images at three bytes a pixel are 4 x 12 =
    // 48.0.
    std::printf("textures=%zu\nimage_mib=%.1f\n", mesh.textures.size(), bytes / (1 << 20));
    // The keys printed from here on are the ones main looks up by name, so a key renamed here must
    // be renamed there too.
    std::printf("spawn_ms=%.2f\nparse_ms=%.2f\nmesh_ms=%.2f\n", ms(t.spawned, t.started),
                ms(t.started, t.parsed), ms(t.parsed, t.sending));
    std::printf("mesh_transfer_ms=%.2f\ndecode_ms=%.2f\ntransfer_ms=%.2f\n",
                ms(t.sending, t.received), decode, transfer);
    std::printf("reap_ms=%.2f\n", ms(lastReceived, t.reaped));
    std::printf("upload_ms=%.2f\nplain_upload_ms=%.2f\nfirst_frame_ms=%.2f\nload_ms=%.2f\n",
                ms(t.reaped, uploaded), plainUpload, ms(uploaded, firstFrame),
                ms(start, firstFrame));
    std::printf("importer_peak_mib=%.1f\n", static_cast<double>(t.importerPeakKiB) / 1024);
    // Releases this copy of the model before the frames are timed; the figures taken from it are
    // already printed.
    mesh = ModelMesh();

    if (frames) {
        // The textured model and the plain one, in alternating blocks, through the one
        // program: the plain one reads the stand-ins.
        std::vector<double> textured, plain, ratios, discard;
        std::string whyNot;
        // Frames timed into discard are warm-up and appear in no figure. The same is done after
        // each change of model, to keep the first draws of new buffers and textures out of the
        // blocks.
        timeFrames(window, 5, &discard);
        for (int i = 0; i < kAlternations; ++i) {
            std::vector<double> a, b;
            loadModel(dir + "/textured.obj", ImportLimits(), &whyNot);
            timeFrames(window, 5, &discard);
            timeFrames(window, kFramesPerBlock, &a);
            loadModel(dir + "/plain.obj", ImportLimits(), &whyNot);
            timeFrames(window, 5, &discard);
            timeFrames(window, kFramesPerBlock, &b);
            // Each ratio compares two neighbouring blocks, so a slow drift in the machine's speed
            // largely cancels: 300 over 200 us is 1.5, and so is 330 over 220 when both run 10 %
            // slower.
            ratios.push_back(median(a) / median(b));
            textured.insert(textured.end(), a.begin(), a.end());
            plain.insert(plain.end(), b.begin(), b.end());
        }
        std::printf("frame_us=%.0f\nplain_frame_us=%.0f\nframe_ratio=%.3f\n", median(textured),
                    median(plain), median(ratios));
    }
    // The model's GL objects have to go while the context still exists, so this comes before the
    // window is destroyed.
    clearModel();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Its own importer and image decoder, as the viewer is (/proc/self/exe).
    if (int status = 0; runChildMode(argc, argv, &status)) return status;
    if (argc >= 3 && std::strcmp(argv[1], "--once") == 0) {
        return once(argv[2], argc == 4 && std::strcmp(argv[3], "--frames") == 0);
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: texture_load DIR [RUNS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int runs = argc == 3 ? std::atoi(argv[2]) : 5;
    struct stat info {};
    // The one file stands for the whole set: if it exists, nothing is written. After a change to
    // writeModel or its constants, an already filled DIR must be emptied for the change to take
    // effect.
    if (stat((dir + "/textured.obj").c_str(), &info) != 0) {
        std::fprintf(stderr, "texture_load: writing the model and its four textures to %s\n",
                     dir.c_str());
        mkdir(dir.c_str(), 0755);
        writeModel(dir);
    }
    std::vector<Report> loads;
    for (int i = 0; i < runs; ++i) {
        // A new process for each run gives each load a fresh GL context and importer. Only the
        // first run times frames; the "-" fills the argument's place and matches no option.
        const Run r = run({"/proc/self/exe", "--once", dir, i == 0 ? "--frames" : "-"});
        if (!r.ok) {
            std::fprintf(stderr, "texture_load: the measured load failed\n");
            return 1;
        }
        loads.push_back(parse(r.output));
    }
    // Takes the median over all runs, so it suits only keys that each run prints. The frame
    // figures exist in the first run alone and are read from that report further down.
    const auto m = [&](const char* key) {
        std::vector<double> values;
        values.reserve(loads.size());
        for (const Report& r : loads) values.push_back(r.at(key));
        return median(values);
    };
    const double load = m("load_ms");
    std::printf("| figure | median of %d runs |\n|---|---|\n", runs);
    std::printf("| the model: a sphere of 16,256 triangles, four 2048 x 2048 RGB PNGs (%.0f MiB of "
                "pixels) | |\n",
                m("image_mib"));
    const char* steps[][2] = {
        {"spawn (posix_spawn to the importer's first instruction)", "spawn_ms"},
        {"parse (assimp)", "parse_ms"},
        {"normals, join, tangents, materials", "mesh_ms"},
        {"the mesh's transfer", "mesh_transfer_ms"},
        {"decode of the four PNGs (stb_image, in the importer, one after the other)", "decode_ms"},
        {"their transfer (pipe, into the viewer's arrays, checked)", "transfer_ms"},
        {"reap (the importer's exit status, while it ends)", "reap_ms"},
        {"upload: buffers, then each texture's storage, pixels and mip chain, finished",
         "upload_ms"},
        {"first frame (drawn and finished)", "first_frame_ms"},
    };
    // The shares need not add up to 100 %: each row is a median of its own, and load_ms also
    // covers the gaps between steps, such as the time before the spawn.
    for (const auto& step : steps) {
        const double value = m(step[1]);
        std::printf("| %s | %.1f ms (%.1f %%) |\n", step[0], value, 100 * value / load);
    }
    std::printf("| load: spawn to first frame | %.1f ms |\n", load);
    std::printf("| the same model's upload without textures | %.2f ms |\n", m("plain_upload_ms"));
    std::printf("| the importer's peak resident memory | %.1f MiB |\n", m("importer_peak_mib"));
    const Report& first = loads.front();
    // The first ratio divides the two printed medians, already rounded to whole microseconds; the
    // second is the median of the block pairs' ratios, so the two can differ slightly.
    std::printf(
        "| frame of the textured model / the same without textures, stand-ins bound (one run, "
        "%d x %d frames) | %.0f / %.0f us, ratio of medians %.3f, median of block ratios %.3f |\n",
        kAlternations, kFramesPerBlock, first.at("frame_us"), first.at("plain_frame_us"),
        first.at("frame_us") / first.at("plain_frame_us"), first.at("frame_ratio"));
    return 0;
}
