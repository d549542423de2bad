#pragma once
// OV::QGL::Control: the base of every widget. A rectangle inside one Form with an ID, a drawing
// layer (0 back to 7 front), visibility, enabling, transparency and selection flags, a hint, layout
// flags for form resizes, automation ids, invalid aspects the form collects for redrawing, and an
// ordered list of borrowed listeners that hear its control events. Its form owns it; it owns
// neither its form nor its listeners. The class registry creates controls by the class name a
// form resource names. GenericControl is the plain registered control. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "gp/Point.h"
#include "gp/Region.h"
#include "qgl/Events.h"
#include "uia/EventTarget.h"

namespace OV::GP {
class Stream;
}
namespace OV::UIA {
class Picture;
}

namespace OV::QGL {

class Form;
class FormContainer;

// Hears the control events of the controls it listens to.
class ControlListener {
public:
    virtual ~ControlListener() = default;
    // True when handled.
    virtual bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData* data) = 0;
};

enum eAutomationState : std::uint32_t { eAutomationNone = 0 };

class Control : public OV::UIA::EventTarget {
public:
    using Factory = Control* (*)();
    using NameFunction = const char* (*)();

    struct ControlClassEntry {
        std::string name;
        Factory factory = nullptr;
    };

    // Layout modes of the layout flags: bits 0-3 horizontal, bits 4 and up vertical.
    enum : std::uint32_t { kLayoutNone = 0, kLayoutStretch = 1, kLayoutMove = 2, kLayoutCentre = 3 };
    // Newest control header version; readers accept up to it.
    static constexpr std::uint32_t kHeaderVersion = 7;

    Control();
    ~Control() override;

    // Registry. Duplicates stay; lookups take the first exact, case-sensitive match.
    static void addControlClass(const char* name, Factory factory);
    static void addControlClass(NameFunction name, Factory factory);
    // Null when no class of that name is registered; the caller owns the new control.
    static Control* createObject(const char* className);
    static std::vector<ControlClassEntry> m_collControlClasses;
    // Aspects used by invalidate(0).
    static std::uint32_t s_uDefaultInvalidAspects;

    // EventTarget.
    bool onEvent(std::uint32_t eventId, void* eventData) override;

    virtual void setID(std::uint32_t id);
    // Above 7 becomes 6; a change re-sorts the control in its form.
    virtual void setFormLayer(std::uint32_t layer);
    virtual void frontOfLayer();
    virtual void setPosition(const OV::GP::Rect& rect);
    virtual bool isTransparent() const;
    virtual bool getOpaqueRegion(OV::GP::Region& region);
    virtual void setEnable(bool enable);
    virtual void setVisible(bool visible);
    virtual bool getAutomatable() const;
    virtual std::int32_t getAutomationID(OV::GP::Point point) const;
    virtual std::int32_t getAutomationID(std::uint32_t index) const;
    virtual bool getSupportsAutomationID(std::int32_t id) const;
    virtual void setAutomationID(std::int32_t id);
    virtual void setAutomationState(std::int32_t index, eAutomationState state);
    virtual eAutomationState getAutomationState(std::int32_t index) const;
    // Records what needs redrawing (0 = s_uDefaultInvalidAspects); the form collects it.
    virtual void invalidate(std::uint32_t aspects = 0);
    virtual bool getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects);
    virtual void resetInvalidAspects();
    virtual void onInit(Form* form);
    virtual void onDestroy();
    virtual void onFormChanged();
    // Clips to each rectangle of the region in turn and calls onDraw(picture).
    virtual bool onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region);
    // Paints in form coordinates; the caller has clipped.
    virtual void onDraw(OV::UIA::Picture& picture);
    virtual void onReleaseKeyFocus();
    virtual void addEventListener(ControlListener* listener);
    virtual void removeEventListener(ControlListener* listener);
    // The control header; classes read and write their own data after it.
    virtual bool read(OV::GP::Stream& stream);
    virtual bool write(OV::GP::Stream& stream);
    virtual void setClientData(void* data);
    virtual FormContainer* castToFormContainer();
    // With stopWhenHandled the walk ends at the first listener that returns true.
    virtual bool notifyListeners(std::uint32_t eventId, ControlEventData* data, bool stopWhenHandled);
    // Passes a window event to every listener as control event 100003.
    virtual bool reflectEvent(std::uint32_t eventId, void* eventData);
    virtual void onDrawAutomationState(OV::UIA::Picture& picture, const OV::GP::Region& region);

    // Selectable controls only: stores, invalidates and tells every listener (100002).
    void setSelected(bool selected);

    // Capture, cursor, timers and pictures do nothing without a form.
    void setMouseCapture();
    bool hasMouseCapture() const;
    bool releaseMouseCapture();
    void setCursor(void* cursor);
    void resetCursor();
    // A timer of period n fires on every (n + 1)-th form timer tick.
    void setTimer(std::uint32_t id, std::uint32_t period);
    void deleteTimer(std::uint32_t id);
    OV::UIA::Picture* allocPicture(std::uint32_t pictureId);
    void releasePicture(std::uint32_t pictureId);
    void translatePointToWindow(OV::GP::Point& point) const;

    const std::string& getClassName() const noexcept { return m_className; }
    void setClassName(const std::string& name) { m_className = name; }
    const std::string& getAltClassName() const noexcept { return m_altClassName; }
    void setAltClassName(const std::string& name) { m_altClassName = name; }
    const OV::GP::Rect& getPosition() const noexcept { return m_position; }
    std::uint32_t getID() const noexcept { return m_id; }
    const std::string& getHintText() const noexcept { return m_hintText; }
    void setHintText(const std::string& text) { m_hintText = text; }
    std::uint32_t getFormLayer() const noexcept { return m_formLayer; }
    void setTransparent(bool transparent) noexcept { m_transparent = transparent; }
    std::uint32_t getLayoutFlags() const noexcept { return m_layoutFlags; }
    void setLayoutFlags(std::uint32_t flags) noexcept { m_layoutFlags = flags; }
    bool isSelectable() const noexcept { return m_selectable; }
    void setSelectable(bool selectable) noexcept { m_selectable = selectable; }
    bool isSelected() const noexcept { return m_selected; }
    std::uint32_t getInvalidAspects() const noexcept { return m_invalidAspects; }
    bool isEnabled() const noexcept { return m_enabled; }
    bool isVisible() const noexcept { return m_visible; }
    std::uint32_t getPressCounter() const noexcept { return m_pressCounter; }
    void setPressCounter(std::uint32_t count) noexcept { m_pressCounter = count; }
    Form* getForm() const noexcept { return m_form; }
    const std::vector<ControlListener*>& getListeners() const noexcept { return m_listeners; }

protected:
    std::string m_className;
    std::string m_altClassName;
    OV::GP::Rect m_position;
    std::uint32_t m_id = 0;
    std::string m_hintText;
    std::uint32_t m_formLayer = 3;
    bool m_transparent = true;
    std::uint32_t m_layoutFlags = 0;
    bool m_selectable = false;
    bool m_selected = false;
    std::uint32_t m_invalidAspects = 0;
    bool m_enabled = false;
    bool m_visible = false;
    std::int32_t m_automationID = -1;
    eAutomationState m_automationState = eAutomationNone;
    std::uint32_t m_pressCounter = 0;
    Form* m_form = nullptr;
    std::vector<ControlListener*> m_listeners;
};

// The plain registered control ("Generic").
class GenericControl : public Control {
public:
    static const char* getClassID() noexcept { return "Generic"; }
    static Control* createControl();
};

} // namespace OV::QGL
