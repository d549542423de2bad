#pragma once
// OV::QGL::SelectorControl: the continuous control, a slider whose handle picture moves along the
// control or a knob or meter whose picture frames show the position. It keeps a normalised position
// (0 at the minimum) that maps to a value quantised to `steps` intervals, and is moved by dragging
// (finer with Shift), by clicking to a place, by turning around a centre, by the wheel and by keys;
// a configurable gesture restores the default value. Listeners hear 100004 when an interaction
// starts, 100001 with index and value (ControlDataEventData) and 100005 when it ends. Owned by its
// form; its pictures are borrowed from the form's picture manager between onInit and onDestroy.
// Main thread.

#include "qgl/Control.h"
#include "qgl/PanelItem.h"
#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"

#include <cstdint>

namespace OV::QGL {

class SelectorControl : public Control {
public:
    // The data of 100001: the causing window event, then index and value after the change.
    struct ControlDataEventData : ControlEventData {
        std::uint32_t index = 0;
        float value = 0.0f;
        std::uint32_t getIndex() const noexcept { return index; }
        float getValue() const noexcept { return value; }
    };

    enum eMouseMode : std::uint32_t { eMouseDrag = 0, eMouseClick = 1, eMouseCircular = 2 };
    // Which gesture restores the default value.
    enum eDefaultGesture : std::uint32_t {
        eDefaultDoubleClickZero = 0, // left double click sets 0 when the range spans it
        eDefaultNone = 1,
        eDefaultDoubleClick = 2,
        eDefaultCommandPress = 3,
        eDefaultRightButton = 4,
    };

    SelectorControl();
    ~SelectorControl() override;

    static Control* createControl();
    static const char* getClassID();

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool isTransparent() const override;
    bool getOpaqueRegion(GP::Region& region) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onDraw(UIA::Picture& picture) override;
    bool read(GP::Stream& stream) override;
    bool write(GP::Stream& stream) override;

    virtual float getDefaultValue() const;
    virtual float getValue() const;
    virtual std::uint32_t getIndex() const;
    virtual void setIndex(std::uint32_t index);
    // New positions for the mouse modes; `start` marks the press.
    virtual float calculateMouseDragPos(std::int32_t x, std::int32_t y, bool start, float scale);
    virtual float calculateMouseClickPos(std::int32_t x, std::int32_t y, bool start);
    virtual float calculateMouseCirclePos(std::int32_t x, std::int32_t y);
    virtual bool onMouseWheel(void* eventData);

    // Moves without telling listeners.
    void setValue(float value);
    void setDefaultValue(float value);
    void setMinValue(float value);
    void setMaxValue(float value);
    // At least 1.
    void setSteps(std::uint32_t steps);
    void setVertical(bool vertical);
    void setDragScale(float scale) noexcept { m_fDragScale = scale; }
    void setShiftFactor(float factor) noexcept { m_fShiftFactor = factor; }
    void setPictureID(std::uint32_t id);
    // The change path of gestures and keys: 100004, the move, 100001, 100005.
    void setValueAndNotify(float value, std::uint32_t eventId, void* eventData);

