// frame_pacing.h - where a frame goes on the screen and when the next one may
// be shown. Plain arithmetic, shared by the desktop display and its tests.
#pragma once

#include <cstdint>

// The largest rectangle of the frame's aspect that fits the screen, centred
// (the rest of the screen stays black).
struct FitRect {
    int x, y, w, h;
};

constexpr FitRect fit_frame(int frame_w, int frame_h, int screen_w, int screen_h)
{
    if (frame_w <= 0 || frame_h <= 0 || screen_w <= 0 || screen_h <= 0)
        return {0, 0, 0, 0};
    // Compare screen_w / frame_w with screen_h / frame_h without rounding.
    int64_t by_width = int64_t(screen_w) * frame_h;
    int64_t by_height = int64_t(screen_h) * frame_w;
    int w, h;
    if (by_width <= by_height) {
        w = screen_w;
        h = int(by_width / frame_w);
    } else {
        h = screen_h;
        w = int(by_height / frame_h);
    }
    return {(screen_w - w) / 2, (screen_h - h) / 2, w, h};
}

// Presents spaced one refresh period apart. The game's rules are per frame
// (friction, banking, the fall curve), so the frame rate must be that of a
// display, not whatever the processor can reach.
struct FramePacer {
    uint64_t period_us; // one refresh period
    uint64_t next_us;   // the next frame is not shown before this; 0 = no schedule yet
};

constexpr int DEFAULT_REFRESH_HZ = 60;

constexpr FramePacer frame_pacer(int refresh_hz)
{
    if (refresh_hz <= 0)
        refresh_hz = DEFAULT_REFRESH_HZ;
    return {uint64_t(1000000) / uint64_t(refresh_hz), 0};
}

// Called when a frame was shown at `shown_us` (a steady clock): schedules the
// next one a period after the previous slot, keeping the rhythm through small
// delays. A frame later than a whole period starts a new schedule instead of
// letting the following ones rush to catch up.
constexpr void frame_pacer_shown(FramePacer *p, uint64_t shown_us)
{
    if (p->next_us == 0 || shown_us >= p->next_us + p->period_us)
        p->next_us = shown_us + p->period_us;
    else
        p->next_us += p->period_us;
}

// Whether vsync really holds presents back. A driver can accept vsync and
// still return at once (no display to wait for), and a machine under load
// can make a few early presents look held back when they are not, so the
// question is asked again over every run of VSYNC_WINDOW presents: a run
// that took less than half its periods means presents are not waiting, and
// the timer paces from then on. Half, because a driver may queue a frame or
// two ahead and return early for those.
struct VsyncWatch {
    bool holds;        // vsync is trusted to pace presents
    int shown;         // presents so far in this run
    uint64_t start_us; // when the run began; 0 = not yet
};

constexpr int VSYNC_WINDOW = 8;

constexpr VsyncWatch vsync_watch(bool claimed) { return {claimed, 0, 0}; }

constexpr void vsync_watch_shown(VsyncWatch *w, uint64_t period_us, uint64_t shown_us)
{
    if (!w->holds)
        return;
    if (w->start_us == 0) {
        w->start_us = shown_us;
        w->shown = 0;
        return;
    }
    if (++w->shown < VSYNC_WINDOW)
        return;
    if (shown_us - w->start_us < uint64_t(VSYNC_WINDOW) * period_us / 2)
        w->holds = false;
    w->start_us = shown_us;
    w->shown = 0;
}
