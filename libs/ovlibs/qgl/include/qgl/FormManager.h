#pragma once
// OV::QGL::FormManager: the form container at the top of one window. It stacks its forms
// vertically, shows one overlay control above everything in its own overlay form, keeps the
// window's key focus element and selected control, runs the hints, drives the forms' timers on
// each frame tick and computes and draws the region of the window that must be redrawn. It talks
// to its window through the Frame interface. It does not own its forms; it owns the overlay
// form. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "qgl/Form.h"
#include "qgl/FormContainer.h"

namespace OV::UIA {
class Picture;
}

namespace OV::QGL {

class Frame;

class FormManager : public FormContainer {
public:
    enum eDrawMode : std::uint32_t { eDrawForms = 0x1, eDrawOverlay = 0x2, eDrawAll = 0x3 };

    static OV::GP::Point s_ptHintCtrlOfs;
    static std::int32_t s_iHintShowTimeoutReset;
    static std::int32_t s_iHintUpdateTimeoutReset;
    static bool s_bHintHideOnMouseButton;

    FormManager();
    ~FormManager() override;

    // FormContainer.
    bool sendEvent(std::uint32_t eventId, void* eventData) override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void resetForms() override;
    void doLayout(const Form* form) override;
    void onLayout(const Form* form) override;
    void onControlEnableChanged(const Control& control) override;
    void onControlVisibleChanged(const Control& control) override;
    void onControlSelected(const Control& control, const Form& form, bool selected) override;
    void onControlKeyFocusChanged(const Control& control, bool focus) override;
    void onFormKeyFocusChanged(const Form& form, bool focus) override;
    void setCursor(Form& form, void* cursor) override;
    void resetCursor() override;
    void resetKeyFocusElement() override;
    OV::UIA::EventTarget* getKeyFocusElement() const override;
    ManagerContainer* getManagerContainer() const override;
    void onFrameTimer(void* eventData) override;
    void translateRectFormToContainer(const Form& form, OV::GP::Rect& rect) const override;
    void translatePointFormToContainer(const Form& form, OV::GP::Point& point) const override;
    void translatePointContainerToForm(const Form& form, OV::GP::Point& point) const override;
    void translateRectFormToScreen(const Form& form, OV::GP::Rect& rect) const override;
    void translateRectFormToWindow(const Form& form, OV::GP::Rect& rect) const override;
    void translatePointFormToScreen(const Form& form, OV::GP::Point& point) const override;
    void translatePointFormToWindow(const Form& form, OV::GP::Point& point) const override;
    void translatePointFormToOverlay(const Form& form, OV::GP::Point& point) const override;
    void translateRectFormToOverlay(const Form& form, OV::GP::Rect& rect) const override;

    // The caller keeps owning the control; hiding detaches it again.
    virtual bool showOverlayControl(Control& control);
    virtual bool hideOverlayControl();
    virtual void calcPopupSpace(OV::GP::Point& position, const OV::GP::Point& size, const OV::GP::Point& anchor);
    virtual void setHintsEnabled(bool enabled);
    virtual std::string getHintText(const std::string& text);
    virtual void onWindowSizeChanged(OV::GP::Point size, bool unused);
    // The hint window belongs to the application's subclass; nothing here.
    virtual void showHint(OV::GP::Point position, const std::string& text, bool first);
    virtual void hideHint();
    virtual bool isHintVisible() const;

    // Window coordinates; untouched while the layout lock is held.
    void getUpdateRegion(OV::GP::Region& region);
    void onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region, eDrawMode mode);
    void onFrameSizeChanged();
    std::optional<OV::GP::Point> getMinSize() const;
    std::optional<OV::GP::Point> getOptimalSize() const;

    void setSelectedControl(const Control& control, const Form& form);
    void clearSelection();
    void translateMouseMoveToHint(const OV::UIA::MouseEventData* data);

    Frame* getFrame() const noexcept { return m_frame; }
    void setManagerContainer(Frame* frame) noexcept { m_frame = frame; }
    Control* getSelectedControl() const noexcept { return m_selectedControl; }
    Form* getSelectedForm() const noexcept { return m_selectedForm; }
    Form& getOverlayForm() noexcept { return m_overlayForm; }
    OV::GP::Point getOverlayOffset() const noexcept { return m_overlayOffset; }
    std::uint32_t getOverlayControlID() const noexcept { return m_overlayControlId; }
    bool getHintsEnabled() const noexcept { return m_hintsEnabled; }
    OV::GP::Point getHintPosition() const noexcept { return m_hintPosition; }
    bool isFrameSizeSync() const noexcept { return m_frameSizeSync; }
    void setFrameSizeSync(bool sync) noexcept { m_frameSizeSync = sync; }

protected:
    // The forms and, when visible, the overlay form get the cancel event.
    void cancelAll();
    bool queryHint(HintQueryEventData& query);

    bool m_frameSizeSync = true;
    Frame* m_frame = nullptr;
    bool m_layoutRunning = false;
    bool m_fullRepaintPending = true;
    Form* m_selectedForm = nullptr;
    Control* m_selectedControl = nullptr;
    OV::UIA::EventTarget* m_keyFocusElement = nullptr;
    Form m_overlayForm;
    std::uint32_t m_overlayControlId = 0;
    OV::GP::Point m_overlayOffset;
    bool m_hintsEnabled = false;
    OV::GP::Point m_lastMousePosition;
    OV::GP::Point m_hintPosition;
    std::int32_t m_hintShowCountdown = -1;
    std::int32_t m_hintUpdateCountdown = -1;
};

} // namespace OV::QGL
