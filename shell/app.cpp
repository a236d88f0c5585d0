/*
 * Runs the whole program: the console phase, skipped when startup_options ask to run at once, then
 * the run phase. The run phase starts the display, the frame-rate clock and sound, then repeats
 * run_pass until the quit message arrives, and returns that message's code.
 */
#include "shell/app.h"

#include "platform/platform.h"
#include "shell/fatal.h"
#include "shell/frame_driver.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "sound/sound.h"
#include "video/display.h"

int run_pass(int *exit_code)
{
    PlatformMessage message;
    while (platform->peek_message(&message)) {
        platform->get_message(&message);
        if (message.type == MSG_QUIT) {
            *exit_code = message.param;
            return RUN_QUIT;
        }
        main_window_proc(message);
    }
    if (!app_active)
        return RUN_IDLE;
    frame_driver();
    return RUN_FRAME;
}

int run_loop()
{
    for (;;) {
        int code = 0;
        const int pass = run_pass(&code);
        if (pass == RUN_QUIT)
            return code;
        // An inactive program blocks here instead of spinning, and the next pass handles whatever
        // message woke it.
        if (pass == RUN_IDLE)
            platform->wait_message();
    }
}

int run_phase_start()
{
    if (!display_init())
        return 0;
    frame_rate_start();
    sound_start();
    return 1;
}

int quintavel_main()
{
    int code = 0;
    if (startup_options.run_at_once)
        startup_without_console();
    else if (!console_phase(&code))
        return code;
    if (!run_phase_start())
        return 0;
    return run_loop();
}
