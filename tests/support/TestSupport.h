#pragma once
// Shared fixtures for the unit tests: real temporary folders and scoped environment overrides,
// so tests never touch the user's real folders.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessora::test {

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // Writes bytes to a file below the folder, creating parent folders.
    std::filesystem::path write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;

private:
    std::filesystem::path m_path;
};

// Sets (or with nullopt unsets) an environment variable for the scope of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Points HOME and every XDG folder variable at folders below one temporary folder.
class ScopedHome {
public:
    ScopedHome();
    const TempDir& dir() const { return m_dir; }
    std::filesystem::path home() const { return m_dir.path() / "home"; }

private:
    TempDir m_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

} // namespace tessora::test
