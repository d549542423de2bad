#pragma once
// OV::QGL::PictureManager: the pictures of one resource manager, by id, loaded from "XTGA"
// resources and primed with their properties by a "PM  " table. A PictureEntry keeps the
// properties (and applies them to its picture) even while the picture is not loaded, so a reload
// gets them again. Main thread only.

#include <cstdint>

#include "qgl/ResourceManager.h"
#include "uia/Picture.h"

namespace OV::QGL {

namespace DETAIL {

class PictureEntry : public ResourceEntry<UIA::Picture>, public UIA::PictureProperties {
public:
    PictureEntry() = default;
    ~PictureEntry() override = default;

    // Stores the picture and applies the entry's properties to it.
    void setResource(UIA::Picture* picture) override;
    // The properties record; clears detect-alpha and always succeeds.
    bool read(GP::Stream& stream) override;
    bool write(GP::Stream& stream) const override;

    // Each stores the property and, with the picture loaded, sets it on the picture too.
    void setAlphaChannel(bool alpha) override;
    void setVertResizable(bool resizable) override;
    void setHorzResizable(bool resizable) override;
    void setHorizontalAnimation(bool horizontal) override;
    void setAnimationOrientation(eOrientation orientation) override;
    void setFixedTop(std::int32_t pixels) override;
    void setFixedBottom(std::int32_t pixels) override;
    void setFixedLeft(std::int32_t pixels) override;
    void setFixedRight(std::int32_t pixels) override;
    void setNumAnimations(std::uint32_t count) override;

    // Set while the alpha flag is to come from the picture data: entries the manager made for ids
    // no table listed, until their first load.
    bool getDetectAlpha() const noexcept { return m_detectAlpha; }
    void setDetectAlpha(bool detect) noexcept { m_detectAlpha = detect; }

private:
    bool m_detectAlpha = true;
};

} // namespace DETAIL

class PictureManager : public DETAIL::ResourceManagerBase<DETAIL::PictureEntry> {
public:
    PictureManager() = default;
    ~PictureManager() override = default;

    const char* getResourceType() const override { return "PM  "; }
    // Decodes the "XTGA" resource of the id (PNG, JPEG or TGA).
    UIA::Picture* createAndInitResource(DETAIL::PictureEntry* entry, std::uint32_t id, bool flag) const override;

    // False while the id has holders or no entry; else the entry and its picture go.
    bool removeResource(std::uint32_t id);
};

} // namespace OV::QGL
