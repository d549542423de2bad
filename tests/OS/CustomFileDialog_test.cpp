// The file dialog front end: dialog kinds, file-type tables and the save options' rules and
// their way back into the options. Without a display no panel opens.

#include "OS/CustomFileDialog.h"

#include "Core/BOptions.h"

#include <gtest/gtest.h>

namespace {

// Copies both save options when built and writes them back when destroyed. The options are static,
// so a value left behind would reach later tests. Declare it ahead of the dialogs: locals are
// destroyed in reverse order, so it restores after the last dialog has stored its mode.
struct OptionsGuard {
    OptionsGuard() : mode(BOptions::saveDlgMode), absolute(BOptions::saveDlgAbsolutePaths) {}
    ~OptionsGuard()
    {
        BOptions::saveDlgMode = mode;
        BOptions::saveDlgAbsolutePaths = absolute;
    }
    int mode;
    bool absolute;
};

TEST(CustomFileDialog, KindsTitlesAndFileTypes)
{
    struct Row {
        CustomFileDialogType type;
        int mode;
        const char* title;
        std::vector<std::string> extensions;
        bool customized;
    };
    // Types 2 and 10 share mode, title and extension and differ only in whether the dialog is
    // customized. The extension lists are compared as vectors, so their order counts as well as
    // their content.
    const Row rows[] = {
        {2, 1, "Save Instrument", {"oti"}, true},
        {10, 1, "Save Instrument", {"oti"}, false},
        {7, 1, "Save Group", {"otg"}, true},
        {8, 1, "", {}, false},
        {18, 1, "", {}, false},
        {22, 0, "Load Patch", {"otb", "oti", "otm"}, false},
        {25, 0, "Load Cell", {"aif", "aiff", "cel", "cl3", "okcl", "wav"}, false},
        {27, 0, "Locate Sample", {"aif", "aiff", "ocw", "oqs", "snd", "wav"}, false},
        {33, 0, "Locate Folder", {}, false},
        {40, 1, "", {}, false},
    };
    OptionsGuard guard;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        CustomFileDialog dialog(nullptr);
        dialog.setDialogType(row.type);
        EXPECT_EQ(dialog.getImpl().getDialogMode(), row.mode);
        EXPECT_EQ(dialog.getImpl().typeInfo().title, row.title);
        EXPECT_EQ(dialog.getImpl().allowedExtensions(), row.extensions);
        EXPECT_EQ(dialog.getImpl().hasToBeCustomized(), row.customized);
    }
    CustomFileDialog fresh(nullptr);
    EXPECT_EQ(fresh.getDialogType(), 2) << "a new dialog saves an instrument";
    EXPECT_EQ(fresh.getImpl().typeInfo().defaultExtension, "oti");
    // A new dialog has type 2, which the first row expects to be customized; hiding the sample
    // controls is enough to turn that off.
    fresh.hideSampleControls(true);
    EXPECT_FALSE(fresh.getImpl().hasToBeCustomized());
    EXPECT_TRUE(fresh.useStandardSamplesSubdir());
    EXPECT_TRUE(fresh.getFullPath(0).IsEmpty());
}

TEST(CustomFileDialog, SaveModeRulesAndTheOptions)
{
    OptionsGuard guard;
    BOptions::saveDlgMode = 2;
    BOptions::saveDlgAbsolutePaths = true;
    {
        CustomFileDialog dialog(nullptr);
        EXPECT_EQ(dialog.getSaveMode(), 2);
        EXPECT_TRUE(dialog.absolutePaths());
        // The options gave mode 2; this ban moves it to 0. The second ban finds 0 and leaves it
        // there.
        dialog.forbidSaveWithSamples(true);
        EXPECT_EQ(dialog.getSaveMode(), 0);
        dialog.forbidSaveMonolith(true);
        EXPECT_EQ(dialog.getSaveMode(), 0);
        // Mode 1 differs from the stored 2, so a write-back by this restricted dialog would show
        // in the check after the block.
        dialog.setSaveMode(1);
    }
    EXPECT_EQ(BOptions::saveDlgMode, 2) << "a restricted dialog leaves the options alone";
    {
        CustomFileDialog dialog(nullptr);
        dialog.setSaveMode(0);
        dialog.forbidSaveWithoutSamples(false);
        EXPECT_EQ(dialog.getSaveMode(), 1) << "the fallback applies also with false";
    }
    // Neither the 0 set above nor the fallback 1 has reached the options.
    EXPECT_EQ(BOptions::saveDlgMode, 2);
    {
        CustomFileDialog dialog(nullptr);
        // No restriction is set on this dialog, so its mode does go back: the option turns from 2
        // to 1 although open returns false. The check follows the block because the dialog must be
        // gone by then.
        dialog.setSaveMode(1);
        dialog.setDialogType(19);
        EXPECT_FALSE(dialog.open(BFileName())) << "no panel without a display";
    }
    EXPECT_EQ(BOptions::saveDlgMode, 1) << "stored at the end, also after a cancel";
    EXPECT_TRUE(BOptions::saveDlgAbsolutePaths);
}

} // namespace
