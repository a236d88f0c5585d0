#include "platform/glide/gl_device.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/diag.h"
#include "platform/frame_pacing.h"
#include "platform/sdl/sdl_events.h"
#include "platform/sdl/sdl_timing.h"
#include "platform/sdl/sdl_window.h"

#ifdef QV_SANITIZE
// Leak checking: the GL driver's modules are unloaded when the last context
// goes, leaving blocks the checker can no longer attribute. They stay loaded
// (pinned below), so that what they keep is named and left alone; everything
// the desktop libraries keep by design is left alone as well.
extern "C" __attribute__((used)) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:_dri.so\nleak:libGLX_mesa.so\nleak:libLLVM\n";
}
#endif

namespace {

#ifdef QV_SANITIZE
void pin_gl_modules()
{
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const char *name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libGLX_mesa") || std::strstr(name, "libLLVM")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void pin_gl_modules() {}
#endif

// Entry points beyond OpenGL 1.1, looked up once the context exists.
struct GlFunctions {
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
};

struct CachedTexture {
    uint32_t address;
    uint32_t generation;
    int width, height, levels;
    GLuint name;
};

// The GL state a batch of triangles is drawn with.
struct AppliedState {
    GLuint texture;
    GLint min_filter, mag_filter, wrap;
    bool constant_colour;
    GrColor_t constant;
    bool additive;
    int scissor[4];

    bool operator==(const AppliedState &) const = default;
};

// Vertices of the waiting triangles.
struct Batch {
    AppliedState state{};
    std::vector<float> positions; // x, y
    std::vector<float> texcoords; // s, t, 0, q
    std::vector<float> colours;   // r, g, b
    int vertices = 0;
};

struct GlDevice {
    bool video = false;
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    GlFunctions gl{};
    int width = 0, height = 0;
    GLuint frame_texture = 0, framebuffer = 0;
    GLuint overlay_texture = 0;
    std::vector<uint32_t> overlay_rgba;
    std::vector<CachedTexture> textures;
    std::vector<uint8_t> rgba_scratch;
    // Triangles wait here while they share their state, and go to GL in one
    // begin-end pair when it changes or anything else is to be drawn or read.
    Batch batch;
    AppliedState applied;
    bool applied_valid = false;
    // The texture of the last triangle, found without a search.
    CachedTexture last_texture{};
    bool last_texture_valid = false;
    VsyncWatch vsync{};
    FramePacer pacer{};
};

GlDevice &dev()
{
    static GlDevice d;
    return d;
}

void flush();
void flush_and_forget_state();

template <typename F> bool load(F *slot, const char *name)
{
    *slot = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return *slot != nullptr;
}

bool load_functions(GlFunctions &f)
{
    return load(&f.GenFramebuffers, "glGenFramebuffers") && load(&f.BindFramebuffer, "glBindFramebuffer") &&
           load(&f.FramebufferTexture2D, "glFramebufferTexture2D") &&
           load(&f.CheckFramebufferStatus, "glCheckFramebufferStatus") &&
           load(&f.BlitFramebuffer, "glBlitFramebuffer") && load(&f.DeleteFramebuffers, "glDeleteFramebuffers");
}

void release()
{
    GlDevice &d = dev();
    if (d.context) {
        for (const CachedTexture &t : d.textures)
            glDeleteTextures(1, &t.name);
        if (d.framebuffer)
            d.gl.DeleteFramebuffers(1, &d.framebuffer);
        if (d.frame_texture)
            glDeleteTextures(1, &d.frame_texture);
        if (d.overlay_texture)
            glDeleteTextures(1, &d.overlay_texture);
        SDL_GL_DeleteContext(d.context);
    }
    d.textures.clear();
    d.batch.vertices = 0;
    d.batch.positions.clear();
    d.batch.texcoords.clear();
    d.batch.colours.clear();
    d.applied_valid = false;
    d.last_texture_valid = false;
    d.framebuffer = d.frame_texture = d.overlay_texture = 0;
    d.context = nullptr;
    sdl_window_destroy(d.window);
    d.window = nullptr;
    if (d.video) {
        SDL_ShowCursor(SDL_ENABLE);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        d.video = false;
    }
    d.width = d.height = 0;
}

void request_attributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

// The context must offer what the drawing uses: frame-buffer objects and the
// 1555 texel upload.
bool context_usable(GlFunctions &f)
{
    int major = 0;
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    if (!version || std::sscanf(version, "%d", &major) != 1 || major < 2)
        return false;
    return load_functions(f);
}

// Can a window with a usable GL context be made here? Tried once, with a
// hidden window.
bool gl_available()
{
    static int answer = -1;
    if (answer >= 0)
        return answer == 1;
    answer = 0;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        diag("glide: %s", SDL_GetError());
        return false;
    }
    request_attributes();
    SDL_Window *w = SDL_CreateWindow("quintavel", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w) {
        SDL_GLContext c = SDL_GL_CreateContext(w);
        if (c) {
            GlFunctions f{};
            answer = context_usable(f) ? 1 : 0;
            pin_gl_modules();
            SDL_GL_DeleteContext(c);
        }
        SDL_DestroyWindow(w);
    }
    if (answer == 0)
        diag("glide: no OpenGL 2 context with frame-buffer objects: %s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return answer == 1;
}

GLuint make_texture(GLint filter)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return t;
}

// Drawing into our frame, with y down from the top row.
void bind_frame()
{
    GlDevice &d = dev();
    d.gl.BindFramebuffer(GL_FRAMEBUFFER, d.framebuffer);
    glViewport(0, 0, d.width, d.height);
}

bool gl_open(int width, int height)
{
    GlDevice &d = dev();
    if (d.window || width <= 0 || height <= 0)
        return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        diag("glide: %s", SDL_GetError());
        return false;
    }
    d.video = true;
    int desktop_hz = 0;
    request_attributes();
    d.window = sdl_window_create(width, height, SDL_WINDOW_OPENGL, &desktop_hz);
    if (d.window)
        d.context = SDL_GL_CreateContext(d.window);
    if (!d.context || !context_usable(d.gl)) {
        diag("glide: %s", SDL_GetError());
        release();
        return false;
    }
    pin_gl_modules();
    d.width = width;
    d.height = height;
    d.pacer = frame_pacer(desktop_hz);
    d.vsync = vsync_watch(SDL_GL_SetSwapInterval(1) == 0);

