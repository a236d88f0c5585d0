// qvrender - renders frames of a level with the software renderer, without a
// window, and writes them as PNG or measures them.
//
//   qvrender --bsp maps/start.bsp --palette palette.lmp --colormap colormap.lmp
//            --start --mode 640x480 --out start.png
//   qvrender --pak resource.pak --level level_0.bsp --start --bench 36
//   qvrender --pak resource.pak --start --mode 640x480 --glide --out glide.png
//
// Exit codes: 0 success, 1 a file or level that cannot be used, 2 a usage error.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/palette.h"
#include "level/level.h"
#include "platform/glide/gl_device.h"
#include "platform/glide/glide.h"
#include "raster/bitmap.h"
#include "render/camera.h"
#include "render/faces.h"
#include "render/world.h"
#include "shell/fatal.h"
#include "shell/settings.h"
#include "tools/common/colour_tables.h"
#include "level/entities.h"
#include "tools/common/pak_writer.h"
#include "tools/common/png.h"
#include "tools/common/tool_output.h"
#include "video/glide_display.h"

namespace {

constexpr const char *USAGE =
    "usage: qvrender (--pak FILE --level NAME | --bsp FILE --palette FILE) [options]\n"
    "\n"
    "Renders one frame of a level with the software renderer and writes it as PNG.\n"
    "\n"
    "Level:\n"
    "  --pak FILE            resource archive to read the level (and, unless given\n"
    "                        below, \"game palette.pal\" and \"light table.raw\") from\n"
    "  --level NAME          level member of the archive (default level_0.bsp)\n"
    "  --bsp FILE            a level file (Quake BSP version 29)\n"
    "Colours:\n"
    "  --palette FILE        768-byte palette\n"
    "  --palette6, --palette8  its levels are 6-bit (0..63) or 8-bit (0..255);\n"
    "                        by default 8-bit when some value exceeds 63\n"
    "  --light-table FILE    65536-byte light table (256 light levels x 256 colours)\n"
    "  --colormap FILE       64 x 256 colormap (row 0 brightest) to make the light\n"
    "                        table from; without either the table is computed\n"
    "                        from the palette\n"
    "  --nolight             draw unlit\n"
    "View:\n"
    "  --camera X,Y,Z,YAW,PITCH[,BANK]  eye in engine axes (X right, Y down,\n"
    "                        Z forward), angles in angle units (1000 to a turn)\n"
    "  --start               eye 22 units above the first info_player_start,\n"
    "                        facing its angle (default: the origin, angles 0)\n"
    "  --mode WxH            screen mode, one of 320x200 320x240 400x300 512x384\n"
    "                        640x480 800x600 960x720 1024x768 1280x960 1600x1200\n"
    "                        (default 320x200)\n"
    "Output:\n"
    "  --out FILE.png        write the frame (palette applied)\n"
    "  --bench N             render N frames turning a full circle of yaw in N\n"
    "                        steps from the camera; print per frame and as medians\n"
    "                        the time of render_world, faces and polygons drawn,\n"
    "                        spans and pixels written, overdraw, and the time of\n"
    "                        a plain memset of the frame\n"
    "  --repeat K            time each bench frame K times, keep the fastest (default 3)\n"
    "  --glide               also draw through the accelerated driver (OpenGL in a\n"
    "                        window; modes 320x200 320x240 512x384 640x480 800x600\n"
    "                        960x720): --out writes its frame instead, --bench\n"
    "                        times both drivers on the same camera path\n"
    "  --help                this text\n";

struct Options {
    std::string pak, level_name = "level_0.bsp", bsp;
    std::string out;
    ColourSources colours;
    bool nolight = false, start = false, camera_given = false;
    float camera[6] = {0, 0, 0, 0, 0, 0};
    int mode = 0;
    int bench = 0;
    bool glide = false;
    int repeat = 3;
};

[[noreturn]] void usage_error(const std::string &message)
{
    std::fprintf(stderr, "qvrender: %s\nTry 'qvrender --help'.\n", message.c_str());
    std::exit(2);
}

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "qvrender: %s\n", message.c_str());
    level_unload();
    std::exit(1);
}

