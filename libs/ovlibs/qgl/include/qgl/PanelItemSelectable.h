#pragma once
// OV::QGL::DETAIL::SelectableTextPanelItem: a text panel item with the fonts and colours list and
// tree rows show when selected or disabled. Between startDraw and endDraw the item is in that
// drawing state (its draw mode may be 0 for the pass); the owner draws the panel with
// getDrawState() as frame index and the text through getFontRef(). Main thread only.

#include <cstdint>

#include "qgl/PanelItemText.h"

namespace OV::QGL::DETAIL {

class SelectableTextPanelItem : public TextPanelItem {
public:
    static constexpr std::uint32_t kSelectableVersion = 1;

    SelectableTextPanelItem() = default;
    ~SelectableTextPanelItem() override;

    bool read(GP::Stream& stream) override;
    bool write(GP::Stream& stream) const override;
    // The selected font while selected and loaded, else the disabled one while disabled and
    // loaded, else the text item's own.
    const FontRef& getFontRef() const override;
    FontRef& getFontRef() override;

    // Acquires the panel picture, the current font, then the selected and disabled fonts; false
    // when a manager is missing (what was acquired before stays).
    bool init(PictureManager* pictures, FontManager* fonts, bool flag);
    void startDraw(UIA::Picture& picture, const GP::Rect& rect, const GP::Rect& update, bool selected, bool disabled);
    void endDraw(UIA::Picture& picture, const GP::Rect& rect, const GP::Rect& update);

    std::int32_t getDrawState() const noexcept { return m_drawState; }
    bool isSelected() const noexcept { return m_selected; }
    bool isDisabled() const noexcept { return m_disabled; }
    FontRef& getSelectedFontRef() noexcept { return m_selectedFont; }
    FontRef& getDisabledFontRef() noexcept { return m_disabledFont; }
    std::uint32_t getSelectedColour() const noexcept { return m_selectedColour; }
    std::uint32_t getDisabledColour() const noexcept { return m_disabledColour; }
    void setSelectedColour(std::uint32_t c) noexcept { m_selectedColour = c; }
    void setDisabledColour(std::uint32_t c) noexcept { m_disabledColour = c; }
    bool getSelectedColourAfter() const noexcept { return m_selectedColourAfter; }
    bool getDisabledColourAfter() const noexcept { return m_disabledColourAfter; }
    void setSelectedColourAfter(bool after) noexcept { m_selectedColourAfter = after; }
    void setDisabledColourAfter(bool after) noexcept { m_disabledColourAfter = after; }

private:
    std::uint32_t panelFrames() const noexcept;

    FontRef m_selectedFont;
    FontRef m_disabledFont;
    std::uint32_t m_selectedColour = 0xFFFFFFFFu;
    std::uint32_t m_disabledColour = 0xFF7D7D7Du;
    bool m_selectedColourAfter = false;
    bool m_disabledColourAfter = false;
    bool m_disabled = false;
    bool m_selected = false;
    std::int32_t m_drawState = 0;
    std::int32_t m_savedDrawMode = 1;
};

} // namespace OV::QGL::DETAIL
