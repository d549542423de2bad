#pragma once
// OV::QGL::ValueEditControl ("ValueEdit"): a typed value (Value) shown as text in a panel, kept
// within a minimum and a maximum and formatted with a printf-style format; changed by a vertical
// drag (linear or logarithmic), a double click that resets a bipolar value, keys while selected,
// or an inline text editor with cursor, selection and clipboard. Listeners get 100001 with the
// value (ControlDataEventData) and 100004 / 100005 around each interaction. Pictures and font are
// borrowed from the form's managers between onInit and onDestroy. Main thread.

#include <cstdint>
#include <string>

#include "qgl/Control.h"
#include "qgl/PanelItemText.h"
#include "qgl/Value.h"

namespace OV::UIA {
struct KeyEventData;
struct MouseEventData;
} // namespace OV::UIA

namespace OV::QGL {

class ValueEditControl : public Control {
public:
    // The value notification (100001).
    struct ControlDataEventData : ControlEventData {
        Value value;
        bool final = true;
    };
    enum eEditState : std::uint32_t { eIdle = 0, eEditing = 1, eSelecting = 2, eDragging = 3 };

    static constexpr std::uint32_t kVersion = 5;
    static float s_cfDefaultTextShiftSpeedup;

    static const char* getClassID() noexcept { return "ValueEdit"; }
    static Control* createControl();

    ValueEditControl();
    ~ValueEditControl() override;

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool isTransparent() const override;
    void setEnable(bool enable) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onDraw(OV::UIA::Picture& picture) override;
    using Control::onDraw;
    void onReleaseKeyFocus() override;
    // Versions 1 to 5; 0 fails; a newer one is refused (reported once) instead of ending the
    // program.
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;

    virtual std::string convertValueToString(const Value& value) const;
    virtual bool onMouseEvent(std::uint32_t eventId, OV::UIA::MouseEventData* data);
    virtual bool onKeyEvent(std::uint32_t eventId, void* data);
    // A typed text into the value; false (text restored, nothing notified) when it does not parse.
    virtual bool trySetValue(const std::string& text, std::uint32_t eventId, void* eventData);

    void setValue(const Value& value, bool notify, std::uint32_t eventId, void* eventData, bool final);
    void setValueMin(const Value& value);
    void setValueMax(const Value& value);
    void setValueMode(eValueMode mode);
    void setValueFormat(const std::string& format);
    void setShowInvalidValue(bool show);
    void setFontID(std::uint32_t id);
    std::uint32_t getFontID() const noexcept { return m_textPanel.getFontID(); }
    void setTextBorderTop(std::int32_t border);
    void adjustSize();
    bool startEditMode(const OV::GP::Point& point);
    void onCopy();
    void onPaste();
    void setCursorPosFromPixel(std::int32_t x);

    const Value& getValue() const noexcept { return m_value; }
    const Value& getValueMin() const noexcept { return m_min; }
    const Value& getValueMax() const noexcept { return m_max; }
    eValueMode getValueMode() const noexcept { return m_valueMode; }
    const std::string& getValueFormat() const noexcept { return m_format; }
    const std::string& getText() const noexcept { return m_textPanel.getText(); }
    eEditState getEditState() const noexcept { return m_editState; }
    std::int32_t getCursor() const noexcept { return m_cursor; }
    void getSelection(std::int32_t& start, std::int32_t& end) const noexcept;
    DETAIL::TextPanelItem& getTextPanelItem() noexcept { return m_textPanel; }
    void setKeyControl(bool on) noexcept { m_keyControl = on; }
    void setBlankZero(bool on) noexcept { m_blankZero = on; }
    void setDragMode(std::int32_t mode) noexcept { m_dragMode = mode; }
    std::int32_t getDragMode() const noexcept { return m_dragMode; }
    void setHasDisabledState(bool on) noexcept { m_hasDisabledState = on; }

    // Owners set these directly.
    bool m_textEntry = false;
    float m_dragSpeed = 0.2f;
    float m_shiftSpeedFactor;

    // The English name of a note, "C-2" (0) to "G8" (127); null outside.
    static const char* noteName(int note) noexcept;

private:
    void enterEditing(std::uint32_t eventId, void* eventData);
    void leaveEditing(std::uint32_t eventId, void* eventData, bool commit, bool restore);
    void raisePress(std::uint32_t eventId, void* eventData);
    void lowerPress(std::uint32_t eventId, void* eventData);
    void clearSelection() noexcept { m_selStart = m_selEnd = -1; }
    bool hasSelection() const noexcept { return m_selStart >= 0 && m_selStart != m_selEnd; }
    void deleteSelection();
    void insertAtCursor(const std::string& text);
    void showText(const std::string& text);
    bool editKey(std::uint32_t code, std::uint32_t modifiers);

    DETAIL::TextPanelItem m_textPanel;
    std::string m_format = "%g";
    std::string m_textBeforeEditing;
    eEditState m_editState = eIdle;
    std::int32_t m_cursor = -1;
    std::int32_t m_firstVisible = 0;
    std::int32_t m_selStart = -1;
    std::int32_t m_selEnd = -1;
    bool m_cursorShown = false;
    bool m_blinkTimerRegistered = false;
    bool m_keyControl = false;
    bool m_hasDisabledState = false;
    eValueMode m_valueMode = eFloat;
    Value m_value;
    Value m_min{0.f};
    Value m_max{1.f};
    bool m_dragShift = false;
    OV::GP::Point m_dragAnchor;
    Value m_dragAnchorValue;
    std::int32_t m_dragMode = 1;
    bool m_blankZero = false;
    bool m_showInvalidValue = false;
};

} // namespace OV::QGL
