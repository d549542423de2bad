#include "Detail/ResourceAccess.h"

#include "gp/Stream.h"
#include "qgl/ResourceManager.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

// The resource manager does not serve UI resources yet: no forms, pictures or fonts load.
std::unique_ptr<OV::GP::Stream> fetchFormResource(const ResourceManager&, std::uint32_t)
{
    return nullptr;
}

PictureManager* pictureManagerOf(const ResourceManager&)
{
    return nullptr;
}

FontManager* fontManagerOf(const ResourceManager&)
{
    return nullptr;
}

OV::UIA::Picture* allocPicture(PictureManager&, std::uint32_t)
{
    return nullptr;
}

void releasePicture(PictureManager&, std::uint32_t) {}

std::uint32_t mapControlId(const ResourceManager&, std::uint32_t, std::uint32_t controlId)
{
    return controlId;
}

} // namespace OV::QGL::DETAIL
