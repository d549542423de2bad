/*
 * Describes each dialog type in a table, runs the desktop's file panel for it and collects the
 * chosen paths. CustomFileDialog holds the settings and results, while its implementation object
 * fills a panel request from them and writes the answers back. Callers set the type, folder and
 * restrictions first, then call open, then read the paths, save mode and samples folder. The save
 * mode and path option start from BOptions in the constructor and return there in the destructor.
 */
#include "OS/CustomFileDialog.h"

#include "Core/BOptions.h"
#include "platform/FilePanel.h"

#include <set>

namespace {

using detail::DialogTypeInfo;
using detail::FileTypeInfo;

void add(std::map<CustomFileDialogType, DialogTypeInfo>& table, std::initializer_list<CustomFileDialogType> codes,
         DialogTypeInfo info)
{
    // Every code gets its own copy of the entry, and a code already present is overwritten. Codes
    // 2 and 10, for example, both become instrument save dialogs.
    for (CustomFileDialogType code : codes)
        table[code] = info;
}

void initializeSaveFileTypes(std::map<CustomFileDialogType, DialogTypeInfo>& t)
{
    // Code 8 has no entry in this group, so typeInfo gives an empty one for it. The three groups
    // use separate codes, so the order in which they are added does not matter.
    add(t, {2, 10}, {"oti", "Save Instrument", {{"Tessora Instruments (*.oti)", {"oti"}}}});
    add(t, {3}, {"otb", "Save Instrument Bank", {{"Tessora Instrument Banks (*.otb)", {"otb"}}}});
    add(t, {4, 11}, {"otm", "Save Multi-Instrument", {{"Tessora Multi-Instruments (*.otm)", {"otm"}}}});
    add(t, {5}, {"otp", "Save Preset", {{"Tessora Module Presets (*.otp)", {"otp"}}}});
    add(t, {6}, {"cfg", "Save Output Section Preset", {{"Tessora Output Section Presets (*.cfg)", {"cfg"}}}});
    add(t, {7}, {"otg", "Save Group", {{"Tessora Groups (*.otg)", {"otg"}}}});
    add(t, {9}, {"wav", "Save Sample (WAV)", {{"WAV Samples (*.wav)", {"wav"}}}});
    add(t, {12}, {"mid", "Save MIDI file", {{"MIDI files (*.mid)", {"mid"}}}});
    add(t, {13}, {"txt", "Save Text file", {{"Text files (*.txt)", {"txt"}}}});
    add(t, {14}, {"ota", "Save Script Array", {{"Tessora Script Array files (*.ota)", {"ota"}}}});
    add(t, {15}, {"tsd", "Save HALTRA sound", {{"HALTRA sound (*.tsd)", {"tsd"}}}});
    add(t, {16}, {"otr", "Create Resource Container", {{"Tessora Resource Container (*.otr)", {"otr"}}}});
}

void initializeLocateFileTypes(std::map<CustomFileDialogType, DialogTypeInfo>& t)
{
    // The first file type is the union of those after it plus oqs. Since allowedExtensions merges
    // all file types, the panel gets one combined list: aif, aiff, ocw, oqs, snd, wav.
    add(t, {27}, {"", "Locate Sample", {{"All Sample Types", {"wav", "aif", "aiff", "snd", "oqs", "ocw"}},
                                        {"WAV Samples (*.wav)", {"wav"}},
                                        {"AIFF Samples (*.aif / *.aiff)", {"aif", "aiff"}},
                                        {"MPC Samples (*.snd)", {"snd"}},
                                        {"Compressed Samples (*.ocw)", {"ocw"}}}});
    add(t, {28}, {"", "Locate Executable File", {{"executable files", {"app"}}}});
    add(t, {29}, {"", "Locate Picture File", {{"Picture files (*.tga / *.png)", {"tga", "png"}}}});
    add(t, {30}, {"", "Locate Resource File", {{"Resource files (*.otr)", {"otr"}}}});
    add(t, {31}, {"", "Locate Text File", {{"Text files (*.txt)", {"txt"}}}});
    add(t, {32}, {"", "Locate Container File",
                  {{"Container files (*.oqs / *.otx / *.oti / *.otm / *.otb / *.ocw / *.otr)",
                    {"oqs", "otx", "oti", "otm", "otb", "ocw", "otr"}}}});
    // No file types, so the extension list is empty; open asks for folders with this code.
    add(t, {33}, {"", "Locate Folder", {}});
}

void initializeLoadFileTypes(std::map<CustomFileDialogType, DialogTypeInfo>& t)
{
    add(t, {19}, {"", "Load Tessora Instrument", {{"Tessora Instruments (*.oti)", {"oti"}}}});
    add(t, {20}, {"", "Load Tessora Bank", {{"Tessora Instrument Banks (*.otb)", {"otb"}}}});
    add(t, {21}, {"", "Load Tessora Multi-Instrument", {{"Tessora Multi-Instruments (*.otm)", {"otm"}}}});
    add(t, {22}, {"", "Load Patch", {{"All Tessora Patch Types (*.oti / *.otb / *.otm)", {"oti", "otb", "otm"}},
                                     {"Tessora Instruments (*.oti)", {"oti"}},
                                     {"Tessora Banks (*.otb)", {"otb"}},
                                     {"Tessora Multis (*.otm)", {"otm"}}}});
    add(t, {23}, {"", "Load Group", {{"All Group Types (*.otg / *.cl3 / *.okcl)", {"otg", "cl3", "okcl"}},
                                     {"Tessora Groups (*.otg)", {"otg"}},
                                     {"Kettlor Cells (*.cl3 / *.okcl)", {"cl3", "okcl"}}}});
    add(t, {24}, {"", "Load Kit", {{"Kettlor Kits (*.kit / *.kt2 / *.kt3 / *.okkt)", {"kit", "kt2", "kt3", "okkt"}},
                                   {"Kettlor 1 Kits (*.kit)", {"kit"}},
                                   {"Kettlor 2 Kits (*.kt2)", {"kt2"}},
                                   {"Kettlor 3 Kits (*.kt3)", {"kt3"}},
                                   {"Kettlor 4 Kits (*.okkt)", {"okkt"}}}});
    add(t, {25}, {"", "Load Cell",
                  {{"Kettlor Cell Files (*.cel / *.cl3 / *.okcl / *.wav / *.aif / *.aiff)",
                    {"cel", "cl3", "okcl", "wav", "aif", "aiff"}},
                   {"Kettlor 2 Cells (*.cel)", {"cel"}},
                   {"Kettlor 3 Cells (*.cl3)", {"cl3"}},
                   {"Kettlor 4 Cells (*.okcl)", {"okcl"}},
                   {"WAV Samples (*.wav)", {"wav"}},
                   {"AIFF Samples (*.aif / *.aiff)", {"aif", "aiff"}}}});
    add(t, {26}, {"", "Load Tessora Script Array", {{"Tessora Script Array files (*.ota)", {"ota"}}}});
}

// The desktop's file panels.
class CustomFileDialogImplGtk final : public CustomFileDialogImpl {
public:
    using CustomFileDialogImpl::CustomFileDialogImpl;

