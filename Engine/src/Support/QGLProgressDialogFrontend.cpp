/*
 * Sets up the progress display from a table with one row per progress type, and turns file names
 * into the text shown for pending items. Choosing a type records it, then applies its row through
 * the dialog's own setup calls.
 */
#include "Engine/Support/QGLProgressDialogFrontend.h"

#include "Core/BFileName.h"

#include <array>

namespace {

struct DialogSetup {
    int lines;
    int bars;
    const char* title;
    bool endless;
};

constexpr const char* kResaveHint = "...Please resave the currently loaded patch to speed up loading times...";

// Indexed by the progress type's number, so the rows must stay in the order of the enumeration. A
// surplus row fails to compile, but a missing one is filled with zeros and leaves a null title.
constexpr std::array<DialogSetup, QGLProgressDialogFrontend::kLastKnownProgressType + 1> kSetups{{
    {1, 0, "", false},
    {0, 0, "Verifying Files ...", true},
    {1, 1, "Loading...", false},
    {1, 1, kResaveHint, false},
    {2, 1, "Loading ...", false},
    {2, 1, kResaveHint, false},
    {2, 1, "Loading ...", false},
    {2, 1, kResaveHint, false},
    {1, 0, "Loading Patch ...", false},
    {1, 1, "Loading Patch ...", false},
    {2, 1, "Rebuilding Quicksearch DB", false},
    {1, 0, "Reloading Samples", false},
    {1, 0, "Analyzing Samples", false},
    {1, 0, "Sample Purge", false},
    {1, 1, "Writing Samples", false},
    {1, 1, "Compressing and Writing Samples", false},
    {1, 0, "Batch Processing Samples", false},
    {1, 1, "Re-saving Patches ...", false},
    {1, 1, "Reading Patches ...", false},
    {1, 1, "Exporting Sounds ...", false},
    {1, 0, "Working on sample data cache. Please wait...", false},
    {1, 0, "Resolving Sample References", true},
    {1, 0, "Scanning Directory", true},
}};

// The rate of every endless display the types set up.
constexpr int kEndlessRate = 6;

} // namespace

void QGLProgressDialogFrontend::AddToDo(const BFileName& file)
{
    // A file is shown by its name alone, anything else by its full path.
    AddToDo(file.IsFile() ? file.GetFileNameWithoutPath().getOSPath() : file.getOSPath());
}

void QGLProgressDialogFrontend::SetProgressType(ProgressType type)
{
    m_progressType = type;
    // A type outside the table is still remembered, but the dialog keeps its present look. Type 1,
    // for example, gives no lines, no bars and an endless display at rate 6.
    if (type < 0 || type > kLastKnownProgressType)
        return;
    const DialogSetup& setup = kSetups[static_cast<std::size_t>(type)];
    SetupDialog(setup.lines, setup.bars);
    SetTitle(setup.title);
    if (setup.endless)
        SetEndLessMode(true, kEndlessRate);
}