    d.frame_texture = make_texture(GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    d.gl.GenFramebuffers(1, &d.framebuffer);
    d.gl.BindFramebuffer(GL_FRAMEBUFFER, d.framebuffer);
    d.gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.frame_texture, 0);
    if (d.gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        diag("glide: the off-screen frame cannot be drawn into");
        release();
        return false;
    }
    d.overlay_texture = make_texture(GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    d.overlay_rgba.assign(size_t(width) * size_t(height), 0);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    bind_frame();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    SDL_ShowCursor(SDL_DISABLE);
    SDL_RaiseWindow(d.window);
    sdl_push_window_event(SDL_PUSH_FOCUS_GAINED, SDL_GetWindowID(d.window));
    return true;
}

void gl_close()
{
    flush_and_forget_state();
    release();
}

void gl_clear(GrColor_t colour)
{
    GlDevice &d = dev();
    if (!d.context)
        return;
    flush_and_forget_state();
    bind_frame();
    glDisable(GL_SCISSOR_TEST);
    glClearColor(float((colour >> 16) & 255) / 255.0f, float((colour >> 8) & 255) / 255.0f,
                 float(colour & 255) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The GL texture for a bound texture of texture memory, made (or remade after
// a download into its range) on first use. Making one binds it, and remaking
// one deletes a texture a waiting batch may use: the batch is drawn first, and
// the next sets all of its state.
GLuint texture_for(const GlideTexture &t)
{
    GlDevice &d = dev();
    for (CachedTexture &c : d.textures) {
        if (c.address == t.address && c.width == t.width && c.height == t.height && c.levels == t.levels) {
            if (c.generation == t.generation)
                return c.name;
            flush_and_forget_state();
            glDeleteTextures(1, &c.name);
            c = d.textures.back();
            d.textures.pop_back();
            break;
        }
    }
    flush_and_forget_state();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const uint16_t *texels = t.texels;
    for (int k = 0; k < t.levels; k++) {
        int w = glide_mip_side(t.width, k), h = glide_mip_side(t.height, k);
        glTexImage2D(GL_TEXTURE_2D, k, GL_RGB5_A1, w, h, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, texels);
        texels += size_t(w) * size_t(h);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, t.levels - 1);
    d.textures.push_back({t.address, t.generation, t.width, t.height, t.levels, name});
    return name;
}

// Draws the waiting triangles, setting only the state that differs from
// what the last batch left.
void flush()
{
    GlDevice &d = dev();
    Batch &b = d.batch;
    if (b.vertices == 0 || !d.context)
        return;
    const AppliedState &s = b.state;
    const bool all = !d.applied_valid;
    const AppliedState &was = d.applied;
    bind_frame();
    if (all) {
        glEnable(GL_SCISSOR_TEST);
        glEnable(GL_TEXTURE_2D);
    }
    if (all || std::memcmp(s.scissor, was.scissor, sizeof s.scissor) != 0)
        glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    // Filters and wrapping belong to the texture object: set them whenever
    // another texture is bound, or when they change.
    const bool texture_changed = all || s.texture != was.texture;
    if (texture_changed)
        glBindTexture(GL_TEXTURE_2D, s.texture);
    if (texture_changed || s.min_filter != was.min_filter)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, s.min_filter);
    if (texture_changed || s.mag_filter != was.mag_filter)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s.mag_filter);
    if (texture_changed || s.wrap != was.wrap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, s.wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, s.wrap);
    }
    if (all || s.additive != was.additive) {
        if (s.additive) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
        } else {
            glDisable(GL_BLEND);
        }
    }
    if (s.constant_colour)
        glColor4ub(GLubyte(s.constant >> 16), GLubyte(s.constant >> 8), GLubyte(s.constant), 255);
    // One begin-end pair for the whole batch. (Client vertex arrays cost more
    // on Mesa's software rasterizer than this for the few triangles a batch
    // holds: each draw call uploads and revalidates its arrays.)
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < b.vertices; i++) {
        const size_t k = size_t(i);
        if (!s.constant_colour)
            glColor3f(b.colours[3 * k], b.colours[3 * k + 1], b.colours[3 * k + 2]);
        glTexCoord4f(b.texcoords[4 * k], b.texcoords[4 * k + 1], b.texcoords[4 * k + 2], b.texcoords[4 * k + 3]);
        glVertex2f(b.positions[2 * k], b.positions[2 * k + 1]);
    }
    glEnd();
    d.applied = s;
    d.applied_valid = true;
    b.vertices = 0;
    b.positions.clear();
    b.texcoords.clear();
    b.colours.clear();
}

