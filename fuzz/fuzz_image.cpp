// fuzz_image.cpp - image records and the game font. The first byte chooses:
// even, the rest is one image (checked, and converted when it fits); odd, the
// rest is "game font.bsh" in an archive, loaded for both drivers.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/image.h"
#include "fuzz_common.h"
#include "shell/settings.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_trap_exits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t *body = data + 1;
    size_t length = size - 1;
    if ((data[0] & 1) == 0) {
        if (!image_fits(body, length))
            return 0;
        uint8_t *image = static_cast<uint8_t *>(std::malloc(length ? length : 1));
        std::memcpy(image, body, length);
        uint8_t *wide = image_to_1555(image);
        if (wide) {
            size_t pixels = size_t(image_width(wide)) * size_t(image_height(wide));
            volatile uint8_t sink = pixels ? wide[IMAGE_HEADER_SIZE + 2 * pixels - 1] : 0;
            (void)sink;
            std::free(wide);
        }
        return 0;
    }
    fuzz_install_archive({{"game font.bsh", std::vector<uint8_t>(body, body + length)}}, "font.pak");
    for (int driver = 0; driver < 2; driver++) {
        settings_reset();
        Settings.driver = driver;
        if (font_load() == 0)
            for (int set = 0; set < GLYPH_SETS; set++)
                for (int g = 0; g < GLYPHS_PER_SET; g++) {
                    const uint8_t *glyph = glyph_table[set][g];
                    size_t pixels = size_t(image_width(glyph)) * size_t(image_height(glyph));
                    size_t bytes = IMAGE_HEADER_SIZE + pixels * (driver ? 2 : 1);
                    volatile uint8_t sink = glyph[bytes - 1];
                    (void)sink;
                }
    }
    settings_reset();
    return 0;
}
