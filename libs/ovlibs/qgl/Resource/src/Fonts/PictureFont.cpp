#include "qgl/FontPicture.h"

#include <algorithm>

#include "qgl/Lib.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

PictureFont::~PictureFont() = default;

void PictureFont::create(UIA::Picture& picture)
{
    m_picture = &picture;
    picture.setUseLegacyAlphaCompositing(Lib::isSetUseLegacyAlphaCompositing());
    const std::int32_t width = picture.getWidth();
    const std::int32_t height = picture.getHeight();
    const GP::Point origin = picture.getOrigin();

    std::int32_t markers = 0;
    const std::uint32_t* row = nullptr;
    if (width > 0 && height > 0 && origin.y >= 0 && origin.y < height) {
        row = picture.getData() + std::int64_t(origin.y) * width;
        markers = static_cast<std::int32_t>(std::count_if(row, row + width, [](std::uint32_t px) { return px != 0; }));
    }

    if (markers == 256 && width > 1) {
        m_fixedWidth = false;
        m_charHeight = height - 1;
        std::int32_t start = 0;
        std::int32_t widest = 0;
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::int32_t next = start + 1;
            while (next < width && row[next] == 0)
                ++next;
            m_cellX[i] = start;
            m_cellWidth[i] = std::max(0, std::min(next, width) - start);
            widest = std::max(widest, m_cellWidth[i]);
            start = std::min(next, width);
        }
        m_fixedCharWidth = widest;
        return;
    }

    m_fixedWidth = true;
    m_charHeight = height;
    m_fixedCharWidth = width / 256;
    picture.setHorizontalAnimation(true);
    picture.setNumAnimations(256);
    for (std::int32_t i = 0; i < 256; ++i) {
        m_cellX[i] = i * m_fixedCharWidth;
        m_cellWidth[i] = m_fixedCharWidth;
    }
}

std::int32_t PictureFont::getCharWidthFor(char32_t ch) const
{
    return m_cellWidth[ch < 256 ? ch : U'?'];
}

void PictureFont::drawChar(char32_t ch, UIA::Picture& picture, std::int32_t x, std::int32_t y, std::uint32_t)
{
    if (m_picture == nullptr)
        return;
    const char32_t c = ch < 256 ? ch : U'?';
    if (m_fixedWidth)
        picture.copyArea(x, y, m_fixedCharWidth, m_charHeight, *m_picture, m_cellX[c], 0);
    else
        picture.copyArea(x, y, getCharWidthFor(c), m_charHeight, *m_picture, m_cellX[c], 1);
}

} // namespace OV::QGL::DETAIL
