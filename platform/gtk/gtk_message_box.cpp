// Message boxes as GTK dialogs.
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/gtk/gtk_help.h"
#include "platform/gtk/gtk_host.h"
#include "platform/platform.h"

int gtk_message_box(const char *text, const char *caption, int kind)
{
    // What is answered without a display: No for a yes/no question, OK otherwise.
    const int fallback = kind == BOX_YES_NO ? ANSWER_NO : ANSWER_OK;
    if (!gtk_host_init()) {
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "quintavel", text ? text : "");
        return fallback;
    }
    // No parent window: the dialog is modal, kept above others and centred on screen instead.
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                               kind == BOX_YES_NO ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_NONE, "%s", text ? text : "");
    gtk_window_set_title(GTK_WINDOW(dialog), caption ? caption : "");
    if (kind == BOX_YES_NO) {
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES, "_No", GTK_RESPONSE_NO, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    }
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "map-event", G_CALLBACK(gtk_focus_on_map), nullptr);

    // Blocks in a nested loop, where the signal watch set up by gtk_host_init still runs.
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Lets the display drop the dialog before the caller goes on.
    gtk_host_settle();

    // Any response but Yes, closing the dialog included, counts as No.
    if (kind == BOX_YES_NO)
        return response == GTK_RESPONSE_YES ? ANSWER_YES : ANSWER_NO;
    return ANSWER_OK;
}
