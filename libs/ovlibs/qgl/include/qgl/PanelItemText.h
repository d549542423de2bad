#pragma once
// OV::QGL::DETAIL::TextPanelItem: a panel item with a text item drawn inside four text borders.
// A member of its control like the panel item. Main thread only.

#include <cstdint>

#include "qgl/PanelItem.h"
#include "qgl/TextItem.h"

namespace OV::QGL::DETAIL {

class TextPanelItem : public PanelItem, public TextItem {
public:
    static constexpr std::uint32_t kVersion = 2;

    TextPanelItem() = default;
    ~TextPanelItem() override;

    // Version 1 keeps the borders, version 0 reads nothing more; above kVersion: false, reported.
    bool read(GP::Stream& stream) override;
    bool write(GP::Stream& stream) const override;

    // Draws the text (null: the item's own) into the item rectangle less the borders, moved right
    // by `offset`; nothing when the borders leave no room.
    void drawText(UIA::Picture& picture, const GP::Rect& rect, const GP::Rect& update, const char* text, bool selected,
                  std::uint32_t offset);

    // Copies ids and settings (no resources): the owner re-initialises afterwards.
    void setTextPanelPropertiesFrom(const TextPanelItem& other);

    std::int32_t getTextBorderLeft() const noexcept { return m_textBorderLeft; }
    std::int32_t getTextBorderRight() const noexcept { return m_textBorderRight; }
    std::int32_t getTextBorderTop() const noexcept { return m_textBorderTop; }
    std::int32_t getTextBorderBottom() const noexcept { return m_textBorderBottom; }
    void setTextBorderLeft(std::int32_t v) noexcept { m_textBorderLeft = v; }
    void setTextBorderRight(std::int32_t v) noexcept { m_textBorderRight = v; }
    void setTextBorderTop(std::int32_t v) noexcept { m_textBorderTop = v; }
    void setTextBorderBottom(std::int32_t v) noexcept { m_textBorderBottom = v; }

protected:
    std::int32_t m_textBorderLeft = 1;
    std::int32_t m_textBorderRight = 1;
    std::int32_t m_textBorderTop = 1;
    std::int32_t m_textBorderBottom = 1;
};

} // namespace OV::QGL::DETAIL
