#include "platform/platform.h"

#include "platform/headless.h"

const Platform *platform = headless_platform();

// A null choice falls back to the headless platform.
void platform_use(const Platform *chosen) { platform = chosen ? chosen : headless_platform(); }
