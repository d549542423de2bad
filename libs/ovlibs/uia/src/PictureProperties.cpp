/*
 * Setters for a picture's alpha, animation, resize and fixed-edge properties. Each one stores its
 * value and then calls propertiesChanged, even when the value is the same as before, so that call
 * finds the new value already in place.
 */
#include "uia/Picture.h"

namespace OV::UIA {

PictureProperties::~PictureProperties() = default;

void PictureProperties::setAlphaChannel(bool alpha)
{
    m_alphaChannel = alpha;
    propertiesChanged();
}

void PictureProperties::setHorizontalAnimation(bool horizontal)
{
    // Writes the same field as setAnimationOrientation, so the later of the two calls wins.
    m_orientation = horizontal ? eHorizontal : eVertical;
    propertiesChanged();
}

void PictureProperties::setAnimationOrientation(eOrientation orientation)
{
    m_orientation = orientation;
    propertiesChanged();
}

void PictureProperties::setNumAnimations(std::uint32_t count)
{
    m_numAnimations = count;
    propertiesChanged();
}

void PictureProperties::setVertResizable(bool resizable)
{
    // Only this direction's bit is set or cleared; the horizontal bit in the same word keeps its
    // state.
    m_resizeFlags = resizable ? (m_resizeFlags | kVertResizable) : (m_resizeFlags & ~std::uint32_t(kVertResizable));
    propertiesChanged();
}

void PictureProperties::setHorzResizable(bool resizable)
{
    m_resizeFlags = resizable ? (m_resizeFlags | kHorzResizable) : (m_resizeFlags & ~std::uint32_t(kHorzResizable));
    propertiesChanged();
}

void PictureProperties::setFixedTop(std::int32_t pixels)
{
    m_fixedTop = pixels;
    propertiesChanged();
}

void PictureProperties::setFixedBottom(std::int32_t pixels)
{
    m_fixedBottom = pixels;
    propertiesChanged();
}

void PictureProperties::setFixedLeft(std::int32_t pixels)
{
    m_fixedLeft = pixels;
    propertiesChanged();
}

void PictureProperties::setFixedRight(std::int32_t pixels)
{
    m_fixedRight = pixels;
    propertiesChanged();
}

// Does nothing here; the setters call it last.
void PictureProperties::propertiesChanged() {}

} // namespace OV::UIA
