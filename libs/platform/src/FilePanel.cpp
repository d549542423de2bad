/*
 * Runs a GTK file chooser for opening, saving or picking folders and returns the answer. For a
 * save it can carry extra options, whose signal handlers write straight into the result while the
 * dialog runs. The handlers hold a pointer to an Options object on runFilePanel's stack, so that
 * object and the result must outlive the panel, which is destroyed before the return.
 */
#include "platform/FilePanel.h"

#include "platform/Gui.h"

#include <gtk/gtk.h>

namespace platform::gui {

namespace {

// The controls of the options panel while a save panel runs.
struct Options {
    // The index is the save mode: 0 patch only, 1 patch with samples, 2 monolith.
    GtkWidget* modes[3] = {};
    GtkWidget* absolute = nullptr;
    GtkWidget* subFolder = nullptr;
    GtkWidget* choose = nullptr;
    GtkWidget* compress = nullptr;
    GtkWidget* panel = nullptr;
    // Borrowed from runFilePanel, like the widgets, which belong to the panel.
    FilePanelResult* result = nullptr;

    // Absolute paths only for the patch alone, the sub-folder only with samples, compression
    // whenever samples are written.
    void applyMode()
    {
        const int mode = result->saveMode;
        gtk_widget_set_sensitive(absolute, mode == 0);
        gtk_widget_set_sensitive(subFolder, mode == 1);
        gtk_widget_set_sensitive(choose, mode == 1);
        gtk_widget_set_sensitive(compress, mode == 1 || mode == 2);
    }
};

std::string currentFolderOf(GtkWidget* chooser)
{
    // GTK hands over a newly allocated string or null; null becomes an empty string and g_free
    // accepts both.
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    std::string out = folder != nullptr ? folder : "";
    g_free(folder);
    return out;
}

void onMode(GtkToggleButton* button, gpointer data)
{
    auto* options = static_cast<Options*>(data);
    // Switching radio buttons emits "toggled" twice, for the button let go and for the one chosen;
    // only the latter sets the mode.
    if (!gtk_toggle_button_get_active(button))
        return;
    for (int i = 0; i < 3; ++i)
        if (GTK_WIDGET(button) == options->modes[i])
            options->result->saveMode = i;
    options->applyMode();
}

void onAbsolute(GtkToggleButton* button, gpointer data)
{
    static_cast<Options*>(data)->result->absolutePaths = gtk_toggle_button_get_active(button);
}

void onCompress(GtkToggleButton* button, gpointer data)
{
    static_cast<Options*>(data)->result->compressSamples = gtk_toggle_button_get_active(button);
}

void onChoose(GtkButton*, gpointer data)
{
    auto* options = static_cast<Options*>(data);
    // Taken when the button is pressed, as the user may have moved the save panel to another
    // folder since it opened.
    const std::string base = currentFolderOf(options->panel);
    GtkWidget* chooser = gtk_file_chooser_dialog_new("Choose Folder", GTK_WINDOW(options->panel),
                                                     GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                     GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    if (!base.empty())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), base.c_str());
    gtk_dialog_run(GTK_DIALOG(chooser));
    // Whatever the answer, the folder the panel shows now is taken.
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    std::string folder = chosen != nullptr ? chosen : "";
    g_free(chosen);
    gtk_widget_destroy(chooser);
    std::string relative;
    // With the base "/home/u/songs", choosing "/home/u/songs/kit/a" leaves "/kit/a" and then
    // "kit/a"; "/mnt/x" does not start with the base and stays a full path.
    if (!folder.empty() && folder.compare(0, base.size(), base) == 0) {
        relative = folder.substr(base.size());
        while (!relative.empty() && relative.front() == '/')
            relative.erase(relative.begin());
    } else {
        relative = folder;
    }
    // Choosing the base folder itself leaves nothing over, and so does a chooser without a
    // selection; both bring back the default name.
    gtk_entry_set_text(GTK_ENTRY(options->subFolder), relative.empty() ? kDefaultSubFolder : relative.c_str());
}

GtkWidget* buildOptions(const FilePanelRequest& request, Options& options)
{
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    const char* labels[3] = {"Patch Only", "Patch + Samples", "Monolith"};
    // A monolith contains samples, so forbidding samples disables it as well as the second choice.
    const bool enabled[3] = {!request.forbidWithoutSamples, !request.forbidWithSamples,
                             !request.forbidWithSamples && !request.forbidMonolith};
    GSList* group = nullptr;
    for (int i = 0; i < 3; ++i) {
        options.modes[i] = gtk_radio_button_new_with_label(group, labels[i]);
        // Each new button joins the group of the one before, which makes the three exclusive; the
        // null group of the first starts a new one.
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(options.modes[i]));
        gtk_widget_set_sensitive(options.modes[i], enabled[i]);
        gtk_grid_attach(GTK_GRID(grid), options.modes[i], 0, i, 1, 1);
    }
    const int mode = request.saveMode >= 0 && request.saveMode <= 2 ? request.saveMode : 0;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(options.modes[mode]), TRUE);
    options.absolute = gtk_check_button_new_with_label("Absolute sample paths");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(options.absolute), request.absolutePaths);
    gtk_grid_attach(GTK_GRID(grid), options.absolute, 1, 0, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Sample sub-dir:"), 1, 1, 1, 1);
    options.subFolder = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(options.subFolder), kDefaultSubFolder);
    gtk_grid_attach(GTK_GRID(grid), options.subFolder, 1, 2, 1, 1);
    options.choose = gtk_button_new_with_label("...");
    gtk_grid_attach(GTK_GRID(grid), options.choose, 2, 2, 1, 1);
    options.compress = gtk_check_button_new_with_label("Compress samples");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(options.compress), request.compressSamples);
    gtk_grid_attach(GTK_GRID(grid), options.compress, 3, 0, 1, 1);
    // Connected after the starting states are set, so that building the controls does not run the
    // handlers; applyMode is therefore called once by hand below.
    for (GtkWidget* radio : options.modes)
        g_signal_connect(radio, "toggled", G_CALLBACK(onMode), &options);
    g_signal_connect(options.absolute, "toggled", G_CALLBACK(onAbsolute), &options);
    g_signal_connect(options.compress, "toggled", G_CALLBACK(onCompress), &options);
    g_signal_connect(options.choose, "clicked", G_CALLBACK(onChoose), &options);
    options.applyMode();
    // GTK 3 widgets start hidden, and running the dialog shows the dialog itself but not the
    // children of an added widget.
    gtk_widget_show_all(grid);
    return grid;
}

} // namespace

