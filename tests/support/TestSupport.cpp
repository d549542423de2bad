/*
 * Makes temporary folders and overrides environment variables for the life of an object, undoing
 * both in destructors. ScopedHome joins the two: its folder is made first, under the outer TMPDIR,
 * then the variables are pointed below it. Members die in reverse order, so the environment is
 * restored before the folder goes.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace tessora::test {

TempDir::TempDir()
{
    // An empty TMPDIR counts as unset.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessora-test-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Without owner rights on the folder its contents could not be deleted; ec takes file errors,
    // as a throwing destructor would end the process.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& bytes) const
{
    auto p = m_path / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    return p;
}

std::string TempDir::read(const std::string& relative) const
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(m_path / relative, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : m_name(std::move(name))
{
    // Copied before setenv can invalidate the pointer; a variable set to empty is kept apart from
    // an unset one.
    if (const char* old = std::getenv(m_name.c_str()))
        m_old = old;
    if (value)
        ::setenv(m_name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedHome::ScopedHome()
{
    const auto root = m_dir.path();
    const std::pair<const char*, const char*> vars[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_CONFIG_DIRS", "etc/xdg"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "run"},
        {"TESSORA_SHARED_DIR", "shared"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& [name, rel] : vars) {
        auto p = root / rel;
        std::filesystem::create_directories(p);
        m_env.push_back(std::make_unique<ScopedEnv>(name, p.string()));
    }
    // Unset, so that inherited values cannot lead to folders outside the temporary one.
    for (const char* name : {"XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR", "XDG_MUSIC_DIR", "XDG_PICTURES_DIR"})
        m_env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
}

} // namespace tessora::test
