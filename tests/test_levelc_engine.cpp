// Compiled levels in the engine: loaded by the level loader, drawn by the
// renderer and walked with the game's own movement rules (floor probes,
// steps, falls).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/palette.h"
#include "game/movement.h"
#include "game/player.h"
#include "level/level.h"
#include "level/traversal.h"
#include "raster/bitmap.h"
#include "raster/sprites.h"
#include "render/camera.h"
#include "render/world.h"
#include "shell/settings.h"
#include "tools/common/colour_tables.h"
#include "content/default_palette.h"
#include "levelc/levelc.h"

namespace {

constexpr uint32_t FRAME_MS = 16;

std::string read_text(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool load_bytes(const std::vector<uint8_t> &bytes, const char *name)
{
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    if (level_load_buffer(copy, bytes.size(), name) != 0) {
        ADD_FAILURE() << "the loader rejects " << name;
        return false;
    }
    return true;
}

// The default level as the build compiled it.
bool load_default_level()
{
    std::string text = read_text(std::string(QV_BINARY_DIR) + "/level_0.bsp");
    if (text.empty()) {
        ADD_FAILURE() << "the build's level_0.bsp is missing";
        return false;
    }
    return load_bytes(std::vector<uint8_t>(text.begin(), text.end()), "level_0.bsp");
}

bool load_compiled(const std::string &source)
{
    LevelcResult r = levelc_compile(source, "walk.qvl");
    if (!r.ok) {
        ADD_FAILURE() << r.errors[0];
        return false;
    }
    return load_bytes(r.bsp, "walk.qvl");
}

// Engine coordinates of a point given in the description's coordinates, for
// a level whose start is at author (0, 0, 0) facing +y: the eye (author z 45)
// is the origin, so file = author - (0, 0, 45), engine = (qx, -qz, qy).
struct Engine {
    float x, y, z;
};
Engine eye_above(float ax, float ay, float floor_z) { return {ax, -floor_z, ay}; }

struct Walk {
    int frames_in_air = 0;
    int landings = 0;
    int32_t longest_fall_ms = 0;
};

// Places the eye and lets it settle on the floor.
void place(Engine e)
{
    player_reset();
    player.position[0] = e.x;
    player.position[1] = e.y;
    player.position[2] = e.z;
    player.frame_start = 100000;
    for (int i = 0; i < 3; ++i) {
        player.frame_start += FRAME_MS;
        movement_move();
        movement_ground_test();
    }
}

// Walks `frames` frames along engine (dx, dz) per frame while on the ground
// (in the air the velocity coasts, as the movement rules say). With
// `stop_on_landing` the walk ends at the first landing.
Walk walk(float dx, float dz, int frames, bool stop_on_landing = false)
{
    Walk w;
    for (int i = 0; i < frames && !(stop_on_landing && w.landings); ++i) {
        player.frame_start += FRAME_MS;
        bool walking = player.on_ground != 0;
        movement_walk_or_coast(walking);
        if (walking) {
            player.velocity[0] = dx;
            player.velocity[2] = dz;
        }
        movement_move();
        bool was_on_ground = player.on_ground != 0;
        uint32_t fall_start = player.fall_start;
        movement_ground_test();
        if (!player.on_ground)
            ++w.frames_in_air;
        if (!was_on_ground && player.on_ground) {
            ++w.landings;
            w.longest_fall_ms = std::max(w.longest_fall_ms, int32_t(player.frame_start - fall_start));
        }
    }
    return w;
}

class LevelcEngine : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings_reset();
        Settings.noclip = 0;
    }
    void TearDown() override { level_unload(); }
};

TEST_F(LevelcEngine, SmallLevelWalksUpStepsAndFallsIntoThePit)
{
    // A hall running north: steps of 24 up to a platform 72 high, a drop back
    // to the floor, then a pit 640 deep.
    ASSERT_TRUE(load_compiled("empty -128 -128 0  128 1024 256\n"
                              "stairs -128 128 0  128 224 72  up=+y steps=3\n"
                              "solid -128 224 0   128 384 72\n"
                              "empty -96 640 -640  96 832 0   all=rock\n"
                              "light 0 300 200 200 600\n"
                              "start 0 0 0\n"));
    place({0, 0, 0});
    EXPECT_TRUE(player.on_ground);
    EXPECT_FLOAT_EQ(player.position[1], 0.0f) << "the eye starts 45 units above the floor";

    // Up the steps: the eye climbs with them, without leaving the ground.
    Walk up = walk(0, 3.5f, 90); // to z = 315
    EXPECT_EQ(up.frames_in_air, 0);
    EXPECT_FLOAT_EQ(player.position[1], -72.0f);

    // Off the platform's far edge: a short fall back to the floor, silent.
    Walk down = walk(0, 3.5f, 80, true);
    EXPECT_EQ(down.landings, 1);
    EXPECT_LE(down.longest_fall_ms, 600);
    EXPECT_FLOAT_EQ(player.position[1], 0.0f);

    // Into the pit: a fall of more than 600 ms to its floor.
    Walk pit = walk(0, 3.5f, 400, true);
    EXPECT_EQ(pit.landings, 1);
    EXPECT_GT(pit.longest_fall_ms, 600);
    EXPECT_FLOAT_EQ(player.position[1], 640.0f);
}

