#pragma once
// Picture fonts for tests: every cell filled with a colour that names its character
// (0xFF000000 | code), so a drawn pixel tells which character landed there.

#include <vector>

#include "QglResources.h"
#include "qgl/Font.h"

namespace qgltest {

inline std::uint32_t cellColour(std::uint32_t ch)
{
    return 0xFF000000u | ch;
}

// Fixed width: 256 cells of `cell` pixels, `height` rows, no marker row.
inline Bytes fixedFontPicture(int cell, int height)
{
    return tgaPicture(cell * 256, height, [cell](int x, int) { return cellColour(std::uint32_t(x / cell) + 0x100); });
}

// Proportional: character i is `widths[i]` wide; a marker row above the cells.
inline Bytes proportionalFontPicture(const std::vector<int>& widths, int height)
{
    std::vector<int> starts;
    int x = 0;
    for (int w : widths) {
        starts.push_back(x);
        x += w;
    }
    const int total = x;
    return tgaPicture(total, height + 1, [&](int px, int py) {
        int ch = 0;
        while (ch + 1 < int(starts.size()) && starts[ch + 1] <= px)
            ++ch;
        if (py == 0)
            return starts[ch] == px ? 0xFFFFFFFFu : 0u;
        return cellColour(std::uint32_t(ch) + 0x100);
    });
}

// A picture-font record: mode 0 with the two font pictures and the cursor picture.
inline Bytes pictureFontRecord(std::uint32_t standard, std::uint32_t selection, std::uint32_t cursor,
                               std::uint32_t selectionBackground = 0xFFFFFFFFu)
{
    return written([&](OV::GP::Stream& s) {
        OV::QGL::Font font;
        font.setStandardFontPictureID(standard);
        font.setSelectionFontPictureID(selection);
        font.setCursorPictureID(cursor);
        font.setSelectionBackgroundColour(selectionBackground);
        font.write(s);
    });
}

} // namespace qgltest

namespace qgltest {

// The character whose cell colour the pixel has; -1 for anything else.
inline int charAt(std::uint32_t pixel)
{
    if ((pixel >> 24) != 0xFF || (pixel & 0xFFFFFF) < 0x100 || (pixel & 0xFFFFFF) >= 0x200)
        return -1;
    return int(pixel & 0xFFFFFF) - 0x100;
}

} // namespace qgltest
