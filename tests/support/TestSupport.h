#pragma once
// Shared fixtures for the unit tests: real temporary folders and scoped environment overrides,
// so tests never touch the user's real folders.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// Process-wide settings (BOptions and the like) a test changes: Set remembers the value it
// replaces, and every one is put back, newest first, when the restorer goes, so a failed
// assertion that ends the test early leaks nothing into later tests. A fixture member, or a
// local object of the test body.
class SettingsRestorer {
public:
    SettingsRestorer() = default;
    ~SettingsRestorer() { Restore(); }
    SettingsRestorer(const SettingsRestorer&) = delete;
    SettingsRestorer& operator=(const SettingsRestorer&) = delete;

    template <class T, class U>
    void Set(T& setting, U&& value)
    {
        m_undo.emplace_back([&setting, old = setting]() mutable { setting = std::move(old); });
        setting = std::forward<U>(value);
    }

    void Restore()
    {
        while (!m_undo.empty()) {
            m_undo.back()();
            m_undo.pop_back();
        }
    }

private:
    std::vector<std::function<void()>> m_undo;
};

} // namespace tessora::test
