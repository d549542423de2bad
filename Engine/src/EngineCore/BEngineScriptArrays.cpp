// Script arrays moved between a script and its array files. The command works on a copy of the
// array's values: the file routines never touch the live variable, and a load reaches the script
// only through the parser's replacement job, so no callback sees a half-loaded array.
//
// A path a script names (mode 3) is outside input: a relative name resolves in the script's own
// folder, and whatever it becomes must lie inside the instrument's folders once links and ".."
// steps are resolved; anything else is refused before a file is opened.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BContentResManager.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BLibrary.h"
#include "Core/BOptions.h"
#include "Core/BResourceContainer.h"
#include "Core/BString.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kDialogFolder = 0; // user documents, through the array dialogs
constexpr int kDataFolder = 1;   // the instrument's data folder
constexpr int kResource = 2;     // the instrument's array resource, through the dialogs
constexpr int kGivenPath = 3;    // the path the script gives

constexpr const char* kDataFolderName = "Data";
constexpr const char* kExtension = ".ota";

constexpr const char* kNoResourceContainer = "No resource container path defined!";
constexpr const char* kExtensionAdded = "%s was saved as %s.ota (correct extension added)";
constexpr const char* kNoPermission = "%s could not be written. This might be caused because of Tessora not having "
                                      "permission to write to the requested location.";
constexpr const char* kNoLocation = "%s could not be written because the requested write location does not exist.";
constexpr const char* kOutsideFolders = "%s lies outside the instrument's folders and was refused.";

fs::path osPath(const BFileName& name)
{
    return name.IsEmpty() ? fs::path() : fs::path(name.getOSPath());
}

BFileName fileName(const fs::path& path)
{
    BFileName name;
    name.FromOSPathUnicode(path.string().c_str(), BFileName::kStylePosix);
    return name;
}

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

bool makeFolder(const fs::path& path)
{
    std::error_code error;
    fs::create_directories(path, error);
    return isFolder(path);
}

// Where one command reads or writes, with what it tells the script.
class ArrayFileCommand {
public:
    ArrayFileCommand(BEngine& engine, int programIdx, BScriptParser& parser, const char* name, bool save)
        : m_engine(engine)
        , m_program(programIdx >= 0 ? engine.GetProgram(programIdx) : nullptr)
        , m_parser(parser)
        , m_name(name)
        , m_fileName(std::string(name + 1) + kExtension)
        , m_save(save)
        , m_library(m_program != nullptr ? m_program->getLibrary() : nullptr)
    {
    }

    bool run(int mode, const char* path)
    {
        if (strings() ? !m_parser.getStringArrayValues(m_name.c_str(), m_strings)
                    : !m_parser.getArrayValues(m_name.c_str(), m_values))
            return false;
        switch (mode) {
        case kDialogFolder: return throughDialog(dialogFile());
        case kResource: return throughDialog(resourceFile());
        case kDataFolder: {
            const fs::path folder = dataFolder();
            return !folder.empty() && direct(folder / m_fileName);
        }
        case kGivenPath: {
            const fs::path file = givenFile(path != nullptr ? path : "");
            return !file.empty() && direct(file);
        }
        default: return false;
        }
    }

private:
    void tell(const char* format, const std::string& a, const std::string& b = std::string())
    {
        char text[1024];
        std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
        m_engine.IO_SetScriptMessage(text);
    }

    bool strings() const { return m_name.front() == '!'; }
    bool multi() const { return m_program == nullptr; }

    static fs::path userDocuments() { return osPath(BOptions::GetUserDocPath()); }

    // The library's name as one folder name; empty for a name that would be a step or a path
    // (the name comes from the library's own files).
    std::string libraryFolder() const
    {
        const std::string name = m_library != nullptr ? m_library->getName() : std::string();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return std::string();
        return name;
    }

