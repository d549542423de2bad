#pragma once
// OV::QGL::Form: a rectangle of controls on a background, read from a "FRM " resource or built in
// code. The form owns its controls and keeps them in drawing order by layer (within a layer the
// later added is in front), lays them out on resize, tracks capture, cursor and mouse-over
// controls, runs control timers, routes the events its container hands it, collects what must be
// redrawn and draws itself with its controls. It owns neither its resource manager nor its
// container. Main thread only.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gp/Point.h"
#include "gp/Region.h"
#include "qgl/Control.h"
#include "qgl/PanelItem.h"
#include "uia/EventTarget.h"

namespace OV::GP {
class Stream;
}
namespace OV::UIA {
class Picture;
struct MouseEventData;
} // namespace OV::UIA

namespace OV::QGL {

class FormContainer;
class FontManager;
class ManagerContainer;
class PictureManager;
class ResourceManager;

// Opaque-region modes: 0 none, 1 computed at every background drawing, 2 cached per layer.
enum eORBMode : std::uint32_t { eORBNone = 0, eORBAlways = 1, eORBCached = 2 };

class Form : public OV::UIA::EventTarget {
public:
    using Factory = Form* (*)();

    struct FormClassEntry {
        std::string name;
        Factory factory = nullptr;
    };

    struct TimerListener {
        OV::UIA::EventTarget* target = nullptr;
        std::uint32_t id = 0;
        std::uint32_t period = 0;
        std::uint32_t countdown = 0;
    };

    // One per running walk over the controls; changes to the list mark the innermost one.
    struct ReverseIteratorCheck {
        bool modified = false;
        Control* current = nullptr;
    };

    static constexpr std::uint32_t kResourceVersion = 6;
    static constexpr std::uint32_t kNoResource = 0xFFFFFFFF;

    static void addFormClass(const char* name, Factory factory);
    // The factory of the first entry of that name; null when none.
    static Factory findFormClass(const char* name);
    static std::vector<FormClassEntry> m_collFormClasses;
    static eORBMode s_eDefaultORBMode;

    Form();
    ~Form() override;

    // EventTarget.
    bool onEvent(std::uint32_t eventId, void* eventData) override;

