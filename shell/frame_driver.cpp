#include "shell/frame_driver.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "assets/image.h"
#include "game/game.h"
#include "game/player.h"
#include "raster/bitmap.h"
#include "raster/sprites.h"
#include "shell/credits.h"
#include "shell/fatal.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "video/display.h"
#include "video/glide_display.h"
#include "video/screenshot.h"

uint8_t *splash_logo_1 = nullptr;
uint8_t *splash_logo_2 = nullptr;
uint32_t splash_start_1 = 0;
uint32_t splash_start_2 = 0;
int quit_state = QUIT_NONE;
int paused = 0;
uint32_t pause_start = 0;
uint8_t *frame_rate_image = nullptr;
uint32_t frame_rate_base = 0;
int app_active = 0;

namespace {

// Where the archive's content came from, read when the second splash starts.
int splash_origin = ORIGIN_UNKNOWN;

// Loads an overlay image; a missing or truncated member is fatal with `message`.
uint8_t *load_overlay(const char *member, const char *message)
{
    uint8_t *image = image_load(member);
    if (!image)
        fatal_error(message);
    return frame_image(image);
}

// Overlays are copied opaque; draw_image keeps them inside the frame.
void place(int x, int y, const uint8_t *image)
{
    draw_frame_image(x, y, image, 0);
}

// The three lines under a splash logo, centred.
void splash_text(int h, const char *first, const char *second, const char *third)
{
    const char *lines[3] = {first, second, third};
    for (int i = 0; i < 3; i++)
        print_text(h - SPLASH_TEXT_FIRST_ROW_UP + i * SPLASH_TEXT_LINE_STEP, 0, "%s", lines[i]);
}

void splash_step()
{
    const int w = Settings.screen_width, h = Settings.screen_height;
    const uint32_t now = time_now();
    if (!splash_logo_1 && splash_start_1 == 0) {
        splash_logo_1 = load_overlay("belquarine software.bsh", "Unable to load belquarine software logo!");
        sound_play(clip_table[CLIP_LOGO]);
    }
    if (splash_start_1 == 0)
        splash_start_1 = now;
    if (uint32_t(now - splash_start_1) <= SPLASH_MS) {
        place(splash_logo_x(w, image_width(splash_logo_1)), SPLASH_LOGO_Y, splash_logo_1);
        splash_text(h, "QUINTAVEL - CONFIDENTIAL SOFTWARE", "- - - HIGHLY CONFIDENTIAL MATERIAL - - -",
                    "FOR DEMONSTRATION ONLY, DO NOT DISTRIBUTE!");
        return;
    }
    if (splash_logo_1) {
        std::free(splash_logo_1);
        splash_logo_1 = nullptr;
        splash_logo_2 = load_overlay("graphics and sounds from quake.bsh",
                                     "Unable to load graphics and sounds from Quake logo!");
        splash_origin = content_origin();
        splash_start_2 = now;
        return;
    }
    if (splash_logo_2 && uint32_t(now - splash_start_2) <= SPLASH_MS) {
        place(splash_logo_x(w, image_width(splash_logo_2)), SPLASH_LOGO_Y, splash_logo_2);
        splash_text(h, credit_splash_line(splash_origin), "LEVELS IN THE QUAKE BSP 29 FORMAT",
                    "QUAKE IS A TRADEMARK OF ID SOFTWARE");
        return;
    }
    if (splash_logo_2) {
        std::free(splash_logo_2);
        splash_logo_2 = nullptr;
    }
}

void show_quit_prompt()
{
    pause_start = time_now();
    uint8_t *window = load_overlay("window (quit).bsh", "Unable to load quit window!");
    place(quit_window_x(Settings.screen_width, image_width(window)), QUIT_WINDOW_Y, window);
    std::free(window);
    print_text(QUIT_TEXT_Y, 0, QUIT_TEXT);
    sound_play(clip_table[CLIP_TALK]);
}

void wait_for_answer()
{
    // Polls the keyboard until Y or N is pressed; the platform is pumped on
    // each round so that its keyboard state follows the keys (no message is
    // handled).
    for (;;) {
        platform->pump();
        if (key_pressed('Y')) {
            display_shutdown();
            process_exit(0);
        }
        if (key_pressed('N'))
            break;
    }
    // What was pressed during the pause stays there: a Ctrl tapped while
    // the prompt showed fires no shot once the game goes on.
    platform->key_forget();
    player.paused_ms = time_now() - pause_start;
}

void frame_rate_window()
{
    if (!frame_rate_image)
        frame_rate_image = load_overlay("window (framerate).bsh", "Unable to load framerate window!");
    if (player.paused_ms != 0)
        frame_rate_base += player.paused_ms;
    const int w = Settings.screen_width;
    const int image_w = image_width(frame_rate_image);
    place(frame_rate_window_x(w, image_w), FRAME_RATE_WINDOW_Y, frame_rate_image);

    const uint32_t now = time_now();
    char text[16];
    std::snprintf(text, sizeof text, "%i", int32_t(now - frame_rate_base));
    int x = frame_rate_text_x(w, image_w, text_width("%s", text));
    if (frame_drawable())
        for (const char *c = text; *c; c++) {
            if (*c == ' ') {
                x += 6;
                continue;
            }
            const uint8_t *glyph = draw_glyph(x, FRAME_RATE_TEXT_Y, 0, std::toupper(static_cast<unsigned char>(*c)));
            if (glyph)
                x += image_width(glyph) - 2;
        }
    frame_rate_base = now;
}

} // namespace