bool parse_int(const std::string &text, int lo, int hi, int &out)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        return false;
    out = int(v);
    return true;
}

// Five numbers, or six with the bank; the bank defaults to 0.
bool parse_camera(const std::string &text, float out[6])
{
    const char *p = text.c_str();
    out[5] = 0;
    for (int i = 0; i < 6; i++) {
        char *end = nullptr;
        float v = std::strtof(p, &end);
        if (end == p || !std::isfinite(v))
            return false;
        out[i] = v;
        p = end;
        if (i >= 4 && *p == '\0')
            return true;
        if (*p != ',')
            return false;
        p++;
    }
    return false;
}

Options parse_options(int argc, char **argv)
{
    Options o;
    bool have_level = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        bool inline_value = false;
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inline_value = true;
            }
        }
        auto take = [&]() -> std::string {
            if (inline_value)
                return value;
            if (i + 1 >= argc)
                usage_error(arg + " needs a value");
            return argv[++i];
        };
        auto no_value = [&]() {
            if (inline_value)
                usage_error(arg + " takes no value");
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else if (arg == "--pak") {
            o.pak = take();
        } else if (arg == "--level") {
            o.level_name = take();
            have_level = true;
        } else if (arg == "--bsp") {
            o.bsp = take();
        } else if (arg == "--palette") {
            o.colours.palette = take();
        } else if (arg == "--palette6") {
            no_value();
            o.colours.palette_depth = PaletteDepth::bits6;
        } else if (arg == "--palette8") {
            no_value();
            o.colours.palette_depth = PaletteDepth::bits8;
        } else if (arg == "--light-table") {
            o.colours.light_table = take();
        } else if (arg == "--colormap") {
            o.colours.colormap = take();
        } else if (arg == "--nolight") {
            no_value();
            o.nolight = true;
        } else if (arg == "--camera") {
            if (!parse_camera(take(), o.camera))
                usage_error("--camera wants X,Y,Z,YAW,PITCH[,BANK] (five or six numbers)");
            o.camera_given = true;
        } else if (arg == "--start") {
            no_value();
            o.start = true;
        } else if (arg == "--mode") {
            std::string mode = take();
            o.mode = -1;
            for (int m = 0; m < MODE_COUNT; m++)
                if (mode == mode_table[m].text)
                    o.mode = m;
            if (o.mode < 0)
                usage_error("unknown mode '" + mode + "' (see --help for the ten modes)");
        } else if (arg == "--out") {
            o.out = take();
        } else if (arg == "--glide") {
            no_value();
            o.glide = true;
        } else if (arg == "--bench") {
            if (!parse_int(take(), 1, 100000, o.bench))
                usage_error("--bench wants a frame count from 1 to 100000");
        } else if (arg == "--repeat") {
            if (!parse_int(take(), 1, 1000, o.repeat))
                usage_error("--repeat wants a count from 1 to 1000");
        } else {
            usage_error("unknown argument '" + std::string(argv[i]) + "'");
        }
    }
    if (o.pak.empty() == o.bsp.empty())
        usage_error("give exactly one of --pak and --bsp");
    if (have_level && o.pak.empty())
        usage_error("--level needs --pak");
    if (!o.bsp.empty() && o.colours.palette.empty())
        usage_error("--bsp needs --palette");
    if (!o.colours.light_table.empty() && !o.colours.colormap.empty())
        usage_error("give at most one of --light-table and --colormap");
    if (o.start && o.camera_given)
        usage_error("give at most one of --camera and --start");
    if (o.out.empty() && o.bench == 0)
        usage_error("nothing to do: give --out or --bench");
    return o;
}

// A member of the open archive, if it exists.
std::optional<std::vector<uint8_t>> read_member(const char *name)
{
    if (pak_find(name) < 0)
        return std::nullopt;
    uint32_t size = 0;
    std::unique_ptr<uint8_t, void (*)(void *)> data(pak_load(name, &size), std::free);
    if (!data)
        fail(std::string("cannot read \"") + name + "\" from the archive");
    return std::vector<uint8_t>(data.get(), data.get() + size);
}

