/*
 * Holds a library's identity and folder and derives its info container's path from them.
 */
#include "Database/BLibraryInfo.h"

#include <utility>

namespace {

constexpr std::uint32_t kLegacyLibraryNumbering = 50736;

} // namespace

BLibraryInfo::BLibraryInfo(std::uint32_t libraryID, std::string name, const BFileName& basePath)
    : m_libraryID(libraryID), m_name(std::move(name)), m_basePath(basePath)
{
}

BFileName BLibraryInfo::getBasePath() const
{
    return m_basePath;
}

bool BLibraryInfo::GetInfoOtxPath(BFileName& out) const
{
    if (m_libraryID == kLegacyLibraryNumbering)
        return false;
    // Built in a local, with out assigned last; a library named "Piano" gives "Piano_info.otx" in
    // its folder. Whether that file exists is not checked.
    BFileName path = getBasePath();
    path.Concat(BFileName((m_name + "_info.otx").c_str(), false));
    out = path;
    return true;
}
