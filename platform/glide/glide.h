// glide.h - the Glide 2.x operations the accelerated driver calls, as this
// program provides them: declarations and values of our own, with the results
// the engine relies on, drawn through a device the platform installs (the
// OpenGL one in platform/glide/gl_device.h, or a recording one in tests).
//
// What this layer keeps itself, with no device at all:
//  - texture memory of TMU 0: a 4 MB address range of ours. Textures are
//    16-bit 1555 with all their mip levels, packed where the caller puts them;
//    grTexTextureMemRequired gives the exact bytes, so they pack back to back;
//  - the linear frame buffer: a 16-bit 1555 buffer with rows GLIDE_LFB_PITCH
//    pixels apart, filled with GLIDE_LFB_UNWRITTEN at each lock; at unlock
//    every pixel written since goes over the rendered picture, black (0)
//    included, and the picture shows through the rest;
//  - the render state set at start-up (colour combine, clip window...).
// grSstQueryHardware answers FXFALSE while no device can draw, and every
// operation is harmless before grSstWinOpen or after grGlideShutdown.
#pragma once

#include <cstdint>

using FxU8 = uint8_t;
using FxU16 = uint16_t;
using FxU32 = uint32_t;
using FxI32 = int32_t;
using FxBool = int32_t;
using GrChipID_t = FxI32;
using GrColor_t = FxU32;
using GrAlpha_t = FxU8;
using GrScreenResolution_t = FxI32;
using GrScreenRefresh_t = FxI32;
using GrColorFormat_t = FxI32;
using GrOriginLocation_t = FxI32;
using GrLOD_t = FxI32;
using GrAspectRatio_t = FxI32;
using GrTextureFormat_t = FxI32;
using GrAlphaBlendFnc_t = FxI32;

constexpr FxBool FXFALSE = 0;
constexpr FxBool FXTRUE = 1;

constexpr GrChipID_t GR_TMU0 = 0;

enum : FxI32 {
    GR_RESOLUTION_320x200 = 0,
    GR_RESOLUTION_320x240 = 1,
    GR_RESOLUTION_400x256 = 2,
    GR_RESOLUTION_512x384 = 3,
    GR_RESOLUTION_640x200 = 4,
    GR_RESOLUTION_640x350 = 5,
    GR_RESOLUTION_640x400 = 6,
    GR_RESOLUTION_640x480 = 7,
    GR_RESOLUTION_800x600 = 8,
    GR_RESOLUTION_960x720 = 9,
    GR_RESOLUTION_856x480 = 10,
    GR_RESOLUTION_512x256 = 11,
};
constexpr GrScreenRefresh_t GR_REFRESH_60Hz = 0;
constexpr GrColorFormat_t GR_COLORFORMAT_ABGR = 1;
constexpr GrOriginLocation_t GR_ORIGIN_UPPER_LEFT = 0;

// Colour and texture combine.
enum : FxI32 {
    GR_COMBINE_FUNCTION_ZERO = 0,
    GR_COMBINE_FUNCTION_LOCAL = 1,
    GR_COMBINE_FUNCTION_SCALE_OTHER = 3,
    GR_COMBINE_FACTOR_NONE = 0,
    GR_COMBINE_FACTOR_LOCAL = 1,
    GR_COMBINE_LOCAL_ITERATED = 0,
    GR_COMBINE_LOCAL_CONSTANT = 1,
    GR_COMBINE_OTHER_ITERATED = 0,
    GR_COMBINE_OTHER_TEXTURE = 1,
};
constexpr FxI32 GR_TEXTUREFILTER_POINT_SAMPLED = 0;
constexpr FxI32 GR_TEXTUREFILTER_BILINEAR = 1;
constexpr FxI32 GR_MIPMAP_DISABLE = 0;
constexpr FxI32 GR_MIPMAP_NEAREST = 1;
constexpr FxI32 GR_TEXTURECLAMP_WRAP = 0;
constexpr FxI32 GR_TEXTURECLAMP_CLAMP = 1;
constexpr FxI32 GR_CULL_DISABLE = 0;

// Blend factors of grAlphaBlendFunction: what the drawn colour (source) and
// the picture under it (destination) are multiplied by before they are
// added. ONE, ZERO (the start-up state) replaces the picture; ONE, ONE adds
// to it.
enum : GrAlphaBlendFnc_t {
    GR_BLEND_ZERO = 0,
    GR_BLEND_ONE = 1,
};

