// The console window on GTK 3: a menu bar over a black text area. The text
// is painted into a canvas of our own that keeps every row until it is
// painted again, so the console repaints only the rows that changed; the
// window shows the canvas whenever GTK asks.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstring>

#include "platform/desktop_leaks.h"
#include "platform/gtk/gtk_help.h"
#include "platform/gtk/gtk_host.h"
#include "platform/platform.h"
#include "platform/signals.h"

namespace {

// The console's font: "arial", bold, character cells 14 pixels high.
constexpr const char *FONT_FAMILY = "arial";
// CELL_HEIGHT is both the pixel height setup_font scales the font to and the height of the strip
// each g_paint_text call clears, so rows drawn CELL_HEIGHT apart do not overlap.
constexpr int CELL_HEIGHT = 14;

// Everything the one console window owns, kept in a single function-local static so that
// on_destroy can release it and g_create can build it again for a later window.
struct GtkConsole {
    GtkWidget *window = nullptr;
    GtkWidget *area = nullptr;
    // canvas: the RGB24 image all text is painted into; it outlives each draw and is what on_draw
    // copies to the screen.
    cairo_surface_t *canvas = nullptr;
    int canvas_width = 0, canvas_height = 0;
    PangoFontDescription *font = nullptr;
    PangoLayout *layout = nullptr;
    cairo_font_options_t *font_options = nullptr;
    int ascent = 0; // pixels from a cell's top to the baseline
    // family: the family the font system actually chose for font, which can differ from
    // FONT_FAMILY when that font is not installed; empty when loading failed.
    std::string family;
    ConsoleProc proc = nullptr;
    // timer: GLib source id of the repeating timer, 0 when none runs.
    guint timer = 0;
    // Set by g_post_quit and consumed once by g_dispatch.
    bool quit_posted = false;
    int quit_code = 0;
};

GtkConsole &con()
{
    static GtkConsole c;
    return c;
}

// Every window event reaches the program through here; once on_destroy has cleared proc, events
// are dropped.
void deliver(int type, int32_t param)
{
    if (con().proc)
        con().proc({type, param});
}

// --- menu -------------------------------------------------------------------

struct MenuItem {
    const char *label; // '_' marks the access key; null = separator
    int id;
};

struct MenuPopup {
    const char *label;
    // Fixed room for 10 items; count says how many are used.
    MenuItem items[10];
    int count;
};

constexpr MenuPopup MENU[] = {
    {"_Quintavel", {{"_Run", CONSOLE_ID_RUN}, {nullptr, 0}, {"_About", CONSOLE_ID_ABOUT}, {"_Exit", CONSOLE_ID_EXIT}},
     4},
    {"_Driver", {{"Software (_DirectDraw)", CONSOLE_ID_SOFTWARE}, {"3dfx (_Glide)", CONSOLE_ID_GLIDE}}, 2},
    {"_Mode",
     {{"320x200", 40005},
      {"320x240", 40006},
      {"400x300", 40007},
      {"512x384", 40008},
      {"640x480", 40009},
      {"800x600", 40010},
      {"960x720", 40011},
      {"1024x768", 40012},
      {"1280x960", 40013},
      {"1600x1200", 40014}},
     10},
    {"_Sound", {{"_No sound", CONSOLE_ID_NO_SOUND}, {"_DirectSound", CONSOLE_ID_SOUND}}, 2},
    {"Help", {{"Quintavel Help File", CONSOLE_ID_HELP}}, 1},
};

// The item's id travels as the signal's user data, so one handler serves every item.
void on_menu_item(GtkMenuItem *, gpointer id) { deliver(CONSOLE_MSG_COMMAND, GPOINTER_TO_INT(id)); }

GtkWidget *build_menu_bar()
{
    GtkWidget *bar = gtk_menu_bar_new();
    for (const MenuPopup &popup : MENU) {
        GtkWidget *top = gtk_menu_item_new_with_mnemonic(popup.label);
        GtkWidget *menu = gtk_menu_new();
        for (int i = 0; i < popup.count; i++) {
            const MenuItem &item = popup.items[i];
            GtkWidget *w;
            // A null label gives a separator, which gets no handler and no id.
            if (!item.label) {
                w = gtk_separator_menu_item_new();
            } else {
                w = gtk_menu_item_new_with_mnemonic(item.label);
                g_object_set_data(G_OBJECT(w), "quintavel-id", GINT_TO_POINTER(item.id));
                g_signal_connect(w, "activate", G_CALLBACK(on_menu_item), GINT_TO_POINTER(item.id));
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    return bar;
}

// --- icon -------------------------------------------------------------------

// The 16 colours of the icon.
constexpr uint8_t ICON_PALETTE[16][3] = {
    {0, 0, 0},     {0, 0, 128},   {0, 128, 0},   {0, 128, 128}, {128, 0, 0},   {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255}, {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
};

// A green "Q" ring with a yellow tail on a navy tile with a grey rim.
int icon_index(int x, int y)
{
    // Border pixels are tested first, so the rim overrides both ring and tail.
    if (x == 0 || y == 0 || x == 31 || y == 31)
        return 8;
    double dx = x - 15.5, dy = y - 14.5;
    double r = std::sqrt(dx * dx + dy * dy);
    // Ring band: pixels between 7.5 and 11.5 from the centre (15.5, 14.5); those within 1 of
    // either edge get one index, the middle ones another. E.g. (15,4) has r ≈ 10.51, an edge
    // pixel; (15,5) has r ≈ 9.51, a middle one.
    if (r >= 7.5 && r <= 11.5)
        return r <= 8.5 || r >= 10.5 ? 2 : 10;
    // The tail: a short diagonal stroke through the ring's lower right.
    int d = (x - 19) - (y - 19);
    // d is x - y, so this is a three-pixel-wide diagonal inside the box 18..28; ring pixels
    // returned first, so (26,26) at r ≈ 15.6 is tail while (22,22) at r ≈ 9.9 stays ring.
    if (x >= 18 && x <= 28 && y >= 18 && y <= 28 && d >= -1 && d <= 1)
        return 14;
    return 1;
}

GdkPixbuf *make_icon()
{
    // 32x32, 3 bytes per pixel, no alpha; rows may be padded, hence the rowstride below.
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 32, 32);
    if (!pixbuf)
        return nullptr;
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            std::memcpy(pixels + y * stride + x * 3, ICON_PALETTE[icon_index(x, y)], 3);
    return pixbuf;
}

// --- font and canvas --------------------------------------------------------

// Chooses the font size whose character cell (ascent + descent) is
// CELL_HEIGHT pixels, as a 14-pixel font height means on the desktops this
// console was first drawn on.
void setup_font()
{
    GtkConsole &c = con();
    // Metrics as the font designs them (not rounded to pixels), so that the
    // cell height is what was asked for; outlines lightly hinted, grey
    // anti-aliasing.
    if (!c.font_options) {
        c.font_options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(c.font_options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(c.font_options, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_antialias(c.font_options, CAIRO_ANTIALIAS_GRAY);
    }
    PangoFontMap *map = pango_cairo_font_map_get_default();
    PangoContext *context = pango_font_map_create_context(map);
    pango_cairo_context_set_font_options(context, c.font_options);
    c.font = pango_font_description_new();
    pango_font_description_set_family(c.font, FONT_FAMILY);
    pango_font_description_set_weight(c.font, PANGO_WEIGHT_BOLD);
    pango_font_description_set_absolute_size(c.font, CELL_HEIGHT * PANGO_SCALE);
    PangoFontMetrics *m = pango_context_get_metrics(context, c.font, nullptr);
    int cell = pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m);
    pango_font_metrics_unref(m);
    // Measured at 14 px, the size is rescaled by 14 px over the measured cell: a 16 px cell gives
    // 14 × 14 / 16 = 12.25 px, whose cell is about 14 px when metrics scale linearly. A zero cell
    // keeps the 14 px size.
    if (cell > 0)
        pango_font_description_set_absolute_size(c.font, double(CELL_HEIGHT) * CELL_HEIGHT * PANGO_SCALE *
                                                             PANGO_SCALE / cell);
    m = pango_context_get_metrics(context, c.font, nullptr);
    // Rounded to whole pixels; g_paint_text puts the baseline this far below a cell's top.
    c.ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
    pango_font_metrics_unref(m);

    c.family.clear();
    // Loading the font reveals the family actually resolved; if it fails, family stays empty.
    if (PangoFont *font = pango_font_map_load_font(map, context, c.font)) {
        PangoFontDescription *used = pango_font_describe(font);
        if (const char *f = pango_font_description_get_family(used))
            c.family = f;
        pango_font_description_free(used);
        g_object_unref(font);
    }
    g_object_unref(context);
}

void make_canvas(int width, int height)
{
    GtkConsole &c = con();
    // The canvas starts black everywhere, matching on_draw's background.
    c.canvas = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    c.canvas_width = width;
    c.canvas_height = height;
    cairo_t *cr = cairo_create(c.canvas);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    // The layout is made from this temporary context, which is destroyed just below; g_paint_text
    // re-targets it with pango_cairo_update_layout before each use.
    c.layout = pango_cairo_create_layout(cr);
    pango_cairo_context_set_font_options(pango_layout_get_context(c.layout), c.font_options);
    pango_layout_set_font_description(c.layout, c.font);
    cairo_destroy(cr);
}

gboolean on_draw(GtkWidget *, cairo_t *cr, gpointer)
{
    GtkConsole &c = con();
    // Black first, then the canvas at the origin: any part of the area beyond the canvas stays
    // black. Returning TRUE stops further draw handlers.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (c.canvas) {
        cairo_set_source_surface(cr, c.canvas, 0, 0);
        cairo_paint(cr);
    }
    return TRUE;
}

// --- window events ----------------------------------------------------------

gboolean on_key(GtkWidget *, GdkEventKey *event, gpointer)
{
    int code = gtk_console_key_char(event->keyval, event->state);
    if (code < 0)
        return FALSE; // menu access keys, F10 and the like stay GTK's
    deliver(CONSOLE_MSG_CHAR, code);
    return TRUE;
}

gboolean on_timer(gpointer)
{
    deliver(CONSOLE_MSG_TIMER, 0);
    // G_SOURCE_CONTINUE keeps the timer repeating until g_start_timer replaces it or on_destroy
    // removes it.
    return G_SOURCE_CONTINUE;
}

// Realize happens inside gtk_widget_show_all in g_create, after the canvas exists, so the CREATE
// handler can already paint text.
void on_realize(GtkWidget *, gpointer) { deliver(CONSOLE_MSG_CREATE, 0); }

void on_destroy(GtkWidget *, gpointer)
{
    GtkConsole &c = con();
    // The timer goes first so no TIMER message can follow DESTROY.
    if (c.timer) {
        g_source_remove(c.timer);
        c.timer = 0;
    }
    gtk_help_close();
    // Cleared before DESTROY is delivered: g_paint_text called from the handler still paints the
    // canvas but queues no redraw, and g_destroy does not destroy the window a second time.
    c.window = nullptr;
    c.area = nullptr;
    deliver(CONSOLE_MSG_DESTROY, 0);
    // From here on, later GTK signals deliver nothing.
    c.proc = nullptr;
    // With layout, canvas and font released, g_paint_text returns early and g_create builds them
    // afresh.
    if (c.layout) {
        g_object_unref(c.layout);
        c.layout = nullptr;
    }
    if (c.canvas) {
        cairo_surface_destroy(c.canvas);
        c.canvas = nullptr;
    }
    if (c.font) {
        pango_font_description_free(c.font);
        c.font = nullptr;
    }
}

// --- the host's operations ---------------------------------------------------

void g_desktop_size(int *width, int *height)
{
    *width = 640;
    *height = 480;
    // The 640x480 default stands when GTK has no display, no monitor, or a monitor with an empty
    // geometry.
    if (!gtk_host_init())
        return;
    GdkDisplay *display = gdk_display_get_default();
    GdkMonitor *monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return;
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    if (r.width > 0 && r.height > 0) {
        *width = r.width;
        *height = r.height;
    }
}

int g_create(const char *title, int x, int y, int width, int height, ConsoleProc proc)
{
    GtkConsole &c = con();
    // One console at a time: a second call while a window exists returns 0.
    if (!gtk_host_init() || c.window)
        return 0;
    c.proc = proc;
    c.quit_posted = false;
    // Font and canvas come before the window because the realize handler, fired inside
    // gtk_widget_show_all below, may paint at once.
    setup_font();
    make_canvas(width, height);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window)
        return 0;
    c.window = window;
    gtk_window_set_title(GTK_WINDOW(window), title);
    // Not resizable and sized exactly to the canvas made above.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(window, width, height);
    gtk_window_move(GTK_WINDOW(window), x, y);
    if (GdkPixbuf *icon = make_icon()) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), build_menu_bar(), FALSE, FALSE, 0);
    c.area = gtk_drawing_area_new();
    // The drawing area expands to fill whatever the menu bar leaves.
    gtk_box_pack_start(GTK_BOX(box), c.area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    g_signal_connect(c.area, "draw", G_CALLBACK(on_draw), nullptr);
    g_signal_connect(c.area, "realize", G_CALLBACK(on_realize), nullptr);
    // When on_key returns FALSE, GTK's own key handling (menu access keys, F10) goes on.
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(gtk_focus_on_map), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);

    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    return 1;
}

// Latin-1 to UTF-8, for the layout.
int to_utf8(const char *text, int length, char *out, int capacity)
{
    int n = 0;
    // n + 2 < capacity keeps room for a two-byte character plus the NUL: with capacity 513 and 256
    // characters above 0x7F, the last ends at n = 512 and the NUL lands in out[512].
    for (int i = 0; i < length && n + 2 < capacity; i++) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        // Control characters and DEL become spaces, so the text has no line breaks and stays on
        // the layout's first line.
        if (ch < 32 || ch == 127)
            ch = ' ';
        if (ch < 0x80) {
            out[n++] = char(ch);
        } else {
            // Latin-1 maps straight to U+0080..U+00FF: 0xE9 becomes 0xC3 0xA9.
            out[n++] = char(0xC0 | (ch >> 6));
            out[n++] = char(0x80 | (ch & 0x3F));
        }
    }
    out[n] = '\0';
    return n;
}

