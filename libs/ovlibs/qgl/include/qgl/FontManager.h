#pragma once
// OV::QGL::FontManager: the fonts of one resource manager, by id, each made from its "FNT "
// resource on first use, primed by an "FM  " table. It owns the TrueType font data and sized-face
// managers its fonts share, and borrows the picture manager its picture fonts come from.
// Main thread only.

#include <cstdint>

#include "qgl/Font.h"
#include "qgl/ResourceManager.h"

namespace OV::QGL {

class PictureManager;

namespace DETAIL {
class FontDataManager;
class SizedFontDataManager;
} // namespace DETAIL

class FontManager : public DETAIL::ResourceManagerBase<DETAIL::ResourceEntry<Font>> {
public:
    // Makes the data managers that are not given.
    explicit FontManager(PictureManager* pictures, DETAIL::FontDataManager* fontData = nullptr,
                         DETAIL::SizedFontDataManager* sizedFontData = nullptr);
    ~FontManager() override;

    bool init(std::uint32_t tableID) override;
    // The sized faces first, then the font files, then the fonts.
    void deInit() override;
    Font* createAndInitResource(DETAIL::ResourceEntry<Font>* entry, std::uint32_t id, bool flag) const override;
    const char* getResourceType() const override { return "FM  "; }

    PictureManager* getPictureManager() const noexcept { return m_pictureManager; }
    DETAIL::FontDataManager* getFontDataManager() const noexcept { return m_fontDataManager; }
    DETAIL::SizedFontDataManager* getSizedFontDataManager() const noexcept { return m_sizedFontDataManager; }

private:
    PictureManager* m_pictureManager;
    DETAIL::FontDataManager* m_fontDataManager;
    DETAIL::SizedFontDataManager* m_sizedFontDataManager;
};

} // namespace OV::QGL