    // Mode 0: the library's "Data" folder among the user's documents, or the one beside the
    // instrument's file; the user documents folder when that cannot be made (saving) or is
    // missing (loading).
    BFileName dialogFile() const
    {
        fs::path folder;
        if (m_library != nullptr) {
            const fs::path documents = userDocuments();
            if (!documents.empty() && !libraryFolder().empty())
                folder = documents / libraryFolder() / kDataFolderName;
        } else if (!multi() && !m_program->instrumentFileName.IsEmpty()) {
            folder = osPath(m_program->instrumentFileName.GetPathOnly()) / kDataFolderName;
        }
        if (folder.empty() || !(m_save ? makeFolder(folder) : isFolder(folder)))
            folder = userDocuments();
        return folder.empty() ? BFileName() : fileName(folder / m_fileName);
    }

    // Mode 2: the instrument's array resource; a new one goes into the data folder of its first
    // resource folder.
    BFileName resourceFile() const
    {
        if (multi()) {
            const fs::path documents = userDocuments();
            return documents.empty() ? BFileName() : fileName(documents / m_fileName);
        }
        BFileName found = m_program->getResourcePath(BString(m_fileName.c_str()), bengine_consts::ResData);
        if (!found.IsEmpty() || !m_save || m_program->contentResManager == nullptr)
            return found;
        // A save goes to the first loose resource folder; missing candidates are empty entries.
        const BFileName base = m_program->contentResManager->getResourceWorkFolder();
        if (base.IsEmpty())
            return BFileName();
        const char* kind = BResourceContainer::ResourceFolderOf(bengine_consts::ResData);
        return fileName(osPath(base) / kind / m_fileName);
    }

    // Mode 1: the library's "Data" folder in the user's application data (where a save goes and
    // a load looks first), else the one in its content folder; beside the resource container
    // for an instrument outside libraries.
    fs::path dataFolder()
    {
        if (multi())
            return userDocuments();
        if (m_library != nullptr) {
            const fs::path appData = osPath(BOptions::GetAppDataPath());
            const fs::path user = appData.empty() || libraryFolder().empty()
                                      ? fs::path()
                                      : appData / libraryFolder() / kDataFolderName;
            const fs::path base = osPath(m_library->getBasePath()) / kDataFolderName;
            if (m_save)
                return !user.empty() && makeFolder(user) ? user : base;
            std::error_code error;
            return !user.empty() && fs::exists(user / m_fileName, error) ? user : base;
        }
        const BFileName& container = m_program->uiInfo.resourceBaseFile;
        if (container.IsEmpty()) {
            m_engine.IO_SetScriptMessage(kNoResourceContainer);
            return fs::path();
        }
        return osPath(container.GetPathOnly()) / kDataFolderName;
    }

    // The folders a script-given path may lead into.
    std::vector<fs::path> ownFolders() const
    {
        std::vector<fs::path> roots{fs::path(m_parser.GetBasePath())};
        if (multi()) {
            roots.push_back(userDocuments());
            return roots;
        }
        roots.push_back(osPath(m_program->instrumentFileName.GetPathOnly()));
        roots.push_back(osPath(m_program->uiInfo.resourceBaseFile.GetPathOnly()));
        if (m_program->contentResManager != nullptr)
            for (const BFileName& base : m_program->contentResManager->getResourceBasePaths())
                if (base.GetPathType() == BFileName::kPathOrdinary)
                    roots.push_back(osPath(base));
        if (m_library != nullptr) {
            roots.push_back(osPath(m_library->getBasePath()));
            const fs::path documents = userDocuments();
            const fs::path appData = osPath(BOptions::GetAppDataPath());
            if (!libraryFolder().empty() && !documents.empty())
                roots.push_back(documents / libraryFolder());
            if (!libraryFolder().empty() && !appData.empty())
                roots.push_back(appData / libraryFolder());
        }
        return roots;
    }

    static bool liesBelow(const fs::path& file, const fs::path& root)
    {
        auto f = file.begin();
        for (auto r = root.begin(); r != root.end(); ++r, ++f) {
            if (r->empty() && std::next(r) == root.end())
                break; // a root given with a trailing separator
            if (f == file.end() || *f != *r)
                return false;
        }
        return f != file.end();
    }