void g_paint_text(int x, int y, uint32_t rgb, const char *text, int length)
{
    GtkConsole &c = con();
    if (!c.canvas || !c.layout || length <= 0)
        return;
    // Up to 256 characters of two bytes each plus the NUL; static and shared between calls, which
    // all run on the one thread.
    static char utf8[2 * 256 + 1];
    if (length > 256)
        length = 256;
    int n = to_utf8(text, length, utf8, sizeof utf8);

    cairo_t *cr = cairo_create(c.canvas);
    // Opaque text: the cells' background is black, and nothing is drawn
    // outside them (the rows between them stay as they are).
    cairo_rectangle(cr, x, y, c.canvas_width - x, CELL_HEIGHT);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    // rgb is 0xRRGGBB: 0xFFAA00 gives components 1.0, about 0.667 and 0.
    cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
    pango_cairo_update_layout(cr, c.layout);
    pango_layout_set_text(c.layout, utf8, n);
    PangoLayoutLine *line = pango_layout_get_line_readonly(c.layout, 0);
    if (line) {
        // Baseline at y + ascent puts the cell's top at y.
        cairo_move_to(cr, x, y + c.ascent);
        pango_cairo_show_layout_line(cr, line);
    }
    cairo_destroy(cr);
    // Flushed so direct reads of the surface data, as in gtk_console_pixel, see what cairo drew.
    cairo_surface_flush(c.canvas);
    if (c.area)
        gtk_widget_queue_draw_area(c.area, 0, y, c.canvas_width, CELL_HEIGHT + 3);
}

