/*
 * Keeps its own copies of the name, folder and library file given at construction and returns the
 * paths by value.
 */
#include "Database/BFileLibraryInfo.h"

#include <utility>

BFileLibraryInfo::BFileLibraryInfo(std::string name, const BFileName& basePath, const BFileName& libraryFile)
    : m_name(std::move(name)), m_basePath(basePath), m_libraryFile(libraryFile)
{
}

BFileName BFileLibraryInfo::getBasePath() const
{
    return m_basePath;
}

BFileName BFileLibraryInfo::getLibraryFile() const
{
    return m_libraryFile;
}