// Other drawing and reading changes GL state behind the batches' backs:
// the next batch sets all of its own.
void flush_and_forget_state()
{
    flush();
    dev().applied_valid = false;
}

// The GL texture of a triangle: the last one's when it is the same texture
// memory, unchanged; else looked up (or made).
GLuint texture_of_triangle(const GlideTexture &t)
{
    GlDevice &d = dev();
    const CachedTexture &l = d.last_texture;
    if (d.last_texture_valid && l.address == t.address && l.width == t.width && l.height == t.height &&
        l.levels == t.levels && l.generation == t.generation)
        return l.name;
    GLuint name = texture_for(t);
    d.last_texture = {t.address, t.generation, t.width, t.height, t.levels, name};
    d.last_texture_valid = true;
    return name;
}

void add_vertex(Batch &b, const GrVertex *v, const GlideDrawState &s, float width, float height)
{
    if (!s.constant_colour) {
        b.colours.push_back(v->r / 255.0f);
        b.colours.push_back(v->g / 255.0f);
        b.colours.push_back(v->b / 255.0f);
    }
    // The perspective is in the texture coordinates alone: s/w, t/w and 1/w
    // step linearly across the screen (the vertices' own w is 1) and each
    // pixel divides by its 1/w, so texels weigh by 1 / depth once. Colours
    // step linearly across the screen as well.
    b.texcoords.push_back(v->tmuvtx[0].sow / 256.0f);
    b.texcoords.push_back(v->tmuvtx[0].tow / 256.0f);
    b.texcoords.push_back(0.0f);
    b.texcoords.push_back(v->oow);
    b.positions.push_back(2.0f * v->x / width - 1.0f);
    b.positions.push_back(1.0f - 2.0f * v->y / height);
    b.vertices++;
}

