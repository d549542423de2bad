#pragma once
// QGLProgressDialogFrontend: the engine's bridge to a modal progress dialog. The base shows
// nothing and is never cancelled; a dialog implementation overrides it. Owned by whoever runs
// the dialog; called only from the thread that runs the job under the dialog.

class QGLProgressDialogFrontend {
public:
    virtual ~QGLProgressDialogFrontend() = default;

    // Chooses the dialog's display (2: one bar; 4 and 6: two bars).
    virtual void SetProgressType(int /*type*/) {}
    // Shows up to two progress levels (fractions 0..1) with their texts; count is the number of
    // levels given, or -1 to let the dialog take as many as its progress type shows.
    virtual void SetState(const float* /*values*/, const char* const* /*texts*/, int /*count*/) {}
    // Whether the user pressed Cancel.
    virtual bool WasCancelled(int /*which*/) { return false; }
};