// Mip-level masks of texture downloads and bindings.
constexpr FxU32 GR_MIPMAPLEVELMASK_EVEN = 1;
constexpr FxU32 GR_MIPMAPLEVELMASK_ODD = 2;
constexpr FxU32 GR_MIPMAPLEVELMASK_BOTH = 3;

// Level-of-detail codes: GR_LOD_256 is a 256-texel larger side, each step
// halves it, GR_LOD_1 is one texel.
enum : GrLOD_t {
    GR_LOD_256 = 0,
    GR_LOD_128 = 1,
    GR_LOD_64 = 2,
    GR_LOD_32 = 3,
    GR_LOD_16 = 4,
    GR_LOD_8 = 5,
    GR_LOD_4 = 6,
    GR_LOD_2 = 7,
    GR_LOD_1 = 8,
};
// Aspect codes, named width x height: the larger side is the height below
// GR_ASPECT_1x1 and the width above it.
enum : GrAspectRatio_t {
    GR_ASPECT_1x8 = 0,
    GR_ASPECT_1x4 = 1,
    GR_ASPECT_1x2 = 2,
    GR_ASPECT_1x1 = 3,
    GR_ASPECT_2x1 = 4,
    GR_ASPECT_4x1 = 5,
    GR_ASPECT_8x1 = 6,
};
constexpr GrTextureFormat_t GR_TEXFMT_ARGB_1555 = 11;

struct GrTexInfo {
    GrLOD_t smallLod;
    GrLOD_t largeLod;
    GrAspectRatio_t aspectRatio;
    GrTextureFormat_t format;
    void *data; // the levels, largest first, back to back
};

// Linear frame buffer.
enum : FxI32 {
    GR_LFB_READ_ONLY = 0,
    GR_LFB_WRITE_ONLY = 1,
    GR_BUFFER_FRONTBUFFER = 0,
    GR_BUFFER_BACKBUFFER = 1,
    GR_LFBWRITEMODE_565 = 0,
    GR_LFBWRITEMODE_555 = 1,
    GR_LFBWRITEMODE_1555 = 2,
};
struct GrLfbInfo {
    FxI32 size; // sizeof(GrLfbInfo), set by the caller
    void *lfbPtr;
    FxU32 strideInBytes;
    FxI32 writeMode;
    FxI32 origin;
};

struct GrTmuConfig {
    FxI32 tmuRev;
    FxI32 tmuRam; // megabytes
};
struct GrHwConfiguration {
    FxI32 num_sst;
    FxI32 fbRam; // megabytes
    FxI32 nTexelfx;
    GrTmuConfig tmuConfig;
};

// The vertex guDrawTriangleWithClip takes.
struct GrTmuVertex {
    float sow, tow, oow;
};
struct GrVertex {
    float x, y, z;
    float r, g, b;
    float ooz;
    float a;
    float oow;
    GrTmuVertex tmuvtx[2];
};

void grGlideInit();
FxBool grSstQueryHardware(GrHwConfiguration *hw);
void grSstSelect(int which);
FxBool grSstWinOpen(FxU32 hwnd, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                    GrColorFormat_t format, GrOriginLocation_t origin, int color_buffers, int aux_buffers);
void grColorCombine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxBool invert);
void grConstantColorValue(GrColor_t color);
void grTexCombine(GrChipID_t tmu, FxI32 rgb_function, FxI32 rgb_factor, FxI32 alpha_function,
                  FxI32 alpha_factor, FxBool rgb_invert, FxBool alpha_invert);
void grTexFilterMode(GrChipID_t tmu, FxI32 min_filter, FxI32 mag_filter);
void grTexMipMapMode(GrChipID_t tmu, FxI32 mode, FxBool lod_blend);
void grTexClampMode(GrChipID_t tmu, FxI32 s_clamp, FxI32 t_clamp);
void grAlphaBlendFunction(GrAlphaBlendFnc_t rgb_sf, GrAlphaBlendFnc_t rgb_df, GrAlphaBlendFnc_t alpha_sf,
                          GrAlphaBlendFnc_t alpha_df);
