// qvrender - renders frames of a level with the software renderer, without a
// window, and writes them as PNG or measures them.
//
//   qvrender --bsp maps/start.bsp --palette palette.lmp --colormap colormap.lmp
//            --start --mode 640x480 --out start.png
//   qvrender --pak resource.pak --level level_0.bsp --start --bench 36
//   qvrender --pak resource.pak --start --mode 640x480 --glide --out glide.png
//
// Exit codes: 0 success, 1 a file or level that cannot be used, 2 a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/palette.h"
#include "level/entities.h"
#include "level/level.h"
#include "raster/bitmap.h"
#include "render/bands.h"
#include "render/camera.h"
#include "render/faces.h"
#include "render/world.h"
#include "shell/fatal.h"
#include "shell/settings.h"
#include "tools/common/colour_tables.h"
#include "tools/common/pak_writer.h"
#include "tools/common/png.h"
#include "tools/common/tool_output.h"
#include "tools/qvrender/qvrender.h"

namespace qvrender {

// The level is unloaded before exiting with 1, so a failure after load_level does not leave it
// loaded.
[[noreturn]] void fail(const std::string &message)
{
    tool_complain(message);
    level_unload();
    std::exit(1);
}

void load_level(const Options &o)
{
    // An archive path takes precedence: with --pak the level is read by name from the archive and
    // --bsp is not consulted.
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
    // The loose file is read whole, up to LEVEL_MAX_FILE_BYTES, and the reader's own error is
    // printed before the fatal message.
    if (!pak_file_read(o.bsp, bytes, error, LEVEL_MAX_FILE_BYTES)) {
        diag("%s", error.c_str());
        fatal_error("Unable to read map file!");
    }
    // An empty file still gets a one-byte block, since malloc(0) may return null and would then be
    // taken for out of memory by the check below.
    uint8_t *file = static_cast<uint8_t *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!file)
        fail("out of memory");
    if (!bytes.empty())
        std::memcpy(file, bytes.data(), bytes.size());
    if (level_load_buffer(file, bytes.size(), o.bsp.c_str()) != 0)
        fatal_error("Unable to read map file!");
}

BitmapPtr make_bitmap(int width, int height)
{
    // The 8-bit bitmap is owned by the unique_ptr with bitmap_free as its deleter, so it is freed
    // when the last owner goes out of scope.
    BitmapPtr bitmap(bitmap_create(8, width, height), bitmap_free);
    if (!bitmap)
        fail("out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " frame");
    return bitmap;
}

void clear_bitmap(Bitmap *bitmap, uint8_t colour)
{
    // The pixels are treated as one packed block of width bytes per row, with the product taken in
    // size_t; for example 640x480 gives 307200 bytes.
    std::memset(bitmap->pixels, colour, size_t(bitmap->width) * size_t(bitmap->height));
}

double elapsed_ms(std::chrono::steady_clock::time_point since)
{
    // Uses the monotonic clock and keeps fractions of a millisecond, so short frames still show a
    // timing.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

namespace {

// A member of the open archive, if it exists.
std::optional<std::vector<uint8_t>> read_member(const char *name)
{
    // A missing member returns nullopt so the caller can fall back, while a member that exists but
    // cannot be loaded ends the run.
    if (pak_find(name) < 0)
        return std::nullopt;
    uint32_t size = 0;
    // The loaded buffer is held with std::free as its deleter and released once it has been copied
    // into the vector.
    std::unique_ptr<uint8_t, void (*)(void *)> data(pak_load(name, &size), std::free);
    if (!data)
        fail(std::string("cannot read \"") + name + "\" from the archive");
    return std::vector<uint8_t>(data.get(), data.get() + size);
}

// The palette and light table: files from the command line, else the
// archive's members.
void load_colours(const Options &o, PaletteRgb &rgb8, std::vector<uint8_t> &light)
{
    std::optional<std::vector<uint8_t>> palette, table;
    // Members are read only under --pak; without an archive colour_sources_load gets null pointers
    // and relies on the command-line files alone.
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
    // Reset first, so with neither a camera nor --start the view stays at the default-constructed
    // record.
    Camera = {};
    // An explicit camera wins over --start; the six values are x, y, z, yaw, pitch and bank, in
    // that order.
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
        // Only the eye position and yaw come from the start; pitch and bank keep their reset
        // values.
        player_start_eye(start, eye, &Camera.yaw);
        Camera.x = eye[0];
        Camera.y = eye[1];
        Camera.z = eye[2];
    }
}

bool write_png(const std::string &path, const Bitmap *frame, const PaletteRgb &rgb8)
{
    const size_t pixels = size_t(frame->width) * size_t(frame->height);
    std::string error;
    if (!png_write_indexed(path, frame->width, frame->height, std::span<const uint8_t>(frame->pixels, pixels), rgb8,
                           error)) {
        tool_complain(error);
        return false;
    }
    return true;
}

} // namespace

} // namespace qvrender

int main(int argc, char **argv)
{
    using namespace qvrender;
    tool_start("qvrender");
    Options o = parse_options(argc, argv);

    // Settings are fixed before the level loads: sound off, clearing on, lighting from the
    // options; the screen size read below comes from settings_for_run.
    RunSettings choices;
    choices.mode = o.mode;
    choices.sound = SOUND_OFF;
    choices.buffer_clear = 1;
    choices.nolight = o.nolight ? 1 : 0;
    settings_for_run(choices);

    load_level(o);
    PaletteRgb rgb8;
    std::vector<uint8_t> light;
    load_colours(o, rgb8, light);
    // The global borrows the storage of `light`, so it is cleared below before `light` is
    // destroyed; under nolight it is not set at all.
    if (!Settings.nolight)
        light_table = light.data();

    render_set_threads(o.threads);
    const int w = Settings.screen_width, h = Settings.screen_height;
    set_viewport(0, 0, w, h);
    // frame_bitmap borrows the frame owned by `frame` and is reset to null before `frame` frees
    // it.
    BitmapPtr frame = make_bitmap(w, h);
    frame_bitmap = frame.get();
    place_camera(o);

    // Only render_world is timed; the clear and the setup before it are not counted.
    clear_bitmap(frame.get(), 0);
    auto t0 = std::chrono::steady_clock::now();
    render_world();
    double ms = elapsed_ms(t0);
    std::printf("camera %.1f,%.1f,%.1f yaw %.1f pitch %.1f: %d leaves, %d faces, %d polygons, %.3f ms\n",
                double(Camera.x), double(Camera.y), double(Camera.z), double(Camera.yaw), double(Camera.pitch),
                visible_leaf_count, render_stats.faces_drawn, render_stats.polygons_drawn, ms);
    int status = 0;
    // Under --glide the software frame is not written. A failed write sets status 1 but still lets
    // the bench and glide steps run.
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
