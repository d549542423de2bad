#include "Database/BLibraryInfo.h"

#include <utility>

BLibraryInfo::BLibraryInfo(std::uint32_t libraryID, std::string name, const BFileName& basePath)
    : m_libraryID(libraryID), m_name(std::move(name)), m_basePath(basePath)
{
}

BFileName BLibraryInfo::getBasePath() const
{
    return m_basePath;
}