TEST_F(LevelcEngine, DefaultLevelStairsPlatformPitAndTunnel)
{
    ASSERT_TRUE(load_default_level());

    // The start: on the atrium floor, facing the steps to the platform.
    place({0, 0, 0});
    EXPECT_TRUE(player.on_ground);
    EXPECT_FLOAT_EQ(player.position[1], 0.0f);
    Walk up = walk(0, 3.5f, 95); // z 0 -> 332, over the steps onto the platform
    EXPECT_EQ(up.frames_in_air, 0);
    EXPECT_FLOAT_EQ(player.position[1], -64.0f);

    // The pit in the north hall (floor -64), into the cavern (floor -768).
    place(eye_above(0, 540, -64));
    ASSERT_TRUE(player.on_ground);
    Walk fall = walk(0, 3.5f, 300, true);
    EXPECT_EQ(fall.landings, 1);
    EXPECT_GT(fall.longest_fall_ms, 600);
    EXPECT_FLOAT_EQ(player.position[1], eye_above(0, 0, -768).y);

    // The stair tunnel from the cavern east and up to the gallery (floor -64):
    // every step is low enough to climb without leaving the ground.
    place(eye_above(300, 640, -768));
    ASSERT_TRUE(player.on_ground);
    Walk tunnel = walk(3.5f, 0, 300); // x 300 -> 1350
    EXPECT_EQ(tunnel.frames_in_air, 0);
    EXPECT_FLOAT_EQ(player.position[1], eye_above(0, 0, -64).y);

    // Down the two steps from the atrium into the east corridor, the machine
    // room (floor -32), and on through its north corridor to the north hall.
    place(eye_above(200, -64, 0));
    Walk east = walk(3.5f, 0, 100); // x 200 -> 550
    EXPECT_FLOAT_EQ(player.position[1], eye_above(0, 0, -32).y);
    EXPECT_LE(east.longest_fall_ms, 600);
}

// --- Drawing --------------------------------------------------------------------

struct Rng {
    uint64_t s;
    float next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return float(double(s >> 11) * (1.0 / 9007199254740992.0));
    }
};

// True when a cube of 80 units around the file point holds no solid: the
// corners of the near plane (20 ahead, 20 to each side) stay in empty space
// whichever way a camera there looks.
bool room_around(const float q[3])
{
    for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j)
            for (int k = -3; k <= 3; ++k) {
                const BspLeaf *leaf = find_leaf(q[0] + 13.0f * float(i), q[1] + 13.0f * float(j), q[2] + 13.0f * float(k), 0);
                if (!leaf || leaf == &level.leaves[0])
                    return false;
            }
    return true;
}

class LevelcDrawing : public LevelcEngine {
  protected:
    Bitmap *frame = nullptr;
    std::vector<uint8_t> table;

    void SetUp() override
    {
        LevelcEngine::SetUp();
        Settings.screen_width = 320;
        Settings.screen_height = 200;
        set_viewport(0, 0, 320, 200);
        frame = bitmap_create(8, 320, 200);
        frame_bitmap = frame;
        PaletteRgb rgb;
        std::string error;
        ASSERT_TRUE(palette_to_rgb8(default_palette, PaletteDepth::bits6, rgb, error)) << error;
        light_table_from_palette(rgb, table);
        light_table = table.data();
    }
    void TearDown() override
    {
        light_table = nullptr;
        frame_bitmap = nullptr;
        bitmap_free(frame);
        LevelcEngine::TearDown();
    }

    // The first face a ray from the camera meets from its front (-1: none).
    static int first_face(const double o[3], const double d[3])
    {
        double best = 1e30;
        int hit = -1;
        for (size_t f = 0; f < level.face_records.size(); ++f) {
            const FaceRecord &r = level.face_records[f];
            const PolyVertex *v = &level.face_vertices[size_t(r.first_vertex)];
            double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
            for (int k = 0; k < r.vertex_count; ++k) {
                const double q[3] = {v[k].x, v[k].y, v[k].z};
                for (int c = 0; c < 3; ++c) {
                    lo[c] = std::min(lo[c], q[c]);
                    hi[c] = std::max(hi[c], q[c]);
                }
            }
            int axis = lo[0] == hi[0] ? 0 : (lo[1] == hi[1] ? 1 : 2); // the faces are axial rectangles
            if (d[axis] == 0)
                continue;
            double t = (lo[axis] - o[axis]) / d[axis];
            if (t <= 0 || t >= best)
                continue;
            // Seen from the front only: the side the face looks to.
            const BspFace &bf = level.faces[f];
            const BspPlane &plane = level.planes[bf.plane];
            if ((level_plane_dot(plane, float(o[0]), float(o[1]), float(o[2])) > plane.dist) != (bf.side == 0))
                continue;
            bool inside = true;
            for (int c = 0; c < 3; ++c)
                if (c != axis) {
                    double h = o[c] + d[c] * t;
                    inside &= h >= lo[c] && h <= hi[c];
                }
            if (inside) {
                best = t;
                hit = int(f);
            }
        }
        return hit;
    }

