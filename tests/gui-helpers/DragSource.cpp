// Another program in the tests of drags: a small window at (x, y) that either offers one target
// with the given bytes when a drag starts on it, noting every request for its data in a log file,
// or takes drops of the given targets (comma-separated, in order of preference), noting what
// each drop brought. It quits when a drag has ended (or after twenty seconds).
//
//   gui_drag_source source <x> <y> <target> <bytes> <log file>
//   gui_drag_source target <x> <y> <targets> <log file>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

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

void onReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer)
{
    gchar* name = gdk_atom_name(gtk_selection_data_get_target(data));
    const gint length = gtk_selection_data_get_length(data);
    std::string line = std::string("got ") + name + " " + std::to_string(length);
    if (length > 0)
        line += " " + std::string(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)), std::size_t(length));
    g_free(name);
    note(line);
    g_timeout_add(200, quitSoon, nullptr);
}

gboolean onDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer)
{
    std::string line = "drop";
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        line += std::string(" ") + name;
        g_free(name);
    }
    note(line);
    return FALSE;
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer)
{
    note("ready");
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    gtk_init(&argc, &argv);
    const std::string mode = argv[1];
    const bool source = mode == "source";
    if ((source && argc != 7) || (!source && (mode != "target" || argc != 6)))
        return 2;
    s_target = argv[4];
    s_log = argv[argc - 1];

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag helper");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
    GtkWidget* area = gtk_event_box_new();
    gtk_widget_set_size_request(area, 80, 80);
    gtk_container_add(GTK_CONTAINER(window), area);

    std::vector<std::string> names;
    std::vector<GtkTargetEntry> entries;
    for (std::size_t start = 0; start <= s_target.size();) {
        const std::size_t comma = std::min(s_target.find(',', start), s_target.size());
        names.push_back(s_target.substr(start, comma - start));
        start = comma + 1;
    }
    for (const std::string& name : names)
        entries.push_back({const_cast<gchar*>(name.c_str()), 0, 0});
    const auto actions = GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE);
    if (source) {
        s_bytes = argv[5];
        gtk_drag_source_set(area, GDK_BUTTON1_MASK, entries.data(), 1, actions);
        g_signal_connect(area, "drag-data-get", G_CALLBACK(onDataGet), nullptr);
        g_signal_connect(area, "drag-end", G_CALLBACK(onDragEnd), nullptr);
    } else {
        gtk_drag_dest_set(area, GTK_DEST_DEFAULT_ALL, entries.data(), gint(entries.size()), actions);
        g_signal_connect(area, "drag-data-received", G_CALLBACK(onReceived), nullptr);
        g_signal_connect(area, "drag-drop", G_CALLBACK(onDrop), nullptr);
    }
    g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
    g_timeout_add(20000, quitSoon, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
