// frame_identity_cases.h - the fast paths of the renderer draw the frames of
// the plain one, byte for byte. From many random eyes in every screen mode,
// lit and unlit, each frame is drawn first on one thread with every face of
// the visible set transformed and tested (world_view_cull = 0, the plain
// path), then as the renderer draws it on one, two and three threads; the
// pixels and the statistics must be the same. Some frames draw inside a clip
// rectangle smaller than the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/palette.h"
#include "level/level.h"
#include "raster/bitmap.h"
#include "render/camera.h"
#include "render/bands.h"
#include "render/faces.h"
#include "render/world.h"
#include "shell/settings.h"
#include "tests/support/fixture_levels.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/project_data.h"
#include "tests/support/random_cameras.h"
#include "tests/support/software_frames.h"

class FrameIdentity : public SoftwareFrames {};

constexpr int IDENTITY_CAMERAS_PER_MODE = 60;

TEST_P(FrameIdentity, RandomEyesInEveryModeDrawThePlainFrames)
{
    ASSERT_EQ(level.face_bounds.size(), level.face_records.size()) << "the loader sizes the boxes";

    RandomCameras cameras(uint32_t(std::hash<std::string>{}(GetParam().name)) ^ 0x5eed);
    int frames_with_faces = 0, frames = 0;
    for (int mode = 0; mode < MODE_COUNT; mode++) {
        const int w = mode_table[mode].width, h = mode_table[mode].height;
        Bitmap *frame = frame_for_mode(mode);
        ASSERT_NE(frame, nullptr);
        const size_t pixels = size_t(w) * size_t(h);
        std::vector<uint8_t> plain(pixels);
        for (int i = 0; i < IDENTITY_CAMERAS_PER_MODE; i++) {
            const RandomCamera c = cameras.next();
            SCOPED_TRACE(testing::Message() << mode_table[mode].text << " #" << i << " "
                                            << describe(c));
            Settings.nolight = i % 2;
            light_table = i % 2 ? nullptr : table.data();
            frame_bitmap = frame;
            // Every third frame inside a clip rectangle short of the frame on
            // all sides, as a view with a status bar draws.
            const bool clipped = i % 3 == 2;
            frame->clip_left = clipped ? w / 9 : 0;
            frame->clip_right = clipped ? w - w / 7 : w;
            frame->clip_top = clipped ? h / 5 + 1 : 0;
            frame->clip_bottom = clipped ? h - h / 6 : h;

            world_view_cull = 0;
            render_set_threads(1);
            std::memset(frame->pixels, 0xA5, pixels);
            Camera = c.camera;
            render_world();
            const RenderStats plain_stats = render_stats;
            plain.assign(frame->pixels, frame->pixels + pixels);
            frames++;
            frames_with_faces += plain_stats.faces_drawn > 0;

            world_view_cull = 1;
            for (int threads : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << threads << " thread(s)");
                render_set_threads(threads);
                std::memset(frame->pixels, 0xA5, pixels);
                Camera = c.camera;
                render_world();
                EXPECT_EQ(render_stats.faces_drawn, plain_stats.faces_drawn);
                EXPECT_EQ(render_stats.polygons_drawn, plain_stats.polygons_drawn);
                size_t differ = 0;
                for (size_t p = 0; p < pixels; p++)
                    differ += frame->pixels[p] != plain[p];
                ASSERT_EQ(differ, 0u) << "pixels differ from the plain path's frame";
            }
        }
        frame_bitmap = nullptr;
        bitmap_free(frame);
    }
    // Enough of the eyes see the level for the comparison to mean something.
    EXPECT_GT(frames_with_faces, frames / 5) << frames_with_faces << " of " << frames << " frames drew a face";
}