    // Draws the current Camera's view twice over two different fillings: a
    // pixel that keeps both was not drawn. The renderer puts vertices on whole
    // pixels, which can leave a pixel between two silhouettes; what counts is
    // that at every such pixel the face the eye really sees there (a ray
    // through the pixel's centre) exists, lies in a leaf that the visibility
    // row marks, and was taken by the renderer this frame.
    void check_view()
    {
        size_t n = size_t(frame->width) * size_t(frame->height);
        std::memset(frame->pixels, 0x00, n);
        render_world();
        std::vector<uint8_t> first(frame->pixels, frame->pixels + n);
        std::memset(frame->pixels, 0xFF, n);
        render_world();
        std::vector<int> owner(level.face_records.size(), -1);
        for (size_t l = 0; l < level.leaves.size(); ++l)
            for (int k = 0; k < level.leaves[l].marksurface_count; ++k)
                owner[level.marksurfaces[size_t(level.leaves[l].first_marksurface) + size_t(k)]] = int(l);
        const float *m = view_matrix.m;
        size_t count = 0;
        for (int py = 0; py < frame->height; ++py)
            for (int px = 0; px < frame->width; ++px) {
                size_t i = size_t(py) * size_t(frame->width) + size_t(px);
                if (first[i] != 0x00 || frame->pixels[i] != 0xFF)
                    continue;
                ++count;
                // The view ray through the pixel's centre, back in world axes.
                double vx = (px + 0.5 - projection.centre_x) / projection.scale_x;
                double vy = (py + 0.5 - projection.centre_y) / projection.scale_y;
                double d[3] = {m[0] * vx + m[3] * vy + m[6], m[1] * vx + m[4] * vy + m[7], m[2] * vx + m[5] * vy + m[8]};
                double o[3] = {Camera.x, Camera.y, Camera.z};
                int f = first_face(o, d);
                ASSERT_GE(f, 0) << "pixel " << px << "," << py << ": the view escapes the level";
                ASSERT_GE(owner[size_t(f)], 1);
                EXPECT_NE(level.leaf_visible[size_t(owner[size_t(f)])], 0)
                    << "pixel " << px << "," << py << " shows face " << f << " of leaf " << owner[size_t(f)]
                    << ", which the visibility row leaves out";
                EXPECT_EQ(level.face_stamps[size_t(f)], frame_stamp) << "face " << f << " was not drawn";
            }
        // Rounding gaps are single pixels along a few edges.
        EXPECT_LT(count, n / 200);
    }

    // From random places with room around them, looking every way.
    void check_views(int views, uint64_t seed)
    {
        Settings.nolight = 0;
        Rng rng{seed};
        int tried = 0, drawn = 0;
        while (drawn < views && tried < views * 200) {
            ++tried;
            float q[3];
            for (int k = 0; k < 3; ++k)
                q[k] = level.model_mins[k] + (level.model_maxs[k] - level.model_mins[k]) * rng.next();
            if (!room_around(q))
                continue;
            Camera = {};
            Camera.x = q[0];
            Camera.y = -q[2];
            Camera.z = q[1];
            Camera.yaw = rng.next() * 1000;
            Camera.pitch = rng.next() * 300 - 150;
            Camera.bank = rng.next() * 14 - 7;
            SCOPED_TRACE(::testing::Message() << "camera " << q[0] << " " << q[1] << " " << q[2] << " yaw "
                                              << Camera.yaw << " pitch " << Camera.pitch << " bank " << Camera.bank);
            check_view();
            ++drawn;
        }
        EXPECT_EQ(drawn, views);
    }
};

TEST_F(LevelcDrawing, SmallLevelShowsWhatTheEyeSees)
{
    ASSERT_TRUE(load_compiled("empty 0 0 0  512 512 192   floor=tiles wall=brick\n"
                              "empty 576 0 -32  896 512 160 floor=slate wall=metal\n"
                              "empty 512 192 0  576 288 112 all=trim\n"
                              "empty 512 352 64 576 448 128 all=trim\n"
                              "solid 224 224 0  288 288 192 all=stone\n"
                              "stairs 640 384 -32 736 512 32 up=+x steps=4\n"
                              "solid 736 384 -32 896 512 32 top=wood side=gold\n"
                              "empty 320 32 -300 448 160 0 all=rock\n"
                              "light 128 128 150 200 500\n"
                              "light 800 128 120 200 500\n"
                              "start 64 64 0\n"));
    // The start: the renderer finds the eye's leaf and draws the frame.
    Camera = {};
    check_view();
    EXPECT_GT(visible_leaf_count, 1);
    check_views(80, 11);
}

TEST_F(LevelcDrawing, DefaultLevelShowsWhatTheEyeSees)
{
    ASSERT_TRUE(load_default_level());
    Camera = {};
    check_view();
    check_views(150, 5);
}

} // namespace