void grClipWindow(FxU32 minx, FxU32 miny, FxU32 maxx, FxU32 maxy);
void grCullMode(FxI32 mode);
FxU32 grTexMinAddress(GrChipID_t tmu);
FxU32 grTexMaxAddress(GrChipID_t tmu);
FxU32 grTexTextureMemRequired(FxU32 even_odd, const GrTexInfo *info);
void grTexDownloadMipMap(GrChipID_t tmu, FxU32 start, FxU32 even_odd, const GrTexInfo *info);
void grTexSource(GrChipID_t tmu, FxU32 start, FxU32 even_odd, const GrTexInfo *info);
void guDrawTriangleWithClip(const GrVertex *a, const GrVertex *b, const GrVertex *c);
void grBufferClear(GrColor_t color, GrAlpha_t alpha, FxU16 depth);
FxBool grLfbLock(FxI32 type, FxI32 buffer, FxI32 write_mode, GrOriginLocation_t origin, FxBool pixel_pipeline,
                 GrLfbInfo *info);
FxBool grLfbUnlock(FxI32 type, FxI32 buffer);
void grBufferSwap(int swap_interval);
void grSstIdle();
void grGlideShutdown();

// --- What this layer adds ----------------------------------------------------

constexpr FxU32 GLIDE_TEXTURE_MEMORY = 4u * 1024u * 1024u; // bytes of TMU 0
constexpr int GLIDE_LFB_PITCH = 1024;                      // pixels per frame-buffer row
// What the frame buffer holds where nothing was written since the lock: a
// value with bit 15 set, which no colour the program writes has (its 1555
// colours keep red, green and blue in bits 14..0 and bit 15 clear,
// assets/palette.h).
constexpr FxU16 GLIDE_LFB_UNWRITTEN = 0x8000;
constexpr int GLIDE_MAX_WIDTH = GLIDE_LFB_PITCH;
constexpr int GLIDE_MAX_HEIGHT = 1024;

// Width and height of a resolution code; false for a code we do not know.
bool glide_resolution_size(GrScreenResolution_t resolution, int *width, int *height);

// Texture sides of an info record (level 0); false when its codes are out of range.
bool glide_texture_dimensions(const GrTexInfo *info, int *width, int *height);
// Side of mip level `mip` from a level-0 side: halved per level, at least 1.
constexpr int glide_mip_side(int side, int mip) { return (side >> mip) > 0 ? side >> mip : 1; }

// The state a device draws with.
struct GlideTexture {
    const uint16_t *texels; // inside texture memory; the levels, largest first
    int width, height;      // level 0
    int levels;             // largest to smallest LOD, inclusive
    uint32_t address;
    uint32_t generation;    // changes whenever a download writes into its range
};
struct GlideDrawState {
    const GlideTexture *texture; // null: nothing bound (the triangle is not drawn)
    bool constant_colour;        // colour from `constant` rather than the vertices
    GrColor_t constant;          // 0xAARRGGBB
    bool bilinear;
    bool mip_nearest;
    bool wrap;
    bool additive;               // blend ONE, ONE: added to the picture (else it replaces it)
    int clip_min_x, clip_min_y, clip_max_x, clip_max_y; // exclusive maximum
};

// What draws. All members may be null except draw.
struct GlideDevice {
    bool (*available)();                  // can a window with drawing be opened?
    bool (*open)(int width, int height);  // the full-screen window at this size
    void (*close)();
    void (*clear)(GrColor_t colour);
    void (*triangle)(const GrVertex *a, const GrVertex *b, const GrVertex *c, const GlideDrawState &state);
    // Pixels of the unlocked frame buffer: `pixels` has `height` rows of
    // `pitch` values; all but those equal to GLIDE_LFB_UNWRITTEN are to
    // cover the picture.
    void (*overlay)(const uint16_t *pixels, int pitch, int width, int height);
    void (*swap)(int interval);
    void (*idle)();
    // The frame shown by the last swap: width x height pixels 0x00RRGGBB,
    // rows top first; false when there is none.
    bool (*read)(uint32_t *pixels, int width, int height);
};

// The frame shown by the last grBufferSwap, at the screen size (`pixels` holds
// width x height values 0x00RRGGBB, rows top first). FXFALSE when the layer is
// closed, the size is not the screen's or the device cannot read it back.
FxBool glide_read_frame(uint32_t *pixels, int width, int height);

// Installs the device the operations draw through (null: none, so the
// hardware query answers FXFALSE). Takes effect for the next grGlideInit.
void glide_use_device(const GlideDevice *device);

// Counters for tests and measuring tools.
struct GlideStats {
    uint64_t triangles;  // guDrawTriangleWithClip calls while open
    uint64_t downloads;  // textures downloaded
    uint64_t swaps;
};
extern GlideStats glide_stats;

// Open state, and the texture memory itself (read-only view).
bool glide_is_open();
const uint8_t *glide_texture_memory();
