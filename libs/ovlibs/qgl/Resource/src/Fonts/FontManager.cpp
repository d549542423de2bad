#include "qgl/FontManager.h"

#include <memory>

#include "qgl/PictureManager.h"
#include "qgl/TrueTypeFontData.h"

namespace OV::QGL {

FontManager::FontManager(PictureManager* pictures, DETAIL::FontDataManager* fontData,
                         DETAIL::SizedFontDataManager* sizedFontData)
    : m_pictureManager(pictures), m_fontDataManager(fontData != nullptr ? fontData : new DETAIL::FontDataManager()),
      m_sizedFontDataManager(sizedFontData != nullptr ? sizedFontData
                                                      : new DETAIL::SizedFontDataManager(m_fontDataManager))
{
}

FontManager::~FontManager()
{
    if (m_initialized)
        deInit();
    // Fonts first: they give their size data back to managers that must still exist.
    clearEntries();
    delete m_sizedFontDataManager;
    delete m_fontDataManager;
}

bool FontManager::init(std::uint32_t tableID)
{
    if (!ResourceManagerBase::init(tableID))
        return false;
    m_fontDataManager->init(0);
    m_sizedFontDataManager->init(0);
    return true;
}

void FontManager::deInit()
{
    m_sizedFontDataManager->deInit();
    m_fontDataManager->deInit();
    ResourceManagerBase::deInit();
}

Font* FontManager::createAndInitResource(DETAIL::ResourceEntry<Font>*, std::uint32_t id, bool) const
{
    if (m_pictureManager == nullptr)
        return nullptr;
    auto font = std::make_unique<Font>();
    std::unique_ptr<GP::Stream> stream(UIA::AppModule::getResource(id, "FNT ", GP::Endian::eLittleEndian));
    if (!stream || !font->read(*stream))
        return nullptr;
    font->init(m_pictureManager, const_cast<FontManager*>(this));
    return font.release();
}

} // namespace OV::QGL