void load_level(const Options &o)
{
    if (!o.pak.empty()) {
        pak_set_path(o.pak.c_str());
        if (pak_read_directory() != 0)
            fail("cannot read the archive " + o.pak);
        if (level_load(o.level_name.c_str()) != 0)
            fatal_error("Unable to read map file!");
        return;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!pak_file_read(o.bsp, bytes, error, LEVEL_MAX_FILE_BYTES)) {
        diag("%s", error.c_str());
        fatal_error("Unable to read map file!");
    }
    uint8_t *file = static_cast<uint8_t *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!file)
        fail("out of memory");
    if (!bytes.empty())
        std::memcpy(file, bytes.data(), bytes.size());
    if (level_load_buffer(file, bytes.size(), o.bsp.c_str()) != 0)
        fatal_error("Unable to read map file!");
}

// The palette and light table: files from the command line, else the
// archive's members.
void load_colours(const Options &o, PaletteRgb &rgb8, std::vector<uint8_t> &light)
{
    std::optional<std::vector<uint8_t>> palette, table;
    if (!o.pak.empty()) {
        palette = read_member("game palette.pal");
        table = read_member("light table.raw");
    }
    std::string error;
    if (!colour_sources_load(o.colours, palette ? &*palette : nullptr, table ? &*table : nullptr, rgb8, light, error))
        fail(error);
}

void place_camera(const Options &o)
{
    Camera = {};
    if (o.camera_given) {
        Camera.x = o.camera[0];
        Camera.y = o.camera[1];
        Camera.z = o.camera[2];
        Camera.yaw = o.camera[3];
        Camera.pitch = o.camera[4];
        Camera.bank = o.camera[5];
    } else if (o.start) {
        PlayerStart start;
        if (!level_find_player_start(start))
            fail("the level has no usable info_player_start");
        float eye[3];
        player_start_eye(start, eye, &Camera.yaw);
        Camera.x = eye[0];
        Camera.y = eye[1];
        Camera.z = eye[2];
    }
}

using BitmapPtr = std::unique_ptr<Bitmap, void (*)(Bitmap *)>;

BitmapPtr make_bitmap(int width, int height)
{
    BitmapPtr bitmap(bitmap_create(8, width, height), bitmap_free);
    if (!bitmap)
        fail("out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " frame");
    return bitmap;
}

void clear_bitmap(Bitmap *bitmap, uint8_t colour)
{
    std::memset(bitmap->pixels, colour, size_t(bitmap->width) * size_t(bitmap->height));
}

bool write_png(const std::string &path, const Bitmap *frame, const PaletteRgb &rgb8)
{
    const size_t pixels = size_t(frame->width) * size_t(frame->height);
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; i++)
        std::memcpy(&rgb[i * 3], &rgb8[size_t(frame->pixels[i]) * 3], 3);
    std::string error;
    if (!png_write_rgb(path, frame->width, frame->height, rgb, error)) {
        std::fprintf(stderr, "qvrender: %s\n", error.c_str());
        return false;
    }
    return true;
}

double elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Counting pass: each drawn polygon is drawn again, flat, into a scratch frame
// to count the spans and pixels the rasterizer writes for it.
struct PixelCount {
    Bitmap *scratch = nullptr;
    std::vector<uint8_t> covered;
    int64_t spans = 0;
    int64_t pixels = 0;
};
PixelCount pixel_count;