void frame_driver()
{
    if (Settings.driver == DRIVER_SOFTWARE)
        frame_begin_software();
    if (!paused) {
        game_frame();
        splash_step();
    }
    if (quit_state == QUIT_REQUESTED) {
        show_quit_prompt();
        paused = 1;
        quit_state = QUIT_SHOWN;
    } else if (quit_state == QUIT_SHOWN) {
        wait_for_answer();
        paused = 0;
        quit_state = QUIT_NONE;
    }
    // A frame without the game's (the quit prompt's wait) still locks the
    // accelerated driver's frame buffer for its frame-rate window.
    if (Settings.driver == DRIVER_GLIDE && !lfb_pointer)
        lfb_lock();
    if (Settings.show_frame_rate)
        frame_rate_window();
    // The screenshot is of the frame as shown: the software frame is final
    // now, the accelerated one once its 2D drawing went over the picture.
    const bool shot = screenshot_requested != 0;
    if (shot && Settings.driver == DRIVER_SOFTWARE)
        screenshot_software();
    frame_present();
    if (shot && Settings.driver == DRIVER_GLIDE)
        screenshot_accelerated();
    // Keys pressed from here on belong to the next frame.
    platform->key_frame();
}

void main_window_proc(const PlatformMessage &message)
{
    switch (message.type) {
    case MSG_ACTIVATE:
        app_active = message.param != 0;
        break;
    case MSG_KEYDOWN:
        if (message.param == VK_ESCAPE || message.param == VK_F12) {
            if (!paused && quit_state == QUIT_NONE) {
                quit_state = QUIT_REQUESTED;
                // Only a key pressed from now on answers the prompt: not a
                // Y or N typed before it was asked for, nor one held since.
                platform->key_forget();
            }
        } else if (message.param == 'F') {
            Settings.show_frame_rate = !Settings.show_frame_rate;
            frame_rate_base = time_now();
            if (Settings.show_frame_rate)
                sound_play(clip_table[CLIP_TALK]);
        } else if (message.param == SCREENSHOT_KEY) {
            screenshot_requested = 1;
        } else if (message.param == 'P') {
            Settings.show_debug_info = !Settings.show_debug_info;
            if (Settings.show_debug_info)
                sound_play(clip_table[CLIP_TALK]);
        }
        break;
    case MSG_DESTROY:
        display_shutdown();
        platform->post_quit(0);
        break;
    default:
        break;
    }
}

void frame_rate_start()
{
    if (Settings.show_frame_rate)
        frame_rate_base = time_now();
}

void frame_driver_reset()
{
    std::free(splash_logo_1);
    std::free(splash_logo_2);
    std::free(frame_rate_image);
    splash_logo_1 = splash_logo_2 = frame_rate_image = nullptr;
    splash_start_1 = splash_start_2 = 0;
    quit_state = QUIT_NONE;
    paused = 0;
    pause_start = 0;
    frame_rate_base = 0;
    app_active = 0;
    screenshot_reset();
}
