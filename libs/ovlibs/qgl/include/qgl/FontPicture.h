#pragma once
// OV::QGL::DETAIL::PictureFont: a glyph font whose 256 characters are cut from one picture, either
// proportional (a marker row of exactly 256 nonzero pixels gives each cell's left edge) or fixed
// width (the width split into 256 equal cells). The picture is borrowed: the Font holds its
// reference. Characters from U+0100 up show as '?'. Main thread only.

#include <array>
#include <cstdint>

#include "qgl/FontBasic.h"

namespace OV::QGL::DETAIL {

class PictureFont : public BasicFont {
public:
    PictureFont() = default;
    ~PictureFont() override;

    void create(UIA::Picture& picture);

    std::int32_t getCharWidthFor(char32_t ch) const override;
    void drawChar(char32_t ch, UIA::Picture& picture, std::int32_t x, std::int32_t y, std::uint32_t colour) override;

    std::int32_t getCellX(std::uint32_t index) const noexcept { return m_cellX[index & 0xFF]; }
    std::int32_t getCellWidth(std::uint32_t index) const noexcept { return m_cellWidth[index & 0xFF]; }

private:
    std::array<std::int32_t, 256> m_cellX{};
    std::array<std::int32_t, 256> m_cellWidth{};
    UIA::Picture* m_picture = nullptr;
};

} // namespace OV::QGL::DETAIL
