#pragma once
// Installs the tests' own stand-in for the REX loop library (tests/fakerex) into a temporary
// folder and points the binding at it; the destructor unloads the library and restores the
// binding's search by name. Only suites built with TESSORA_FAKE_REX_DIR include this.

#include "TestSupport.h"

#include "platform/RexLoops.h"
#include "platform/RexLoopsTesting.h"

#include <filesystem>
#include <string>

namespace tessora::test {

class FakeRexFolder {
public:
    FakeRexFolder() { platform::rex::REXSetLibraryFolderForTesting(m_dir.str()); }
    ~FakeRexFolder()
    {
        while (platform::rex::REXLibraryLoaded())
            platform::rex::REXUnloadDLL();
        platform::rex::REXSetLibraryFolderForTesting({});
    }
    FakeRexFolder(const FakeRexFolder&) = delete;
    FakeRexFolder& operator=(const FakeRexFolder&) = delete;

    // Installs build `variant` ("sound", "init_fails", "missing_entry") as `name` (one of the
    // binding's library file names): the file `name`.`version` reached through a link `name`, or
    // with an empty version the plain file `name`.
    void install(const std::string& name, const std::string& version, const std::string& variant = "sound") const
    {
        const std::filesystem::path built = std::filesystem::path(TESSORA_FAKE_REX_DIR) / ("fake_rex_" + variant + ".so");
        if (version.empty()) {
            std::filesystem::copy_file(built, m_dir / name);
            return;
        }
        const std::string versioned = name + "." + version;
        std::filesystem::copy_file(built, m_dir / versioned);
        std::filesystem::create_symlink(versioned, m_dir / name);
    }

    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
};

} // namespace tessora::test
