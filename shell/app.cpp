#include "shell/app.h"

#include "platform/platform.h"
#include "shell/fatal.h"
#include "shell/frame_driver.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "sound/sound.h"
#include "video/display.h"

int run_loop()
{
    for (;;) {
        PlatformMessage message;
        if (platform->peek_message(&message)) {
            platform->get_message(&message);
            if (message.type == MSG_QUIT)
                return message.param;
            main_window_proc(message);
        } else if (app_active) {
            frame_driver();
        } else {
            platform->wait_message();
        }
    }
}

int quintavel_main()
{
    int code = 0;
    if (!console_phase(&code))
        return code;
    if (!display_init())
        return 0;
    sound_start();
    return run_loop();
}