    virtual bool create(std::uint32_t resourceId);
    virtual void resize(OV::GP::Point size);
    virtual void setVisible(bool visible);
    virtual OV::GP::Point getVisibleSize() const;
    virtual void setVisibleSize(OV::GP::Point size);
    virtual OV::GP::Point getOptimalSize() const;
    virtual void setOptimalSize(OV::GP::Point size);
    virtual bool isTransparent() const;
    virtual bool getOpaqueRegion(OV::GP::Region& region);
    virtual void setResourceManager(ResourceManager* manager);
    virtual void setFormContainer(FormContainer* container);
    virtual void init();
    virtual void deInit();
    virtual void invalidate(std::uint32_t aspects);
    virtual void invalidateRegion(const OV::GP::Region& region);
    virtual bool invalidateRect(const OV::GP::Rect& rect);
    virtual bool getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects);
    virtual void resetInvalidRegion();
    virtual void addControl(Control* control);
    virtual void frontControl(Control* control);
    // The caller owns the control again.
    virtual Control* detachControl(std::uint32_t id);
    virtual void removeControl(std::uint32_t id);
    virtual void removeAllControls();
    virtual void onControlLayerChanged(const Control& control);
    virtual void onControlEnableChanged(const Control& control);
    virtual void onControlVisibleChanged(const Control& control);
    virtual void onControlSelected(const Control& control, bool selected);
    virtual void onControlKeyFocusChanged(const Control& control, bool focus);
    virtual void onFormKeyFocusChanged(const Form& form, bool focus);
    virtual void setCursor(Control& control, void* cursor);
    virtual void resetCursor();
    virtual void onFormChanged();
    // Form coordinates; the caller has set origin and clip.
    virtual bool onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region);
    // False for a record the form cannot read (also one of a newer version, reported once).
    virtual bool read(OV::GP::Stream& stream);
    virtual bool write(OV::GP::Stream& stream);
    virtual void translatePointToScreen(OV::GP::Point& point) const;
    virtual void translatePointToWindow(OV::GP::Point& point) const;
    virtual void translateRectToScreen(OV::GP::Rect& rect) const;
    virtual void translateRectToWindow(OV::GP::Rect& rect) const;
    virtual void translatePointToOverlay(OV::GP::Point& point) const;
    virtual void translateRectToOverlay(OV::GP::Rect& rect) const;
    virtual void translateRectFormToContainer(OV::GP::Rect& rect) const;
    virtual void translatePointFormToContainer(OV::GP::Point& point) const;
    virtual Control* getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const;
    virtual Control* getControlWithAutomationID(std::int32_t automationId) const;
    virtual void setClientData(void* data);
    virtual bool onMouseEvent(std::uint32_t eventId, OV::UIA::MouseEventData* data);
    virtual void onLayoutControls(OV::GP::Point oldSize);
    virtual void onDrawBackground(OV::UIA::Picture& picture, const OV::GP::Region& region);
    virtual void onDrawBackground(OV::UIA::Picture& picture, const OV::GP::Rect& itemRect,
                                  const OV::GP::Rect& clipRect);

    bool readControl(OV::GP::Stream& stream, bool oldFormVersion);

    // Background.
    void setBackgroundPictureID(std::uint32_t id);
    std::uint32_t getBackgroundPictureID() const;
    void setBackgroundDrawMode(eDrawMode mode);
    eDrawMode getBackgroundDrawMode() const;
    void setBackgroundColor(std::uint32_t colour);
    std::uint32_t getBackgroundColor() const;
    // The loaded background picture, or null.
    OV::UIA::Picture* getBackgroundPicture() const noexcept { return m_background.getPicture(); }
    const DETAIL::PanelItem& getBackground() const noexcept { return m_background; }
    bool isBackgroundTransparent() const noexcept { return m_backgroundTransparent; }

    // Pictures through the resource manager's picture manager; null without one.
    OV::UIA::Picture* allocPicture(std::uint32_t pictureId);
    void releasePicture(std::uint32_t pictureId);

    // The opaque layer data must be recomputed; a transparent form tells its container.
    void markOpaqueDataStale();

    void setResizable(bool resizable, OV::GP::Point minimumSize);
    bool isResizable() const noexcept { return m_resizable; }
    OV::GP::Point getMinimumSize() const noexcept { return m_minimumSize; }
    OV::GP::Rect getControlArea() const;
    void moveAllControlsBy(OV::GP::Point offset, bool unused);

    Control* getControl(std::uint32_t id) const;
    bool getControlPosition(std::uint32_t id, OV::GP::Rect& rect) const;
    void setAllControlsEnable(bool enable);
    const std::vector<Control*>& getControls() const noexcept { return m_controls; }
    Control* pointOverControl(OV::GP::Point point, bool enabledOnly) const;

    void setMouseCapture(Control& control);
    void releaseMouseCapture();
    Control* getCaptureControl() const noexcept { return m_captureControl; }
    Control* getMouseOverControl() const noexcept { return m_mouseOverControl; }
    Control* getCursorControl() const noexcept { return m_cursorControl; }
    const std::set<Control*>& getMouseOverControls() const noexcept { return m_mouseOverControls; }
    bool isMouseInside() const noexcept { return m_mouseInside; }

    void addTimerListener(OV::UIA::EventTarget* target, std::uint32_t id, std::uint32_t period);
    void removeTimerListener(OV::UIA::EventTarget* target, std::uint32_t id);

    void enableMultiControlMouseOverMode(bool enable);
    void setORBMode(eORBMode mode);
    eORBMode getORBMode() const noexcept { return m_orbMode; }
    bool calcOpaqueControlRegion(OV::GP::Region& region) const;
    void recalcOptData();
    const OV::GP::Region& getOpaqueLayerRegion(int layer) const { return m_opaqueLayers[layer]; }

    ResourceManager* getResourceManager() const noexcept { return m_resourceManager; }
    FormContainer* getFormContainer() const noexcept { return m_container; }
    PictureManager* getPictureManager() const;
    FontManager* getFontManager() const;
    ManagerContainer* getFrame() const;

    bool isInitialized() const noexcept { return m_initialized; }
    bool isVisible() const noexcept { return m_visible; }
    bool isFullyInvalid() const noexcept { return m_fullyInvalid; }
    bool isOpaqueDataStale() const noexcept { return m_opaqueDataStale; }
    std::uint32_t getResourceID() const noexcept { return m_resourceId; }
    const std::string& getHintText() const noexcept { return m_hintText; }
    void setHintText(const std::string& text) { m_hintText = text; }

protected:
    // Drops the capture, mouse-over and cursor state of a control that is no longer both visible
    // and enabled.
    void updateControlVars(const Control& control);
    void releaseBackgroundPicture();
    // Inserts behind every control of a layer not above its own.
    void insertByLayer(Control* control);
    void markIterationModified();
    void pushCheck(Control* current);
    bool popCheck();
    // Sends the event to the controls front to back; keeps walking past a removed neighbour only
    // when it is still listed.
    bool walkControls(std::uint32_t eventId, void* data, bool visibleEnabledOnly, bool stopAtHandled);
    bool hitTestWalk(std::uint32_t eventId, void* data, OV::GP::Point point, bool needEnabled);
    void unlinkControl(Control* control);
    Control* takeControl(std::uint32_t id, bool destroying);

    bool m_initialized = false;
    std::uint32_t m_resourceId = kNoResource;
    std::string m_hintText;
    OV::GP::Point m_size{300, 200};
    OV::GP::Point m_minimumSize;
    OV::GP::Point m_optimalSize;
    DETAIL::PanelItem m_background;
    bool m_visible = false;
    bool m_resizable = false;
    bool m_backgroundTransparent = false;
    ResourceManager* m_resourceManager = nullptr;
    FormContainer* m_container = nullptr;
    std::vector<Control*> m_controls;
    bool m_mouseInside = false;
    Control* m_captureControl = nullptr;
    Control* m_mouseOverControl = nullptr;
    Control* m_mouseOverCandidate = nullptr;
    Control* m_cursorControl = nullptr;
    eORBMode m_orbMode;
    std::array<OV::GP::Region, 7> m_opaqueLayers;
    bool m_opaqueDataStale = true;
    bool m_fullyInvalid = true;
    OV::GP::Region m_invalidRegion;
    std::vector<TimerListener> m_timerListeners;
    std::vector<ReverseIteratorCheck> m_iterationChecks;
    std::set<Control*> m_mouseOverControls;
    bool m_multiControlMouseOver = false;
};

} // namespace OV::QGL
