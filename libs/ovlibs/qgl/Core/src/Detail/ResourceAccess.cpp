/*
 * Forwards the resource requests of forms and controls to the manager objects, so that callers can
 * work with forward declarations while the full manager types are needed here.
 */
#include "Detail/ResourceAccess.h"

#include "gp/Stream.h"
#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

std::unique_ptr<OV::GP::Stream> fetchFormResource(const ResourceManager& manager, std::uint32_t id)
{
    // The unique_ptr takes over the raw pointer, so the stream is deleted when the caller lets go
    // of it.
    return std::unique_ptr<OV::GP::Stream>(manager.getResource(id, ResourceManager::getFormResourceType()));
}

PictureManager* pictureManagerOf(const ResourceManager& manager)
{
    return manager.getPictureManager();
}

FontManager* fontManagerOf(const ResourceManager& manager)
{
    return manager.getFontManager();
}

OV::UIA::Picture* allocPicture(PictureManager& manager, std::uint32_t id)
{
    return manager.allocResource(id, false);
}

void releasePicture(PictureManager& manager, std::uint32_t id)
{
    manager.releaseResource(id);
}

std::uint32_t mapControlId(const ResourceManager& manager, std::uint32_t formId, std::uint32_t controlId)
{
    return manager.getGeneralControlId(formId, controlId);
}

} // namespace OV::QGL::DETAIL