void g_start_timer(int period_ms)
{
    GtkConsole &c = con();
    // A new period replaces the running timer rather than adding a second one.
    if (c.timer)
        g_source_remove(c.timer);
    c.timer = g_timeout_add(guint(period_ms), on_timer, nullptr);
}

int g_dispatch(int *exit_code)
{
    GtkConsole &c = con();
    // Blocks for one GTK event unless a quit is already pending; a handler run in that iteration
    // may call g_post_quit, and the check below sees it in the same call.
    if (!c.quit_posted)
        gtk_main_iteration_do(TRUE);
    if (c.quit_posted) {
        // Cleared so each posted quit is reported once.
        c.quit_posted = false;
        *exit_code = c.quit_code;
        return 1;
    }
    return 0;
}

void g_post_quit(int exit_code)
{
    con().quit_posted = true;
    con().quit_code = exit_code;
}

void g_destroy()
{
    if (con().window)
        gtk_widget_destroy(con().window);
    // Lets GTK process the destruction so the window is gone from the display on return.
    gtk_host_settle();
}

void g_open_help(const char *path) { gtk_help_open(path, con().window); }

// A termination signal was caught: it ends the program from the loop, in
// the console's own loop as in a dialog's.
gboolean on_signal_pipe(gint, GIOCondition, gpointer)
{
    // Runs whenever the signals fd is readable; G_SOURCE_CONTINUE keeps the watch for later
    // signals.
    signals_check();
    return G_SOURCE_CONTINUE;
}

