// gtk_help.h - the help window, and what it shares with the console window
// (platform/gtk only).
#pragma once

#include <gtk/gtk.h>

// Shows the text file `path` in a window of its own, over `parent` when
// there is one, or raises the help window already open. A file that cannot be
// read is reported in a message box instead.
void gtk_help_open(const char *path, GtkWidget *parent);

// Closes the help window, if it is open.
void gtk_help_close();

// A "map-event" handler that gives the window the keyboard: with no window
// manager nothing else does.
gboolean gtk_focus_on_map(GtkWidget *w, GdkEvent *, gpointer);