void gl_triangle(const GrVertex *a, const GrVertex *b, const GrVertex *c, const GlideDrawState &s)
{
    GlDevice &d = dev();
    if (!d.context || !s.texture)
        return;
    // Each pixel divides by the interpolated oow, which must not reach 0; a
    // triangle with a vertex at or behind the eye cannot come from the
    // renderer.
    if (!(a->oow > 0.0f && b->oow > 0.0f && c->oow > 0.0f))
        return;
    // A triangle without area (a fan's, where a polygon has a corner on one
    // of its edges) covers no pixel, and is not handed on: after two
    // triangles forming a rectangle, Mesa's llvmpipe drew that rectangle
    // black when such a triangle followed.
    if ((b->x - a->x) * (c->y - a->y) == (c->x - a->x) * (b->y - a->y))
        return;

    AppliedState state{};
    state.texture = texture_of_triangle(*s.texture);
    state.mag_filter = s.bilinear ? GL_LINEAR : GL_NEAREST;
    state.min_filter = s.mip_nearest ? (s.bilinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                     : state.mag_filter;
    state.wrap = s.wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    state.constant_colour = s.constant_colour;
    state.constant = s.constant_colour ? s.constant : 0;
    state.additive = s.additive;
    state.scissor[0] = s.clip_min_x;
    state.scissor[1] = d.height - s.clip_max_y;
    state.scissor[2] = s.clip_max_x - s.clip_min_x;
    state.scissor[3] = s.clip_max_y - s.clip_min_y;
    Batch &batch = d.batch;
    if (batch.vertices > 0 && !(state == batch.state))
        flush();
    batch.state = state;
    const float w = float(d.width), h = float(d.height);
    add_vertex(batch, a, s, w, h);
    add_vertex(batch, b, s, w, h);
    add_vertex(batch, c, s, w, h);
}

void gl_overlay(const uint16_t *pixels, int pitch, int width, int height)
{
    GlDevice &d = dev();
    if (!d.context || width != d.width || height != d.height)
        return;
    bool any = false;
    for (int y = 0; y < height; y++) {
        const uint16_t *row = pixels + size_t(y) * size_t(pitch);
        uint32_t *out = &d.overlay_rgba[size_t(y) * size_t(width)];
        for (int x = 0; x < width; x++) {
            uint16_t p = row[x];
            if (p == GLIDE_LFB_UNWRITTEN) {
                out[x] = 0;
                continue;
            }
            any = true;
            uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
            r = r << 3 | r >> 2;
            g = g << 3 | g >> 2;
            b = b << 3 | b >> 2;
            // RGBA bytes in memory order.
            out[x] = 0xFF000000u | b << 16 | g << 8 | r;
        }
    }
    if (!any)
        return;
    flush_and_forget_state();
    bind_frame();
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, d.overlay_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, d.overlay_rgba.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    // Pixels never written let the picture through.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(1, 1);
    glVertex2f(1, -1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, -1);
    glEnd();
    glDisable(GL_ALPHA_TEST);
}

void gl_swap(int interval)
{
    GlDevice &d = dev();
    if (!d.context)
        return;
    flush_and_forget_state();
    int out_w = 0, out_h = 0;
    SDL_GL_GetDrawableSize(d.window, &out_w, &out_h);
    FitRect fit = fit_frame(d.width, d.height, out_w, out_h);
    d.gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, out_w, out_h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    d.gl.BindFramebuffer(GL_READ_FRAMEBUFFER, d.framebuffer);
    d.gl.BlitFramebuffer(0, 0, d.width, d.height, fit.x, out_h - fit.y - fit.h, fit.x + fit.w, out_h - fit.y,
                         GL_COLOR_BUFFER_BIT, fit.w < d.width ? GL_LINEAR : GL_NEAREST);
    d.gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (interval > 0 && !d.vsync.holds && d.pacer.next_us)
        sdl_wait_until(d.pacer.next_us);
    SDL_GL_SwapWindow(d.window);
    uint64_t shown = sdl_now_us();
    frame_pacer_shown(&d.pacer, shown);
    if (interval > 0)
        vsync_watch_shown(&d.vsync, d.pacer.period_us, shown);
    bind_frame();
}

void gl_idle()
{
    if (dev().context) {
        flush();
        glFinish();
    }
}

const GlideDevice OPENGL_DEVICE = {gl_available, gl_open,  gl_close, gl_clear,
                                   gl_triangle,  gl_overlay, gl_swap, gl_idle, glide_opengl_read_frame};

} // namespace

void glide_opengl_install() { glide_use_device(&OPENGL_DEVICE); }

uint32_t glide_opengl_window_id()
{
    GlDevice &d = dev();
    return d.window ? SDL_GetWindowID(d.window) : 0;
}

bool glide_opengl_read_frame(uint32_t *pixels, int width, int height)
{
    GlDevice &d = dev();
    if (!d.context || width != d.width || height != d.height)
        return false;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    flush_and_forget_state();
    bind_frame();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows run bottom-up.
    for (int y = 0; y < height; y++) {
        const uint8_t *src = &rgba[size_t(height - 1 - y) * size_t(width) * 4];
        for (int x = 0; x < width; x++)
            pixels[size_t(y) * size_t(width) + size_t(x)] =
                uint32_t(src[x * 4]) << 16 | uint32_t(src[x * 4 + 1]) << 8 | src[x * 4 + 2];
    }
    return true;
}
