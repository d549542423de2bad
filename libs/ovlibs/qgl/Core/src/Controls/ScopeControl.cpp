#include "qgl/Controls/ScopeControl.h"

#include "gp/Stream.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "qgl/PictureManager.h"
#include "uia/Picture.h"

#include <algorithm>

namespace OV::QGL {

namespace {
// One value per pixel column, and no more columns than any window has: a damaged record's rectangle
// must not make onInit allocate (and fill) gigabytes.
constexpr std::int64_t kMaxColumns = 1 << 16;
} // namespace

ScopeControl::ScopeControl()
{
    setFormLayer(3);
    m_panel.setDrawMode(eDrawNothing);
    m_panel.setColour(0xFFB0B0B0);
}

ScopeControl::~ScopeControl() = default;

Control* ScopeControl::createControl()
{
    return new ScopeControl;
}

bool ScopeControl::isTransparent() const
{
    return !m_panel.isOpaque();
}

void ScopeControl::onInit(Form* form)
{
    Control::onInit(form);
    PictureManager* manager = form != nullptr ? form->getPictureManager() : nullptr;
    auto& ref = m_panel.getPictureRef();
    if (manager != nullptr && ref.getID() != 0 && ref.get() == nullptr)
        ref.alloc(manager, false);
    const GP::Rect& r = getPosition();
    const std::int64_t width = std::int64_t(r.right) - r.left;
    m_iValueCount = std::int32_t(std::clamp<std::int64_t>(width, 0, kMaxColumns));
    m_values = std::make_unique<std::int32_t[]>(std::size_t(m_iValueCount));
    std::fill_n(m_values.get(), m_iValueCount, std::int32_t((std::int64_t(r.bottom) - r.top) / 2));
}

void ScopeControl::onDestroy()
{
    Form* form = getForm();
    PictureManager* manager = form != nullptr ? form->getPictureManager() : nullptr;
    auto& ref = m_panel.getPictureRef();
    ref.release(manager);
    Control::onDestroy();
}

std::int32_t ScopeControl::limitedValue(std::int32_t column) const noexcept
{
    const GP::Rect& r = getPosition();
    const std::int64_t top = std::int64_t(r.bottom) - r.top - 1;
    return std::int32_t(std::min<std::int64_t>(m_values[std::size_t(column)], top));
}

void ScopeControl::onDraw(UIA::Picture& picture)
{
    const GP::Rect& r = getPosition();
    m_panel.draw(picture, r, 0, r);
    if (m_values == nullptr)
        return;
    switch (m_iDisplayMode) {
    case eOscilloscope:
        drawOsc(picture, m_uLineColor);
        break;
    case eBars:
    case eBarsAndLine:
        for (std::int32_t x = 0; x < m_iValueCount; ++x) {
            const std::int32_t v = limitedValue(x);
            if (v != 0)
                picture.drawLineV(r.left + x, r.bottom - 1 - v, v + 1, m_uLineColor);
        }
        if (m_iDisplayMode == eBarsAndLine)
            drawOsc(picture, m_uSecondColor);
        break;
    case eMiddleBarsAndLine:
        drawSpectrumMiddle(picture);
        break;
    default:
        break;
    }
}

void ScopeControl::drawOsc(UIA::Picture& picture, std::uint32_t colour)
{
    if (m_values == nullptr || m_iValueCount < 2)
        return;
    const GP::Rect& r = getPosition();
    const GP::Rect clip = picture.drawableArea();
    const auto pointY = [&](std::int32_t v) { return std::clamp(r.bottom - 1 - v, r.top, r.bottom - 1); };
    for (std::int32_t x = 0; x + 1 < m_iValueCount; ++x) {
        const std::int32_t left = limitedValue(x);
        const std::int32_t right = limitedValue(x + 1);
        if (left == -1)
            continue;
        const std::int32_t x0 = r.left + x;
        const std::int32_t y0 = pointY(left);
        if (right == -1) {
            if (x0 >= clip.left && x0 < clip.right && y0 >= clip.top && y0 < clip.bottom)
                picture.setPixelUC(x0, y0, colour);
            continue;
        }
        picture.drawLine(x0, y0, x0 + 1, pointY(right), colour);
    }
}

void ScopeControl::drawSpectrumMiddle(UIA::Picture& picture)
{
    if (m_values != nullptr) {
        const GP::Rect& r = getPosition();
        const std::int32_t height = r.bottom - r.top;
        const std::int32_t m = height / 2;
        for (std::int32_t x = 0; x < m_iValueCount; ++x) {
            const std::int32_t v = limitedValue(x);
            if (v > m)
                picture.drawLineV(r.left + x, r.bottom - 1 - v, v + m - height + 1, m_uLineColor);
            else if (v < m)
                // A value of -1 (no value) would reach one row past the control: the bar stops
                // at its bottom.
                picture.drawLineV(r.left + x, r.top + m, std::min(m - v, height - m), m_uLineColor);
        }
    }
    drawOsc(picture, m_uSecondColor);
}

bool ScopeControl::read(GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    if (version == 0)
        return false;
    if (version > 4) {
        Lib::reportInvalidVersion("Invalid Scope control resource version!");
        return false;
    }
    if (version >= 2)
        m_uLineColor = stream.readU32();
    if (version == 4)
        m_uSecondColor = stream.readU32();
    else if (version < 3)
        m_uSecondColor = m_uLineColor;
    if (version == 3)
        m_iDisplayMode = stream.readBoolean() ? 1 : 0;
    else if (version == 4)
        m_iDisplayMode = stream.readS32();
    if (version >= 3) {
        if (!m_panel.read(stream))
            return false;
    } else {
        m_panel.setDrawMode(eDrawNothing);
    }
    return Lib::isStreamGood(stream);
}

bool ScopeControl::write(GP::Stream& stream)
{
    if (!Control::write(stream))
        return false;
    stream.writeU32(4);
    stream.writeU32(m_uLineColor);
    stream.writeU32(m_uSecondColor);
    stream.writeU32(std::uint32_t(m_iDisplayMode));
    if (!m_panel.write(stream))
        return false;
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