    void setParent(void* parent) override { m_parent = parent; }

    bool open(const BFileName& given) override
    {
        // A copy, because the escaping changes the name and the caller's is const.
        BFileName initial(given);
        initial.EscapeForbiddenFilenameChars(false);
        platform::gui::FilePanelRequest request;
        request.save = getDialogMode() == 1;
        const CustomFileDialogType type = getDialogType();
        // Code 33 is the folder dialog, and only code 25, the cell dialog, lets the user choose
        // several files.
        request.folders = type == 33;
        request.multiple = type == 25;
        // A name is proposed only for saving, and without its folder; the folder comes from the
        // start folder below, not from the given file.
        if (request.save && !initial.IsEmpty() && initial.IsFile())
            request.name = initial.GetFileNameWithoutPath().getOSPath();
        // Emptied before the panel runs, so that a cancelled dialog leaves no paths from an
        // earlier open.
        clearSelectedObjects();
        request.title = typeInfo().title;
        request.extensions = allowedExtensions();
        if (!getStartFolder().IsEmpty())
            request.folder = getStartFolder().getOSPath();
        // Decides whether the panel shows the sample controls, and further down whether its
        // answers for them are taken over. Otherwise the dialog keeps its own settings.
        request.options = request.save && hasToBeCustomized();
        request.saveMode = getSaveMode();
        request.forbidWithSamples = getForbidSaveWithSamples();
        request.forbidWithoutSamples = getForbidSaveWithoutSamples();
        request.forbidMonolith = getForbidSaveMonolith();
        request.absolutePaths = getAbsolutePaths();
        request.compressSamples = getCompressSamples();

        const platform::gui::FilePanelResult result = platform::gui::runFilePanel(request);
        if (request.options) {
            // Changed in the panel, kept even when it was cancelled.
            setSaveMode(result.saveMode);
            setAbsolutePaths(result.absolutePaths);
            setCompressSamples(result.compressSamples);
            if (result.confirmed) {
                // An empty samples folder stands for the standard one, which is what
                // useStandardSamplesSubdir tests. The panel's default text is therefore stored as
                // empty too, not as a real path.
                if (result.subFolderText.empty() || result.subFolderText == platform::gui::kDefaultSubFolder) {
                    setSampleSubDir(BFileName());
                } else {
                    // The typed text is escaped by itself, before it is joined to the panel's
                    // folder, so the existing path is not altered. With the current folder /music
                    // and the text Drums, the result is the folder /music/Drums/.
                    BFileName relative;
                    relative.FromOSPathUnicode(result.subFolderText.c_str(), BFileName::kStylePosix);
                    relative.ConvertToFolder();
                    relative.EscapeForbiddenFilenameChars(true);
                    BFileName folder;
                    // The added slash makes the path read as a folder, which the subfolder can
                    // then be appended to.
                    folder.FromOSPathUnicode((result.currentFolder + "/").c_str(), BFileName::kStylePosix);
                    folder.ConvertToFolder();
                    folder.Concat(relative);
                    setSampleSubDir(folder);
                }
            }
        }
        // Comes after the options were taken over, as those are kept on cancel; the samples folder
        // and the paths need a confirmed panel.
        if (!result.confirmed)
            return false;
        for (const std::string& path : result.paths) {
            BFileName name;
            name.FromOSPathUnicode(path.c_str(), BFileName::kStylePosix);
            // A chosen folder is marked as such, so that callers can append file names to it.
            if (type == 33)
                name.ConvertToFolder();
            addToSelectedObjects(name);
        }
        return true;
    }

private:
    void* m_parent = nullptr;
};

} // namespace

