#pragma once
// CustomFileDialog: the one way the editor asks for files and folders to load, save or locate.
// A dialog type (codes 2 to 16 save, 19 to 26 load, 27 to 33 locate; any code outside 19 to 33
// is a save panel) picks the title and file types of a built-in table; the save options (save
// mode, absolute sample paths) come from the options and go back there when the dialog ends,
// unless the caller restricted them. With a display the panels are the desktop's; without one
// open answers false. Main thread.

#include "Core/BFileName.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

using CustomFileDialogType = std::int32_t;
// 0 patch only, 1 patch with samples, 2 monolith.
using CustomFileDialogSaveMode = std::int32_t;

namespace detail {

struct FileTypeInfo {
    std::string description;
    std::vector<std::string> extensions;
};

struct DialogTypeInfo {
    std::string defaultExtension;
    std::string title;
    std::vector<FileTypeInfo> fileTypes;
};

} // namespace detail

class CustomFileDialog;

class CustomFileDialogImpl {
public:
    explicit CustomFileDialogImpl(CustomFileDialog& dialog);
    virtual ~CustomFileDialogImpl() = default;

    static std::unique_ptr<CustomFileDialogImpl> create(CustomFileDialog& dialog);

    virtual void setParent(void* parent) = 0;
    virtual bool open(const BFileName& initialFile) = 0;

    // 0 open panel (codes 19 to 33), 1 save panel.
    int getDialogMode() const;
    CustomFileDialogType getDialogType() const;
    // The save panel of a patch (codes 2 to 7) with its sample controls.
    bool hasToBeCustomized() const;
    const BFileName& getStartFolder() const;
    void clearSelectedObjects();
    void addToSelectedObjects(const BFileName& name);
    bool getForbidSaveWithSamples() const;
    bool getForbidSaveWithoutSamples() const;
    bool getForbidSaveMonolith() const;
    bool getAbsolutePaths() const;
    void setAbsolutePaths(bool absolute);
    bool getCompressSamples() const;
    void setCompressSamples(bool compress);
    CustomFileDialogSaveMode getSaveMode() const;
    void setSaveMode(CustomFileDialogSaveMode mode);
    void setSampleSubDir(const BFileName& folder);

    // The entry of the dialog's type; a code without one gets an empty entry (added).
    const detail::DialogTypeInfo& typeInfo();
    // The extensions of all the entry's file types, sorted byte-wise without duplicates.
    std::vector<std::string> allowedExtensions();

protected:
    std::map<CustomFileDialogType, detail::DialogTypeInfo> m_table;
    CustomFileDialog& m_dialog;
};

class CustomFileDialog {
public:
    explicit CustomFileDialog(void* parent);
    ~CustomFileDialog();
    CustomFileDialog(const CustomFileDialog&) = delete;
    CustomFileDialog& operator=(const CustomFileDialog&) = delete;

    void setDialogType(CustomFileDialogType type) noexcept { m_type = type; }
    CustomFileDialogType getDialogType() const noexcept { return m_type; }
    void setInitialDir(const BFileName& folder) { m_initialDir = folder; }
    void setSaveMode(CustomFileDialogSaveMode mode) noexcept { m_saveMode = mode; }
    CustomFileDialogSaveMode getSaveMode() const noexcept { return m_saveMode; }
    void forbidSaveWithSamples(bool forbid);
    void forbidSaveMonolith(bool forbid);
    void forbidSaveWithoutSamples(bool forbid);
    void hideSampleControls(bool hide) noexcept { m_hideSampleControls = hide; }
    void setCompressedSamples(bool compressed) noexcept { m_compressed = compressed; }
    bool getCompressedSamples() const noexcept { return m_compressed; }
    bool absolutePaths() const noexcept { return m_absolutePaths; }

    bool open(const BFileName& initialFile);
    // A copy of the index-th chosen path; empty past the end.
    BFileName getFullPath(int index) const;
    std::size_t getNumPaths() const noexcept { return m_paths.size(); }
    BFileName getSamplesSubdir() const { return m_samplesSubdir; }
    bool useStandardSamplesSubdir() const { return m_samplesSubdir.IsEmpty(); }

    CustomFileDialogImpl& getImpl() noexcept { return *m_impl; }

private:
    friend class CustomFileDialogImpl;

    CustomFileDialogType m_type = 2;
    CustomFileDialogSaveMode m_saveMode = 0;
    bool m_compressed = false;
    bool m_absolutePaths = false;
    bool m_forbidWithSamples = false;
    bool m_forbidMonolith = false;
    bool m_forbidWithoutSamples = false;
    bool m_restricted = false;
    bool m_hideSampleControls = false;
    std::vector<BFileName> m_paths;
    BFileName m_samplesSubdir;
    BFileName m_initialDir;
    std::unique_ptr<CustomFileDialogImpl> m_impl;
};