    // Mode 3: the given path with the extension made right, when it stays inside the
    // instrument's folders with its links and ".." steps resolved.
    fs::path givenFile(std::string given)
    {
        if (given.empty())
            return fs::path();
        BFileName asName;
        asName.FromOSPathUnicode(given.c_str(), BFileName::kStylePosix);
        const bool addExtension = asName.GetExtensionUnicode(true) != "OTA";
        fs::path file(addExtension ? given + kExtension : given);
        if (file.is_relative()) {
            if (m_parser.GetBasePath().empty()) {
                tell(kOutsideFolders, given);
                return fs::path();
            }
            file = fs::path(m_parser.GetBasePath()) / file;
        }
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(file, error);
        bool inside = false;
        if (!error) {
            for (const fs::path& root : ownFolders()) {
                if (root.empty())
                    continue;
                std::error_code rootError;
                const fs::path canonicalRoot = fs::weakly_canonical(root, rootError);
                if (!rootError && liesBelow(resolved, canonicalRoot)) {
                    inside = true;
                    break;
                }
            }
        }
        if (!inside) {
            tell(kOutsideFolders, given);
            return fs::path();
        }
        if (addExtension && m_save)
            tell(kExtensionAdded, given, given);
        return resolved;
    }

    // Modes 1 and 3: the file routines themselves; a save makes the file's folder when missing.
    bool direct(const fs::path& file)
    {
        const BFileName name = fileName(file);
        if (!m_save) {
            if (!BFile::PathExists(name))
                return false;
            return strings() ? BScriptParser::loadStringArrayFromFile(m_name, m_strings, name, false) &&
                                   m_parser.setStringArrayValues(m_name.c_str(), m_strings)
                             : BScriptParser::loadArrayFromFile(m_name, m_values, name, false) &&
                                   m_parser.setArrayValues(m_name.c_str(), m_values);
        }
        const fs::path folder = file.parent_path();
        if (!isFolder(folder) && !makeFolder(folder)) {
            tell(kNoLocation, file.string());
            return false;
        }
        const bool written = strings() ? BScriptParser::saveStringArrayToFile(m_name, m_strings, name)
                                       : BScriptParser::saveArrayToFile(m_name, m_values, name);
        if (!written)
            tell(kNoPermission, file.string());
        return written;
    }

    // Modes 0 and 2: the engine's array dialogs, which let the user pick the file.
    bool throughDialog(const BFileName& file)
    {
        if (file.IsEmpty())
            return false;
        BEngineDialogs& dialogs = m_engine.GetEngineDialogs();
        if (m_save)
            return strings() ? dialogs.saveScriptStringArray(m_name, m_strings, file)
                             : dialogs.saveScriptArray(m_name, m_values, file);
        return strings() ? dialogs.loadScriptStringArray(m_name, m_strings, file) &&
                               m_parser.setStringArrayValues(m_name.c_str(), m_strings)
                         : dialogs.loadScriptArray(m_name, m_values, file) &&
                               m_parser.setArrayValues(m_name.c_str(), m_values);
    }

    BEngine& m_engine;
    const BProgram* m_program;
    BScriptParser& m_parser;
    const std::string m_name;
    const std::string m_fileName;
    const bool m_save;
    const BLibrary* m_library;
    std::vector<int> m_values;
    std::vector<RT_MEM::String> m_strings;
};

BScriptParser* scriptOf(const BEngine& engine, int programIdx, int scriptSlot)
{
    if (programIdx >= 0)
        return engine.GetScriptParserFor(programIdx, scriptSlot);
    const BBank* multi = engine.GetBank();
    if (multi == nullptr || scriptSlot < 0 || scriptSlot >= BBank::kNumScriptSlots)
        return nullptr;
    return multi->scriptParsers[scriptSlot];
}

} // namespace

bool BEngine::IO_ScriptArrayToFile(int programIdx, int scriptSlot, const char* name, bool save, int jobId, int mode,
                                   const char* path)
{
    bool done = false;
    // A name is its type character and at least one more; it becomes a file name, so it holds
    // no folder separator.
    if (name != nullptr && name[0] != '\0' && name[1] != '\0' && std::strchr(name, '/') == nullptr)
        if (BScriptParser* parser = scriptOf(*this, programIdx, scriptSlot))
            done = ArrayFileCommand(*this, programIdx, *parser, name, save).run(mode, path);
    if (jobId != -1)
        IO_CallScriptAsyncOut(jobId, static_cast<std::uint8_t>(done));
    return done;
}