// --- the implementation base ---

CustomFileDialogImpl::CustomFileDialogImpl(CustomFileDialog& dialog) : m_dialog(dialog)
{
    // Each dialog builds its own table, which typeInfo may extend without affecting other dialogs.
    initializeSaveFileTypes(m_table);
    initializeLocateFileTypes(m_table);
    initializeLoadFileTypes(m_table);
}

std::unique_ptr<CustomFileDialogImpl> CustomFileDialogImpl::create(CustomFileDialog& dialog)
{
    return std::make_unique<CustomFileDialogImplGtk>(dialog);
}

int CustomFileDialogImpl::getDialogMode() const
{
    // Codes 19 and 33 still open; 18 and 34 already count as save panels, even though the table
    // has no entry for them.
    return m_dialog.m_type >= 19 && m_dialog.m_type <= 33 ? 0 : 1;
}

CustomFileDialogType CustomFileDialogImpl::getDialogType() const
{
    return m_dialog.m_type;
}

bool CustomFileDialogImpl::hasToBeCustomized() const
{
    // Codes 2 to 7 only: 10 and 11 share the table entries of 2 and 4 but get no sample controls.
    return !m_dialog.m_hideSampleControls && m_dialog.m_type >= 2 && m_dialog.m_type <= 7;
}

const BFileName& CustomFileDialogImpl::getStartFolder() const
{
    return m_dialog.m_initialDir;
}

void CustomFileDialogImpl::clearSelectedObjects()
{
    m_dialog.m_paths.clear();
}

void CustomFileDialogImpl::addToSelectedObjects(const BFileName& name)
{
    m_dialog.m_paths.push_back(name);
}

