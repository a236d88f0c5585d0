// The help window on GTK 3: the help document, read-only, in a scrolled text
// view beside the console.
#include "platform/gtk/gtk_help.h"

#include <cstdio>

#include "platform/gtk/gtk_host.h"
#include "platform/platform.h"

namespace {

// The one help window, or null; on_help_destroy resets it however the window goes away.
GtkWidget *help = nullptr;

void on_help_destroy(GtkWidget *, gpointer) { help = nullptr; }

} // namespace

gboolean gtk_focus_on_map(GtkWidget *w, GdkEvent *, gpointer)
{
    // Focuses the widget's GDK window; returning FALSE lets other map-event handlers run too.
    gdk_window_focus(gtk_widget_get_window(w), GDK_CURRENT_TIME);
    return FALSE;
}

void gtk_help_open(const char *path, GtkWidget *parent)
{
    // A second request only raises the open window; the file is not read again.
    if (help) {
        gtk_window_present(GTK_WINDOW(help));
        return;
    }
    gchar *contents = nullptr;
    gsize length = 0;
    GError *error = nullptr;
    // An unreadable file gives a message box naming the path and GLib's reason, and no window.
    if (!g_file_get_contents(path, &contents, &length, &error)) {
        char text[600];
        std::snprintf(text, sizeof text, "The help file \"%s\" cannot be opened: %s", path,
                      error ? error->message : "unknown error");
        if (error)
            g_error_free(error);
        gtk_message_box(text, "quintavel", BOX_OK);
        return;
    }
    // Invalid bytes are replaced so any file content can go into the text buffer, which takes
    // UTF-8 only.
    gchar *valid = g_utf8_make_valid(contents, gssize(length));
    g_free(contents);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quintavel Help");
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget *view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 8);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), valid, -1);
    g_free(valid);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_container_add(GTK_CONTAINER(window), scroll);
    g_signal_connect(window, "destroy", G_CALLBACK(on_help_destroy), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(gtk_focus_on_map), nullptr);
    help = window;
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
}

void gtk_help_close()
{
    if (help)
        gtk_widget_destroy(help);
}

bool gtk_help_is_open() { return help != nullptr; }