void count_polygon(PolyVertex *const *vertices, int count)
{
    Bitmap *s = pixel_count.scratch;
    float x0 = vertices[0]->x, x1 = x0, y0 = vertices[0]->y, y1 = y0;
    for (int i = 1; i < count; i++) {
        x0 = std::min(x0, vertices[i]->x);
        x1 = std::max(x1, vertices[i]->x);
        y0 = std::min(y0, vertices[i]->y);
        y1 = std::max(y1, vertices[i]->y);
    }
    // A box that holds every pixel the polygon can cover, inside the frame.
    int left = int(std::clamp(std::floor(x0) - 1.0f, 0.0f, float(s->width)));
    int right = int(std::clamp(std::ceil(x1) + 1.0f, 0.0f, float(s->width)));
    int top = int(std::clamp(std::floor(y0) - 1.0f, 0.0f, float(s->height)));
    int bottom = int(std::clamp(std::ceil(y1) + 1.0f, 0.0f, float(s->height)));
    if (left >= right || top >= bottom)
        return;
    for (int y = top; y < bottom; y++)
        std::memset(bitmap_row(s, y) + left, 0, size_t(right - left));
    int32_t colour = vertices[0]->c;
    vertices[0]->c = 1;
    draw_polygon(s, POLY_FLAT, nullptr, count, vertices);
    vertices[0]->c = colour;
    for (int y = top; y < bottom; y++) {
        const uint8_t *row = bitmap_row(s, y);
        uint8_t *covered = &pixel_count.covered[size_t(y) * size_t(s->width)];
        int64_t n = 0;
        for (int x = left; x < right; x++) {
            n += row[x];
            covered[x] |= row[x];
        }
        pixel_count.pixels += n;
        pixel_count.spans += n > 0;
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Bench frame i of `count`: the base eye turned by i / count of a full circle,
// the same path for both drivers.
CameraRecord bench_camera(const CameraRecord &base, int i, int count)
{
    CameraRecord c = base;
    c.yaw = base.yaw + float(i) * 1000.0f / float(count);
    return c;
}

void run_bench(const Options &o, Bitmap *frame)
{
    const int w = frame->width, h = frame->height;
    const double screen = double(w) * double(h);
    BitmapPtr scratch = make_bitmap(w, h);
    pixel_count.scratch = scratch.get();
    pixel_count.covered.assign(size_t(w) * size_t(h), 0);
    const CameraRecord base = Camera;

    std::printf("%5s %8s %9s %6s %8s %8s %10s %8s %8s %9s\n", "frame", "yaw", "ms", "faces", "polygons",
                "spans", "pixels", "overdraw", "covered", "memset_ms");
    std::vector<double> ms, faces, polygons, spans, pixels, overdraw, covered, memset_ms;
    clear_bitmap(frame, 0);
    render_world(); // warm the caches and the scratch buffer
    for (int i = 0; i < o.bench; i++) {
        Camera = bench_camera(base, i, o.bench);
        double best = 1e300, best_memset = 1e300;
        for (int r = 0; r < o.repeat; r++) {
            auto t0 = std::chrono::steady_clock::now();
            clear_bitmap(frame, 0);
            best_memset = std::min(best_memset, elapsed_ms(t0));
            t0 = std::chrono::steady_clock::now();
            render_world();
            best = std::min(best, elapsed_ms(t0));
        }
        RenderStats stats = render_stats;

        // The same frame again, counting what the rasterizer writes.
        pixel_count.spans = pixel_count.pixels = 0;
        std::fill(pixel_count.covered.begin(), pixel_count.covered.end(), 0);
        polygon_observer = count_polygon;
        render_world();
        polygon_observer = nullptr;
        int64_t unique = 0;
        for (uint8_t c : pixel_count.covered)
            unique += c;

        ms.push_back(best);
        faces.push_back(stats.faces_drawn);
        polygons.push_back(stats.polygons_drawn);
        spans.push_back(double(pixel_count.spans));
        pixels.push_back(double(pixel_count.pixels));
        overdraw.push_back(double(pixel_count.pixels) / screen);
        covered.push_back(double(unique) / screen);
        memset_ms.push_back(best_memset);
        std::printf("%5d %8.1f %9.3f %6d %8d %8lld %10lld %8.3f %8.3f %9.3f\n", i, double(Camera.yaw), best,
                    stats.faces_drawn, stats.polygons_drawn, static_cast<long long>(pixel_count.spans),
                    static_cast<long long>(pixel_count.pixels), overdraw.back(), covered.back(), best_memset);
    }
    std::printf("%5s %8s %9.3f %6.0f %8.0f %8.0f %10.0f %8.3f %8.3f %9.3f\n", "median", "", median(ms),
                median(faces), median(polygons), median(spans), median(pixels), median(overdraw),
                median(covered), median(memset_ms));
    Camera = base;
}

// The accelerated driver on the same camera: opens the layer, loads the
// level again for it (its texture coordinates and light differ), renders,
// writes --out from the read-back frame and times --bench frames.
int run_glide(const Options &o, const PaletteRgb &rgb8)
{
    const int w = Settings.screen_width, h = Settings.screen_height;
    if (glide_resolution_for(w, h) < 0) {
        std::fprintf(stderr, "qvrender: --glide: no accelerated mode %dx%d\n", w, h);
        return 1;
    }
    const CameraRecord base = Camera;
    auto levels = palette_rgb8_to_levels6(rgb8);
    palette_build_from(levels.data(), 1.0f);
    Settings.driver = 1;
    glide_display_init(); // fatal without OpenGL
    load_level(o);
    Camera = base;

    grBufferClear(0, 0, 0);
    auto t0 = std::chrono::steady_clock::now();
    render_world();
    grSstIdle();
    std::printf("glide: %d faces, %d polygons, %.3f ms\n", render_stats.faces_drawn, render_stats.polygons_drawn,
                elapsed_ms(t0));
    int status = 0;
    if (!o.out.empty()) {
        std::vector<uint32_t> argb(size_t(w) * size_t(h));
        std::vector<uint8_t> rgb(argb.size() * 3);
        glide_opengl_read_frame(argb.data(), w, h);
        for (size_t i = 0; i < argb.size(); i++) {
            rgb[i * 3] = uint8_t(argb[i] >> 16);
            rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
            rgb[i * 3 + 2] = uint8_t(argb[i]);
        }
        std::string error;
        if (!png_write_rgb(o.out, w, h, rgb, error)) {
            std::fprintf(stderr, "qvrender: %s\n", error.c_str());
            status = 1;
        }
    }
    if (o.bench > 0) {
        std::vector<double> ms;
        for (int i = 0; i < o.bench; i++) {
            Camera = bench_camera(base, i, o.bench);
            double best = 1e300;
            for (int r = 0; r < o.repeat; r++) {
                t0 = std::chrono::steady_clock::now();
                grBufferClear(0, 0, 0);
                render_world();
                grSstIdle(); // the drawing is done, not just queued
                best = std::min(best, elapsed_ms(t0));
            }
            ms.push_back(best);
            std::printf("glide %5d %8.1f %9.3f\n", i, double(Camera.yaw), best);
        }
        std::printf("glide median %9.3f ms\n", median(ms));
    }
    Camera = base;
    glide_display_shutdown();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    tool_start("qvrender");
    Options o = parse_options(argc, argv);

    settings_reset();
    Settings.driver = 0;
    Settings.mode = o.mode;
    Settings.screen_width = mode_table[o.mode].width;
    Settings.screen_height = mode_table[o.mode].height;
    Settings.nolight = o.nolight ? 1 : 0;
    Settings.gamma = 1.0f;
    Settings.buffer_clear = 1;

    load_level(o);
    PaletteRgb rgb8;
    std::vector<uint8_t> light;
    load_colours(o, rgb8, light);
    if (!Settings.nolight)
        light_table = light.data();

    const int w = Settings.screen_width, h = Settings.screen_height;
    set_viewport(0, 0, w, h);
    BitmapPtr frame = make_bitmap(w, h);
    frame_bitmap = frame.get();
    place_camera(o);

    clear_bitmap(frame.get(), 0);
    auto t0 = std::chrono::steady_clock::now();
    render_world();
    double ms = elapsed_ms(t0);
    std::printf("camera %.1f,%.1f,%.1f yaw %.1f pitch %.1f: %d leaves, %d faces, %d polygons, %.3f ms\n",
                double(Camera.x), double(Camera.y), double(Camera.z), double(Camera.yaw), double(Camera.pitch),
                visible_leaf_count, render_stats.faces_drawn, render_stats.polygons_drawn, ms);
    int status = 0;
    if (!o.glide && !o.out.empty() && !write_png(o.out, frame.get(), rgb8))
        status = 1;
    if (o.bench > 0)
        run_bench(o, frame.get());
    if (o.glide && run_glide(o, rgb8) != 0)
        status = 1;

    frame_bitmap = nullptr;
    light_table = nullptr;
    level_unload();
    return status;
}
