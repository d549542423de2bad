#pragma once
// File panels of the graphical session: a modal GtkFileChooserDialog to open files or folders or
// to save a file, filtered by extensions, with an optional panel of sample-saving options below
// it (save mode, absolute sample paths, sample sub-folder, compression). Only with
// gui::isAvailable(). Main thread.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::gui {

struct FilePanelRequest {
    bool save = false;
    bool folders = false;
    bool multiple = false;
    std::string title;
    // Without dots, in the order shown; none: every file.
    std::vector<std::string> extensions;
    // Folder to start in (POSIX path); empty leaves the panel's choice.
    std::string folder;
    // Save panels: the name field's text.
    std::string name;

    // The sample-saving options.
    bool options = false;
    int saveMode = 0;
    bool forbidWithSamples = false;
    bool forbidWithoutSamples = false;
    bool forbidMonolith = false;
    bool absolutePaths = false;
    bool compressSamples = false;
};

struct FilePanelResult {
    bool confirmed = false;
    // POSIX paths in the panel's order.
    std::vector<std::string> paths;
    // The options as the user left them (also after a cancel).
    int saveMode = 0;
    bool absolutePaths = false;
    bool compressSamples = false;
    // The sub-folder field's text ("<default>": the standard folder) and the panel's folder.
    std::string subFolderText;
    std::string currentFolder;
};

constexpr const char* kDefaultSubFolder = "<default>";

// Runs the panel modally (timers and posted calls keep running inside it).
FilePanelResult runFilePanel(const FilePanelRequest& request);

} // namespace platform::gui
