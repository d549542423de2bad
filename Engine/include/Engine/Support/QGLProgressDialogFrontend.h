#pragma once
// QGLProgressDialogFrontend: the engine's bridge to a modal progress dialog. The base shows
// nothing and is never cancelled, so a job runs the same with or without a user interface; a
// dialog implementation overrides the display operations. Owned by whoever runs the dialog;
// called only from the thread that runs the job under the dialog.

#include <cstdint>
#include <string>
#include <vector>

class BFileName;

class QGLProgressDialogFrontend {
public:
    // 0..22 set up the dialog's lines and title (SetProgressType); larger values are only kept.
    using ProgressType = std::int32_t;
    static constexpr ProgressType kLastKnownProgressType = 22;

    virtual ~QGLProgressDialogFrontend() = default;

    // Shows `lines` text lines, the first min(lines, bars) of them with a progress bar.
    virtual void SetupDialog(int /*lines*/, int /*bars*/) {}
    // The items still to do.
    virtual void SetToDo(const std::vector<std::string>& /*items*/) {}
    virtual void AddToDo(const std::string& /*item*/) {}
    // A file by its name without the folder, anything else by its whole path, as operating-system
    // path text, through AddToDo(std::string).
    virtual void AddToDo(const BFileName& file);
    // Progress values (fractions 0..1) and texts of the lines; count is the number of lines given,
    // or -1 to let the dialog take as many as its progress type shows.
    virtual void SetState(const float* /*values*/, const char* const* /*texts*/, int /*count*/) {}
    // The same with plain ASCII texts.
    virtual void SetStateAscii(const float* /*values*/, const char* const* /*texts*/, int /*count*/) {}
    // Whether the user pressed Cancel.
    virtual bool WasCancelled(int /*which*/) { return false; }
    virtual void SetTitle(const std::string& /*title*/) {}
    // An indeterminate display moving at `rate`.
    virtual void SetEndLessMode(bool /*endless*/, int /*rate*/) {}

    // Stores the type and, for a known one, sets up the lines and the title (types 1, 21 and 22
    // show an endless display). The dialog reads the type back (the patch-loading types 8 and 9
    // get special handling there).
    void SetProgressType(ProgressType type);
    ProgressType GetProgressType() const noexcept { return m_progressType; }

private:
    ProgressType m_progressType = 0;
};
