#include "gp/CatalogBundle.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <boost/filesystem/operations.hpp>

#include "platform/Folders.h"

namespace OV::GP {

namespace fs = boost::filesystem;

namespace {

const std::string kLocalizationSuffix = ".lproj";

bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::mutex g_handleMutex;
std::unique_ptr<CatalogBundle> g_handle;
bool g_resolved = false;

std::unique_ptr<CatalogBundle> resolveCurrentDSOHandle()
{
    const std::string folder = platform::resourcesFolder();
    if (folder.empty())
        return nullptr;
    boost::system::error_code ec;
    fs::path canonical = fs::canonical(fs::path(folder), fs::current_path(ec), ec);
    if (ec || !fs::is_directory(canonical, ec))
        return nullptr;
    return std::make_unique<CatalogBundle>(canonical);
}

} // namespace

std::vector<std::string> CatalogBundle::localizations() const
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(m_resources, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > kLocalizationSuffix.size() &&
            name.compare(name.size() - kLocalizationSuffix.size(), kLocalizationSuffix.size(), kLocalizationSuffix) == 0 &&
            fs::is_directory(it->status()))
            names.push_back(name.substr(0, name.size() - kLocalizationSuffix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

fs::path CatalogBundle::findResource(const std::string& name, const std::string& type, const std::string& subfolder) const
{
    const std::string fileName = type.empty() ? name : name + "." + type;
    if (!isPlainName(name) || !isPlainName(fileName) || (!subfolder.empty() && !isPlainName(subfolder)))
        return {};
    fs::path path = subfolder.empty() ? m_resources / fileName : m_resources / subfolder / fileName;
    boost::system::error_code ec;
    return fs::is_regular_file(path, ec) ? path : fs::path();
}

const CatalogBundle* getCurrentDSOHandle()
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    if (!g_resolved) {
        g_handle = resolveCurrentDSOHandle();
        g_resolved = true;
    }
    return g_handle.get();
}

void releaseCurrentDSOHandle()
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    g_handle.reset();
    g_resolved = false;
}

} // namespace OV::GP
