#pragma once
// OV::QGL::ScopeControl: an oscilloscope or bar display of one value per pixel column over a panel
// background. A value counts pixels upward from the bottom row; -1 marks a gap. The values belong
// to the control and are made afresh (all at half height) by every onInit. Passive: it sends no
// control events. Owned by its form; main thread.

#include "qgl/Control.h"
#include "qgl/PanelItem.h"

#include <cstdint>
#include <memory>

namespace OV::QGL {

class ScopeControl : public Control {
public:
    enum eDisplayMode : std::int32_t { eOscilloscope = 0, eBars = 1, eBarsAndLine = 2, eMiddleBarsAndLine = 3 };

    ScopeControl();
    ~ScopeControl() override;

    static Control* createControl();

    bool isTransparent() const override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onDraw(UIA::Picture& picture) override;
    bool read(GP::Stream& stream) override;
    bool write(GP::Stream& stream) override;

    void drawOsc(UIA::Picture& picture, std::uint32_t colour);
    void drawSpectrumMiddle(UIA::Picture& picture);

    std::uint32_t getLineColor() const noexcept { return m_uLineColor; }
    std::uint32_t getSecondColor() const noexcept { return m_uSecondColor; }
    std::int32_t getDisplayMode() const noexcept { return m_iDisplayMode; }
    const DETAIL::PanelItem& getPanelItem() const noexcept { return m_panel; }
    // One value per pixel column; null before the first onInit.
    std::int32_t* getValues() noexcept { return m_values.get(); }
    std::int32_t getValueCount() const noexcept { return m_iValueCount; }

private:
    std::int32_t limitedValue(std::int32_t column) const noexcept;

    DETAIL::PanelItem m_panel;
    std::uint32_t m_uLineColor = 0xFFFFFFFF;
    std::uint32_t m_uSecondColor = 0xFFFFFFFF;
    std::unique_ptr<std::int32_t[]> m_values;
    std::int32_t m_iValueCount = 0;
    std::int32_t m_iDisplayMode = eOscilloscope;
};

} // namespace OV::QGL
