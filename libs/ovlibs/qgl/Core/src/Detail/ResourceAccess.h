#pragma once
// What forms and controls need of the resource manager, in one place: the form resource stream,
// the picture and font managers, pictures by id and the locale's control id mapping.

#include <cstdint>
#include <memory>

namespace OV::GP {
class Stream;
}
namespace OV::UIA {
class Picture;
}

namespace OV::QGL {
class FontManager;
class PictureManager;
class ResourceManager;
} // namespace OV::QGL

namespace OV::QGL::DETAIL {

// The "FRM " resource of that id, little-endian; null when there is none.
std::unique_ptr<OV::GP::Stream> fetchFormResource(const ResourceManager& manager, std::uint32_t id);
PictureManager* pictureManagerOf(const ResourceManager& manager);
FontManager* fontManagerOf(const ResourceManager& manager);
OV::UIA::Picture* allocPicture(PictureManager& manager, std::uint32_t id);
void releasePicture(PictureManager& manager, std::uint32_t id);
std::uint32_t mapControlId(const ResourceManager& manager, std::uint32_t formId, std::uint32_t controlId);

} // namespace OV::QGL::DETAIL