// A positional initializer: the entries must stay in the order of ConsoleHost's members.
const ConsoleHost host = {
    "gtk",      g_desktop_size, g_create,   g_paint_text, g_start_timer,
    g_dispatch, g_post_quit,    g_destroy,  g_open_help,
};

} // namespace

int gtk_host_init()
{
    // -1 untried, 0 GTK could not open the display, 1 open; the first answer is kept for every
    // later call.
    static int state = -1;
    if (state < 0) {
        // Keep the C locale: numbers typed into the console use '.' whatever
        // the desktop's language.
        gtk_disable_setlocale();
        // gtk_disable_setlocale only takes effect before GTK initialises, so it comes first.
        state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
        // Watched only when GTK is up and the fd exists; dialogs run nested loops on the same main
        // context, so they see signals too.
        if (state == 1 && signals_fd() >= 0)
            g_unix_fd_add(signals_fd(), G_IO_IN, on_signal_pipe, nullptr);
    }
    return state;
}

const ConsoleHost *gtk_console_host() { return &host; }

void gtk_host_settle()
{
    if (gtk_host_init() != 1)
        return;
    // At most 1000 non-blocking iterations, so a steady stream of events cannot keep this from
    // returning; then the display is flushed.
    for (int i = 0; i < 1000 && gtk_events_pending(); i++)
        gtk_main_iteration_do(FALSE);
    gdk_display_flush(gdk_display_get_default());
}

