// default_palette.cpp - nearest-colour search in the default palette.
#include "content/default_palette.h"

int palette_nearest(float r, float g, float b, int first, int last)
{
    int best = first;
    float best_distance = 1e30f;
    for (int i = first; i <= last; ++i) {
        float dr = r - float(default_palette[size_t(i) * 3]);
        float dg = g - float(default_palette[size_t(i) * 3 + 1]);
        float db = b - float(default_palette[size_t(i) * 3 + 2]);
        // The eye is most sensitive to green and least to blue.
        float distance = 3.0f * dr * dr + 4.0f * dg * dg + 2.0f * db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}