FilePanelResult runFilePanel(const FilePanelRequest& request)
{
    FilePanelResult result;
    // Filled before the check for a display, so a caller without one gets its own settings back.
    result.saveMode = request.saveMode;
    result.absolutePaths = request.absolutePaths;
    result.compressSamples = request.compressSamples;
    if (!isAvailable())
        return result;
    // `save` wins when `folders` is set too.
    const GtkFileChooserAction action = request.save      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* panel = gtk_file_chooser_dialog_new(request.title.c_str(), nullptr, action, "_Cancel",
                                                   GTK_RESPONSE_CANCEL, request.save ? "_Save" : "_Open",
                                                   GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // GTK does not allow a multiple selection in save mode, so the request is masked there.
    gtk_file_chooser_set_select_multiple(chooser, request.multiple && !request.save);
    if (!request.extensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string name;
        // The extensions "wav" and "aif" give the patterns "*.wav" and "*.aif" in one filter named
        // "*.wav *.aif".
        for (const std::string& extension : request.extensions) {
            const std::string pattern = "*." + extension;
            gtk_file_filter_add_pattern(filter, pattern.c_str());
            name += (name.empty() ? "" : " ") + pattern;
        }
        gtk_file_filter_set_name(filter, name.c_str());
        // The chooser takes ownership of the new filter, so it is not released here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (!request.folder.empty())
        gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    // A suggested name is meaningful only in save mode; the other modes work with existing files.
    if (request.save && !request.name.empty())
        gtk_file_chooser_set_current_name(chooser, request.name.c_str());
    Options options;
    options.panel = panel;
    options.result = &result;
    // Without this the option widgets stay null, which the read of the sub-folder text below
    // relies on.
    if (request.save && request.options)
        gtk_file_chooser_set_extra_widget(chooser, buildOptions(request, options));

    const gint response = gtk_dialog_run(GTK_DIALOG(panel));
    // Read whatever the response, so a cancelled panel also reports where the user had browsed to.
    result.currentFolder = currentFolderOf(panel);
    if (options.subFolder != nullptr)
        result.subFolderText = gtk_entry_get_text(GTK_ENTRY(options.subFolder));
    // Cancelling or closing the panel adds no paths, but option changes made before that remain in
    // the result, since the handlers wrote them at once.
    if (response == GTK_RESPONSE_ACCEPT) {
        result.confirmed = true;
        // The list and its strings belong to the caller: each string is freed once copied, the
        // list nodes after the loop.
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* n = names; n != nullptr; n = n->next) {
            result.paths.emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
    }
    // Takes the option widgets along, so everything read from them has to be copied before this
    // point.
    gtk_widget_destroy(panel);
    return result;
}

} // namespace platform::gui
