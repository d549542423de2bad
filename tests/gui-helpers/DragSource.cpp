// Another program's drag source for the tests of drops: a small window at (x, y) that offers one
// target with the given bytes when a drag starts on it, notes every request for its data in a log
// file, and quits when the drag has ended (or after twenty seconds).
//
//   gui_drag_source <x> <y> <target> <bytes> <log file>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string s_target;
std::string s_bytes;
std::string s_log;

void note(const std::string& line)
{
    if (FILE* f = std::fopen(s_log.c_str(), "a")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

void onDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer)
{
    gchar* name = gdk_atom_name(gtk_selection_data_get_target(selection));
    note(std::string("get ") + name);
    g_free(name);
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(s_bytes.data()), gint(s_bytes.size()));
}

gboolean quitSoon(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void onDragEnd(GtkWidget*, GdkDragContext*, gpointer)
{
    note("end");
    g_timeout_add(100, quitSoon, nullptr);
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer)
{
    note("ready");
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    gtk_init(&argc, &argv);
    s_target = argv[3];
    s_bytes = argv[4];
    s_log = argv[5];

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* area = gtk_event_box_new();
    gtk_widget_set_size_request(area, 80, 80);
    gtk_container_add(GTK_CONTAINER(window), area);

    GtkTargetEntry entry{const_cast<gchar*>(s_target.c_str()), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &entry, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    g_signal_connect(area, "drag-data-get", G_CALLBACK(onDataGet), nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(onDragEnd), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
    g_timeout_add(20000, quitSoon, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
