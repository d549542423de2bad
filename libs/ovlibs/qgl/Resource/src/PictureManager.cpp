/*
 * Loads pictures from the module's "XTGA" resources and keeps each one in step with the properties
 * held in its table entry. An entry's setters store the value in the PictureProperties base and
 * pass it on to the picture if one is loaded. Values set earlier wait in the entry until
 * setResource hands them over together.
 */
#include "qgl/PictureManager.h"

#include <memory>

#include "qgl/Lib.h"

namespace OV::QGL {

namespace DETAIL {

// Null detaches the picture. The one held before is not deleted here, so its owner has to see to
// that.
void PictureEntry::setResource(UIA::Picture* picture)
{
    m_resource = picture;
    if (picture == nullptr)
        return;
    // A property added to PictureEntry has to be passed on here as well as in its setter, or
    // pictures loaded later would miss it.
    picture->setAlphaChannel(m_alphaChannel);
    picture->setUseLegacyAlphaCompositing(Lib::isSetUseLegacyAlphaCompositing());
    picture->setAnimationOrientation(m_orientation);
    picture->setNumAnimations(m_numAnimations);
    picture->setVertResizable(isVertResizable());
    picture->setHorzResizable(isHorzResizable());
    picture->setFixedTop(m_fixedTop);
    picture->setFixedBottom(m_fixedBottom);
    picture->setFixedLeft(m_fixedLeft);
    picture->setFixedRight(m_fixedRight);
}

bool PictureEntry::read(GP::Stream& stream)
{
    // Cleared before the base class reads, so that whatever that read stores is kept.
    m_detectAlpha = false;
    PictureProperties::read(stream);
    return true;
}

bool PictureEntry::write(GP::Stream& stream) const
{
    return PictureProperties::write(stream);
}

void PictureEntry::setAlphaChannel(bool alpha)
{
    PictureProperties::setAlphaChannel(alpha);
    if (m_resource != nullptr)
        m_resource->setAlphaChannel(alpha);
}

void PictureEntry::setVertResizable(bool resizable)
{
    PictureProperties::setVertResizable(resizable);
    if (m_resource != nullptr)
        m_resource->setVertResizable(resizable);
}

void PictureEntry::setHorzResizable(bool resizable)
{
    PictureProperties::setHorzResizable(resizable);
    if (m_resource != nullptr)
        m_resource->setHorzResizable(resizable);
}

void PictureEntry::setHorizontalAnimation(bool horizontal)
{
    PictureProperties::setHorizontalAnimation(horizontal);
    if (m_resource != nullptr)
        m_resource->setHorizontalAnimation(horizontal);
}

void PictureEntry::setAnimationOrientation(eOrientation orientation)
{
    PictureProperties::setAnimationOrientation(orientation);
    if (m_resource != nullptr)
        m_resource->setAnimationOrientation(orientation);
}

void PictureEntry::setFixedTop(std::int32_t pixels)
{
    PictureProperties::setFixedTop(pixels);
    if (m_resource != nullptr)
        m_resource->setFixedTop(pixels);
}

void PictureEntry::setFixedBottom(std::int32_t pixels)
{
    PictureProperties::setFixedBottom(pixels);
    if (m_resource != nullptr)
        m_resource->setFixedBottom(pixels);
}

void PictureEntry::setFixedLeft(std::int32_t pixels)
{
    PictureProperties::setFixedLeft(pixels);
    if (m_resource != nullptr)
        m_resource->setFixedLeft(pixels);
}

void PictureEntry::setFixedRight(std::int32_t pixels)
{
    PictureProperties::setFixedRight(pixels);
    if (m_resource != nullptr)
        m_resource->setFixedRight(pixels);
}

void PictureEntry::setNumAnimations(std::uint32_t count)
{
    PictureProperties::setNumAnimations(count);
    if (m_resource != nullptr)
        m_resource->setNumAnimations(count);
}

} // namespace DETAIL

// Returns a new picture that the caller owns, or nullptr when the resource is missing or
// unreadable. Apart from alpha, the entry's properties are not applied here; that is left to
// setResource.
UIA::Picture* PictureManager::createAndInitResource(DETAIL::PictureEntry* entry, std::uint32_t id, bool /*flag*/) const
{
    auto picture = std::make_unique<UIA::Picture>();
    std::unique_ptr<GP::Stream> stream(UIA::AppModule::getResource(id, "XTGA", GP::Endian::eLittleEndian));
    if (!stream)
        return nullptr;
    const bool detect = entry->getDetectAlpha();
    if (!picture->readDetect(*stream, 0, detect))
        return nullptr;
    // The detected alpha replaces the entry's setting, and detection is switched off so that a
    // later load uses the stored result.
    if (detect) {
        entry->setAlphaChannel(picture->hasAlphaChannel());
        entry->setDetectAlpha(false);
    }
    picture->setUseLegacyAlphaCompositing(Lib::isSetUseLegacyAlphaCompositing());
    return picture.release();
}

// Removes an entry only when nothing refers to it; an unknown id or one still in use returns
// false.
bool PictureManager::removeResource(std::uint32_t id)
{
    auto found = m_entries.find(id);
    if (found == m_entries.end() || found->second->getRefCount() != 0)
        return false;
    // The map holds plain pointers, so erasing alone would leak the entry; the delete must come
    // first, while the iterator is still valid.
    delete found->second;
    m_entries.erase(found);
    return true;
}

} // namespace OV::QGL
