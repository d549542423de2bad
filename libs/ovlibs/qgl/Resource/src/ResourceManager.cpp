/*
 * Owns a picture manager and a font manager and brings them up and down together. Pictures come
 * first, because the font manager is given a pointer to the picture manager; teardown runs the
 * other way round. init either leaves both ready or undoes what it began, and addResources works
 * only between init and deInit.
 */
#include "qgl/ResourceManager.h"

#include "qgl/FontManager.h"
#include "qgl/PictureManager.h"

namespace OV::QGL {

namespace DETAIL {
std::uint32_t ResourceManagerStatic::s_uResourceImportOffset = 0;
std::uint32_t ResourceRefBase::s_uResourceImportOffset = 0;
} // namespace DETAIL

ResourceManager::~ResourceManager() = default;

GP::Stream* ResourceManager::getResource(std::uint32_t id, const char* type) const
{
    return UIA::AppModule::getResource(id, type, GP::Endian::eLittleEndian);
}

bool ResourceManager::init(std::uint32_t pictureTableID, std::uint32_t fontTableID)
{
    if (m_initialized)
        return true;
    m_pictureManager = createPictureManager();
    if (m_pictureManager->init(pictureTableID)) {
        m_fontManager = createFontManager(m_pictureManager);
        if (m_fontManager->init(fontTableID)) {
            m_initialized = true;
            return true;
        }
    }
    // deInit tears down only an initialised manager: mark this one so for the undo.
    m_initialized = true;
    deInit();
    return false;
}

bool ResourceManager::addResources(std::uint32_t pictureTableID, std::uint32_t fontTableID)
{
    if (!m_initialized || (pictureTableID == 0 && fontTableID == 0))
        return false;
    bool ok = true;
    // An id of 0 means no table of that kind. The call stands left of the &&, so the font table is
    // still added after the picture table has failed, and the result stays false.
    if (pictureTableID != 0)
        ok = m_pictureManager->addResources(pictureTableID) && ok;
    if (fontTableID != 0)
        ok = m_fontManager->addResources(fontTableID) && ok;
    return ok;
}

void ResourceManager::deInit()
{
    if (!m_initialized)
        return;
    if (m_fontManager != nullptr) {
        m_fontManager->deInit();
        delete m_fontManager;
    }
    if (m_pictureManager != nullptr) {
        m_pictureManager->deInit();
        delete m_pictureManager;
    }
    // Cleared so that a later init starts afresh and a second deInit finds nothing to delete.
    m_fontManager = nullptr;
    m_pictureManager = nullptr;
    m_initialized = false;
}

PictureManager* ResourceManager::createPictureManager()
{
    return new PictureManager();
}

FontManager* ResourceManager::createFontManager(PictureManager* pictures)
{
    return new FontManager(pictures);
}

} // namespace OV::QGL