    void setAnimationMode(bool on) noexcept { m_bAnimationMode = on; }
    void setKeyControl(bool on) noexcept { m_bKeyControl = on; }
    void setHasDisabledState(bool has) noexcept { m_bHasDisabledState = has; }
    void setMouseMode(std::uint32_t mode) noexcept { m_uMouseMode = mode; }
    void setClickMargin(std::uint32_t margin) noexcept { m_uClickMargin = margin; }
    void setCircleOffsets(std::int32_t x, std::int32_t y) noexcept
    {
        m_iCircleXOffset = x;
        m_iCircleYOffset = y;
    }
    void setEndless(bool endless) noexcept { m_bEndless = endless; }
    void setDefaultGesture(std::uint32_t gesture) noexcept { m_uDefaultGesture = gesture; }
    float getPositionValue() const noexcept { return m_fPosition; }
    float getMinValue() const noexcept { return m_fMinValue; }
    float getMaxValue() const noexcept { return m_fMaxValue; }
    std::uint32_t getSteps() const noexcept { return m_uSteps; }
    bool getAnimationMode() const noexcept { return m_bAnimationMode; }
    bool getVertical() const noexcept { return m_bVertical; }
    bool getKeyControl() const noexcept { return m_bKeyControl; }
    bool getHasDisabledState() const noexcept { return m_bHasDisabledState; }
    std::uint32_t getMouseMode() const noexcept { return m_uMouseMode; }
    float getDragScale() const noexcept { return m_fDragScale; }
    std::uint32_t getClickMargin() const noexcept { return m_uClickMargin; }
    std::int32_t getCircleXOffset() const noexcept { return m_iCircleXOffset; }
    std::int32_t getCircleYOffset() const noexcept { return m_iCircleYOffset; }
    bool getEndless() const noexcept { return m_bEndless; }
    float getShiftFactor() const noexcept { return m_fShiftFactor; }
    std::uint32_t getDefaultGesture() const noexcept { return m_uDefaultGesture; }
    std::uint32_t getPictureID() const noexcept { return m_picture.getID(); }
    UIA::Picture* getPicture() const noexcept { return m_picture.get(); }
    const DETAIL::PanelItem& getBackground() const noexcept { return m_background; }
    DETAIL::PanelItem& getBackground() noexcept { return m_background; }
    GP::Point getHandlePosition() const noexcept { return m_ptHandle; }
    const GP::Rect& getMovedArea() const noexcept { return m_rMovedArea; }
    // The animation frame onDraw shows in animation mode (0 without a picture).
    std::uint32_t getAnimationFrame() const noexcept;

protected:
    // Fits the control to its picture: the frame size in animation mode, else the frame's width
    // (vertical) or height (horizontal).
    void initDependentVars();
    void invalidateMovedSlider();
    GP::Point calcHandlePosition() const noexcept;

private:
    bool onMouseButton(void* eventData);
    bool onMouseMove(void* eventData);
    bool onKeyDown(void* eventData, bool baseResult);
    bool onTimer(void* eventData, bool baseResult);
    void onCancel(void* eventData);
    float mousePosition(std::int32_t x, std::int32_t y, bool start, std::uint32_t modifiers);
    void storePosition(float position);
    void notify(std::uint32_t controlEvent, std::uint32_t eventId, void* eventData);
    void notifyValue(std::uint32_t eventId, void* eventData);

    DETAIL::PanelItem m_background;
    DETAIL::ResourceRef<UIA::Picture, PictureManager> m_picture;
    float m_fPosition = 0.0f;
    float m_fMinValue = 0.0f;
    float m_fMaxValue = 1.0f;
    std::uint32_t m_uSteps = 1;
    bool m_bAnimationMode = false;
    bool m_bVertical = true;
    bool m_bKeyControl = false;
    bool m_bHasDisabledState = false;
    GP::Point m_ptHandle;
    GP::Rect m_rMovedArea;
    bool m_bWheelTimerActive = false;
    std::int32_t m_iWheelCountdown = -1;
    std::uint32_t m_uMouseMode = eMouseDrag;
    float m_fDragScale = 1.0f;
    std::uint32_t m_uClickMargin = 8;
    std::int32_t m_iCircleXOffset = 2;
    std::int32_t m_iCircleYOffset = 2;
    bool m_bEndless = false;
    float m_fShiftFactor = 0.2f;
    std::uint32_t m_uDefaultGesture = eDefaultDoubleClickZero;
    float m_fDefaultValue = 0.0f;
    std::int32_t m_iClickMarginInUse = 0;
    std::int32_t m_iLastDragCoordinate = 0;
    float m_fDragPosition = 0.0f;
};

} // namespace OV::QGL