int gtk_console_key_char(unsigned keyval, unsigned state)
{
    if (state & GDK_MOD1_MASK)
        return -1; // Alt: the menu's access keys
    // Alt is tested before the fixed keys, so Alt+Enter also goes to GTK.
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return 13;
    case GDK_KEY_BackSpace:
        return 8;
    case GDK_KEY_Tab:
        return 9;
    case GDK_KEY_Escape:
        return 27;
    default:
        break;
    }
    if (state & GDK_CONTROL_MASK) {
        // Control with a letter gives its control code, as terminals do.
        gunichar u = gdk_keyval_to_unicode(keyval);
        // Both cases give the same code: 'c' (0x63) and 'C' (0x43) masked with 0x1F give 3.
        // Control with anything else gives -1 and stays GTK's.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
            return int(u & 0x1F);
        return -1;
    }
    gunichar u = gdk_keyval_to_unicode(keyval);
    // Keys with no character map to 0 and fail this test; é (U+00E9) gives 233, anything above 255
    // gives -1.
    if (u >= 32 && u <= 255 && u != 127)
        return int(u);
    return -1;
}

std::string gtk_console_font_family() { return con().family; }
int gtk_console_cell_height() { return CELL_HEIGHT; }

uint32_t gtk_console_pixel(int x, int y)
{
    GtkConsole &c = con();
    // Outside the canvas, or with no canvas, the answer is 0, the same as a black pixel.
    if (!c.canvas || x < 0 || y < 0 || x >= c.canvas_width || y >= c.canvas_height)
        return 0;
    cairo_surface_flush(c.canvas);
    const unsigned char *data = cairo_image_surface_get_data(c.canvas);
    int stride = cairo_image_surface_get_stride(c.canvas);
    uint32_t v;
    // RGB24 holds each pixel as a native-endian 32-bit word with the top byte unused; memcpy reads
    // it without alignment assumptions and the mask keeps 0xRRGGBB.
    std::memcpy(&v, data + y * stride + x * 4, 4);
    return v & 0xFFFFFF;
}

