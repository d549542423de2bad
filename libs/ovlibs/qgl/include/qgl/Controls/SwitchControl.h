#pragma once
// OV::QGL::SwitchControl: the toolkit's button. It shows one frame of its picture chosen from its
// value and its interaction state (normal, pressed, mouse over, disabled) with an optional text
// on top; its behaviour makes it a toggle, a push or momentary button, an auto-repeat button, a
// click reporter or a link. Listeners hear 100004 when a press takes the capture, 100001 with the
// value (ControlDataEventData) and 100005 when the press ends. Owned by its form; picture and font
// are borrowed from the form's managers between onInit and onDestroy. Main thread.

#include "qgl/Control.h"
#include "qgl/PanelItemText.h"

#include <cstdint>
#include <string>

namespace OV::QGL {

class Font;

class SwitchControl : public Control {
public:
    enum eBehaviour : std::uint32_t {
        eToggle = 0,
        eMomentary = 1,
        eAutoRepeat = 2,
        eNotifyEveryClick = 3,
        eReleaseInside = 4,
        eLink = 5,
    };

    // The data of 100001: the causing window event and the value after the change.
    struct ControlDataEventData : ControlEventData {
        std::uint32_t value = 0;
        std::uint32_t getValue() const noexcept { return value; }
    };

    SwitchControl();
    ~SwitchControl() override;

    static Control* createControl();
    static const char* getClassID();

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool isTransparent() const override;
    void setEnable(bool enable) override;
    void setVisible(bool visible) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onDraw(UIA::Picture& picture) override;
    bool read(GP::Stream& stream) override;
    bool write(GP::Stream& stream) override;
    // Whether a press that could not keep the capture (a listener took it) is released at once.
    virtual bool getEmulateMouseUpOnLostMouseCapture() const;

    // Appearance: re-fit the panel and invalidate only on change.
    void setDrawMode(eDrawMode mode);
    void setColor(std::uint32_t colour);
    void setHorzAlignment(eAlignment alignment);
    void setTextBorderTop(std::int32_t border);
    void setTextBorderBottom(std::int32_t border);
    void setTextBorderLeft(std::int32_t border);
    void setTextBorderRight(std::int32_t border);
    void setText(const char* text);
    void setText(const std::string& text);
    void setPictureID(std::uint32_t id);
    void setFontID(std::uint32_t id);

    std::int32_t getTextBorderLeft() const noexcept { return m_textPanel.getTextBorderLeft(); }
    std::int32_t getTextBorderRight() const noexcept { return m_textPanel.getTextBorderRight(); }
    const std::string& getText() const noexcept;
    const DETAIL::TextPanelItem& getTextPanelItem() const noexcept { return m_textPanel; }
    std::uint32_t getPictureID() const noexcept;
    UIA::Picture* getPicture() const noexcept;
    Font* getFont() const noexcept;
    std::uint32_t getFontID() const noexcept;

    // Behaviour, stored without redraw.
    void setHasHotspotState(bool has);
    void setHasClickedState(bool has);
    void setHasDisabledState(bool has);
    void setAutoOnOff(bool on) noexcept { m_bAutoOnOff = on; }
    void setLeftButtonOnly(bool on) noexcept { m_bLeftButtonOnly = on; }
    void setDblClickToClick(bool on) noexcept { m_bDblClickToClick = on; }
    void setBehaviour(eBehaviour behaviour) noexcept { m_eBehaviour = behaviour; }
    void setPressedTextOffsetX(std::int32_t offset) noexcept { m_iPressedTextOffsetX = offset; }
    void setPressedTextOffsetY(std::int32_t offset) noexcept { m_iPressedTextOffsetY = offset; }
    void setUseSelectionFontWhenPressed(bool on) noexcept { m_bUseSelectionFontWhenPressed = on; }
    void setRepeatDelay(std::uint32_t events) noexcept { m_uRepeatDelay = events; }
    void setRepeatPeriod(std::uint32_t ticks) noexcept { m_uRepeatPeriod = ticks; }

