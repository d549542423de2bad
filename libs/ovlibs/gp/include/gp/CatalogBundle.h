#pragma once
// OV::GP::CatalogBundle: the folder that holds the application's localised resources, the
// stand-in for the application bundle. Its localisations are the subfolders "<name>.lproj";
// a resource is "<name>.<type>" in one of them or at the top. The process-wide handle is the
// resources folder of the running program (platform::resourcesFolder(), overridable with
// TESSORA_RESOURCES_DIR), resolved on first use and cached until releaseCurrentDSOHandle.
// Any thread; the handle is resolved and released under a lock.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace OV::GP {

class CatalogBundle {
public:
    explicit CatalogBundle(boost::filesystem::path resources) : m_resources(std::move(resources)) {}

    const boost::filesystem::path& resourcesPath() const { return m_resources; }
    // The names of the localisations (without ".lproj"), sorted.
    std::vector<std::string> localizations() const;
    // The regular file "<name>.<type>" in the subfolder (none when empty); an empty path when
    // it is missing, or when a component is not a plain file name (empty, ".", "..", or holding "/").
    boost::filesystem::path findResource(const std::string& name, const std::string& type,
                                         const std::string& subfolder) const;

private:
    boost::filesystem::path m_resources;
};

// The cached handle; null when the program has no resources folder.
const CatalogBundle* getCurrentDSOHandle();
// Releases and clears the cached handle; the next getCurrentDSOHandle resolves it again.
void releaseCurrentDSOHandle();

} // namespace OV::GP
