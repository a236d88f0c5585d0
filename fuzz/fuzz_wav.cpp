// fuzz_wav.cpp - the RIFF/WAVE chunk walk: every wanted output, then the
// chunks it found are read end to end.
#include "fuzz_common.h"
#include "sound/sound.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_trap_exits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *format = nullptr, *samples = nullptr;
    uint32_t data_size = 0, format_size = 0;
    if (wav_parse(data, size, &format, &samples, &data_size, &format_size)) {
        unsigned sum = 0;
        for (uint32_t i = 0; i < format_size; i++)
            sum += format[i];
        for (uint32_t i = 0; i < data_size; i++)
            sum += samples[i];
        volatile unsigned sink = sum;
        (void)sink;
    }
    // Each output alone as well: the walk skips what it is not asked for.
    wav_parse(data, size, nullptr, &samples, &data_size);
    wav_parse(data, size, &format, nullptr, nullptr, &format_size);
    return 0;
}