// These accessors work directly on the dialog's private members, which are open to this class as a
// friend. Friendship is not inherited, so derived panels must go through them. No second copy is
// kept: what a panel sets here is what the dialog's getters return and its destructor may store in
// the options.
bool CustomFileDialogImpl::getForbidSaveWithSamples() const { return m_dialog.m_forbidWithSamples; }
bool CustomFileDialogImpl::getForbidSaveWithoutSamples() const { return m_dialog.m_forbidWithoutSamples; }
bool CustomFileDialogImpl::getForbidSaveMonolith() const { return m_dialog.m_forbidMonolith; }
bool CustomFileDialogImpl::getAbsolutePaths() const { return m_dialog.m_absolutePaths; }
void CustomFileDialogImpl::setAbsolutePaths(bool absolute) { m_dialog.m_absolutePaths = absolute; }
bool CustomFileDialogImpl::getCompressSamples() const { return m_dialog.m_compressed; }
void CustomFileDialogImpl::setCompressSamples(bool compress) { m_dialog.m_compressed = compress; }
CustomFileDialogSaveMode CustomFileDialogImpl::getSaveMode() const { return m_dialog.m_saveMode; }
void CustomFileDialogImpl::setSaveMode(CustomFileDialogSaveMode mode) { m_dialog.m_saveMode = mode; }
void CustomFileDialogImpl::setSampleSubDir(const BFileName& folder) { m_dialog.m_samplesSubdir = folder; }

const detail::DialogTypeInfo& CustomFileDialogImpl::typeInfo()
{
    // The map's operator[] adds an empty entry for an unknown code, so the method cannot be const,
    // and the panel then gets an empty title and no extensions. The reference stays valid when
    // further entries are added, since std::map does not move its elements.
    return m_table[m_dialog.m_type];
}

std::vector<std::string> CustomFileDialogImpl::allowedExtensions()
{
    // The set sorts and removes duplicates. For code 22 the combined type and the three single
    // ones name each extension twice, and the result is otb, oti, otm.
    std::set<std::string> sorted;
    for (const FileTypeInfo& type : typeInfo().fileTypes)
        sorted.insert(type.extensions.begin(), type.extensions.end());
    return {sorted.begin(), sorted.end()};
}

// --- the front end ---

CustomFileDialog::CustomFileDialog(void* parent)
    : m_saveMode(BOptions::saveDlgMode), m_absolutePaths(BOptions::saveDlgAbsolutePaths),
      m_impl(CustomFileDialogImpl::create(*this))
{
    // The implementation received a reference to this object while it was still being constructed.
    // That works because its constructor only stores the reference and fills its table; it must
    // not read dialog members there.
    m_impl->setParent(parent);
}

CustomFileDialog::~CustomFileDialog()
{
    // A restricted dialog may have had its save mode forced by the caller, and that must not
    // become the user's stored preference. Without restrictions the values are stored even if the
    // panel was cancelled or never opened.
    if (!m_restricted) {
        BOptions::saveDlgMode = m_saveMode;
        BOptions::saveDlgAbsolutePaths = m_absolutePaths;
    }
}

void CustomFileDialog::forbidSaveWithSamples(bool forbid)
{
    // Marks the dialog as restricted, so the destructor leaves the options alone. Like the two
    // methods below, it must be called before open, which copies the flags and the save mode into
    // the request.
    m_restricted = true;
    m_forbidWithSamples = forbid;
    m_saveMode = 0;
}

void CustomFileDialog::forbidSaveMonolith(bool forbid)
{
    m_restricted = true;
    m_forbidMonolith = forbid;
    // A preselected monolith falls back to the patch with samples; modes 0 and 1 stay as they are.
    if (m_saveMode == 2)
        m_saveMode = 1;
}

void CustomFileDialog::forbidSaveWithoutSamples(bool forbid)
{
    m_restricted = true;
    m_forbidWithoutSamples = forbid;
    // A patch without samples is raised to one with samples, while modes 1 and 2 stay.
    if (m_saveMode == 0)
        m_saveMode = 1;
}

bool CustomFileDialog::open(const BFileName& initialFile)
{
    // True only when the user confirmed; the paths can then be read with getNumPaths and
    // getFullPath.
    return m_impl->open(initialFile);
}

BFileName CustomFileDialog::getFullPath(int index) const
{
    // The sign is tested first, because a negative index would turn into a huge number in the
    // cast. With two paths, indices 0 and 1 give a path, while -1 and 2 give an empty name.
    if (index < 0 || std::size_t(index) >= m_paths.size())
        return {};
    return m_paths[std::size_t(index)];
}