    bool getHasHotspotState() const noexcept { return m_bHasHotspotState; }
    bool getHasClickedState() const noexcept { return m_bHasClickedState; }
    bool getHasDisabledState() const noexcept { return m_bHasDisabledState; }
    bool getAutoOnOff() const noexcept { return m_bAutoOnOff; }
    bool getLeftButtonOnly() const noexcept { return m_bLeftButtonOnly; }
    bool getDblClickToClick() const noexcept { return m_bDblClickToClick; }
    eBehaviour getBehaviour() const noexcept { return m_eBehaviour; }
    std::uint32_t getRepeatDelay() const noexcept { return m_uRepeatDelay; }
    std::uint32_t getRepeatPeriod() const noexcept { return m_uRepeatPeriod; }
    std::int32_t getPressedTextOffsetX() const noexcept { return m_iPressedTextOffsetX; }
    std::int32_t getPressedTextOffsetY() const noexcept { return m_iPressedTextOffsetY; }
    const std::string& getLinkAddress() const noexcept { return m_strLinkAddress; }

    // State. Neither setter notifies listeners.
    void setValue(std::uint32_t value);
    void setIndex(std::uint32_t value) { setValue(value); }
    std::uint32_t getValue() const noexcept { return m_uValue; }
    void setClicked(bool clicked);
    void setHotspot(bool hotspot);
    std::uint32_t getClickedCount() const noexcept { return m_uClickedCount; }
    std::int32_t getHotspotCount() const noexcept { return m_iHotspotCount; }
    bool isMousePressed() const noexcept { return m_bMousePressed; }
    std::uint32_t getFramesPerState() const noexcept { return m_uFramesPerState; }
    // The picture frame onDraw shows now.
    std::uint32_t getFrameIndex() const noexcept;

protected:
    // Ends a press: releases the capture, flips back and notifies by the behaviour; false when no
    // press was pending. eventId 0 (a cancel) never counts as outside and notifies nothing.
    bool doReleaseMouseCapture(std::uint32_t eventId, void* eventData);
    void initPanel();
    void setNotificationsSuppressed(bool suppressed) noexcept { m_bNotificationsSuppressed = suppressed; }
    bool getNotificationsSuppressed() const noexcept { return m_bNotificationsSuppressed; }

private:
    bool onMouseButton(void* eventData);
    bool onTimer(void* eventData);
    void onCancel(void* eventData);
    bool notifyValue(std::uint32_t eventId, void* eventData);
    void notifyPressEnded(std::uint32_t eventId, void* eventData);
    void recalcFramesPerState() noexcept;
    void openLink();
    void applyDrawModeAndPicture(std::uint32_t pictureId);
    void appearanceChanged();

    DETAIL::TextPanelItem m_textPanel;
    bool m_bHasHotspotState = false;
    bool m_bHasClickedState = false;
    bool m_bHasDisabledState = false;
    bool m_bAutoOnOff = true;
    bool m_bLeftButtonOnly = true;
    bool m_bDblClickToClick = true;
    bool m_bUseSelectionFontWhenPressed = false;
    bool m_bNotificationsSuppressed = false;
    std::string m_strLinkAddress;
    eBehaviour m_eBehaviour = eToggle;
    std::uint32_t m_uRepeatDelay = 1;
    std::uint32_t m_uRepeatPeriod = 0;
    std::int32_t m_iPressedTextOffsetX = 1;
    std::int32_t m_iPressedTextOffsetY = 1;
    std::uint32_t m_uValue = 0;
    std::uint32_t m_uFramesPerState = 1;
    std::uint32_t m_uClickedCount = 0;
    std::int32_t m_iHotspotCount = 0;
    std::int32_t m_iRepeatCountdown = 0;
    bool m_bMousePressed = false;
};

} // namespace OV::QGL
