#include "gp/FileTypeManager.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "gp/FileContainerFormat.h"
#include "gp/FileName.h"
#include "gp/FileTypeLookup.h"
#include "gp/StringUtil.h"
#include "platform/FinderInfo.h"

namespace OV::GP {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<FileTypeDescr>> types;
    std::vector<std::unique_ptr<FileTypeGroupDescr>> groups;
    std::array<const FileTypeDescr*, eStdFileTypeCount> stdTypes{};
    std::array<const FileTypeGroupDescr*, eStdGroupTypeCount> stdGroups{};
    bool initialized = false;
    std::int32_t registrations = 0;
    std::int32_t openTypePosition = -1;
    std::int32_t openGroupPosition = -1;
    FileTypeManager::RegistrationHandle stdHandle;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

bool batchOpen(const Registry& r)
{
    return r.openTypePosition >= 0 && r.openGroupPosition >= 0;
}

bool extensionsMatch(const std::string& registered, const std::string& wanted)
{
    if (FileName::isCaseSensitive())
        return registered == wanted;
    std::string a = registered;
    std::string b = wanted;
    StringUtil::toLower(a);
    StringUtil::toLower(b);
    return a == b;
}

bool hasCode(const FileTypeDescr& type, FileTypeMacMagic code)
{
    const auto& codes = type.getMacTypes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// ---- the table that file names use ---------------------------------------------------------

const FileTypeDescr* lookupStdType(int index)
{
    return FileTypeManager::getStdType(static_cast<eStdFileType>(index));
}

const FileTypeDescr* lookupExtension(const std::string& extension)
{
    return FileTypeManager::getUniqueTypeForExtension(CharSequence<char>(extension));
}

const FileTypeDescr* lookupMacMagic(std::uint32_t code)
{
    return FileTypeManager::getUniqueTypeForMacMagic(FileTypeMacMagic(code));
}

std::size_t lookupGroupSize(const FileTypeGroupDescr* group)
{
    return group ? group->getTypes().size() : 0;
}

const FileTypeDescr* lookupGroupMember(const FileTypeGroupDescr* group, std::size_t index)
{
    return group && index < group->getTypes().size() ? group->getTypes()[index] : nullptr;
}

const FileTypeLookup kLookup{lookupStdType, lookupExtension, lookupMacMagic, FileTypeManager::determineType,
                             lookupGroupSize, lookupGroupMember};

struct StdTypeRow {
    const char* name;
    const char* description;
    std::vector<const char*> extensions;
    std::vector<const char*> codes;
};

const std::array<StdTypeRow, eStdFileTypeCount>& stdTypeRows()
{
    static const std::array<StdTypeRow, eStdFileTypeCount> rows{{
        {"Unknown", "All Files", {"*"}, {"????"}},
        {"Directory", "Directories", {"*"}, {"????"}},
        {"Volume", "Volumes", {"*"}, {"????"}},
        {"WAV File", "WAV Files", {"wav"}, {"WAVE", "WAV ", ".WAV"}},
        {"AIFF File", "AIFF Files", {"aif", "aiff"}, {"AIFF"}},
        {"SD2 File", "SD2 Files", {"sd2"}, {"Sd2f"}},
        {"MIDI File", "MIDI Files", {"mid"}, {"Midi"}},
        {"Executable File", "Executable Files", {"app"}, {"APPL"}},
        {"Dynamic Link Library", "Dynamic Link Libraries", {"dylib"}, {"BNDL", "aPcs"}},
        {"GIF File", "GIF Files", {"gif"}, {"GIF "}},
        {"Bitmap File", "Bitmap Files", {"bmp"}, {"BMPf"}},
        {"Picture File", "Picture Files", {"pic"}, {"PICT"}},
        {"JPEG File", "JPEG Files", {"jpeg", "jpg", "jpe", "jfif", "jif"}, {"JPEG"}},
        {"PNG File", "PNG Files", {"png"}, {"PNGf"}},
        {"True Type Font", "True Type Fonts", {"ttf"}, {"tfil"}},
        {"XML File", "XML Files", {"xml"}, {"????"}},
    }};
    return rows;
}

} // namespace

// ---- lifecycle and batches -----------------------------------------------------------------

bool FileTypeManager::init()
{
    Registry& r = registry();
    if (r.initialized)
        return true;
    r.initialized = true;
    RegistrationHandle handle;
    if (!batchOpen(r))
        handle = beginRegister();

    for (std::size_t i = 0; i < stdTypeRows().size(); ++i) {
        const StdTypeRow& row = stdTypeRows()[i];
        const FileTypeDescr* type = registerType(row.name, row.description, row.extensions.front(), row.codes.front());
        for (std::size_t e = 1; e < row.extensions.size(); ++e)
            registerExtensionForType(row.extensions[e], type);
        if (type) {
            std::lock_guard<std::mutex> lock(r.mutex);
            auto* own = const_cast<FileTypeDescr*>(type);
            for (std::size_t c = 1; c < row.codes.size(); ++c)
                own->m_macTypes.push_back(FileTypeMacMagic::fromChars(row.codes[c]));
        }
        r.stdTypes[i] = type;
    }

    const FileTypeGroupDescr* audio = registerGroup("Audio File", "Audio Files");
    registerTypeInGroup(r.stdTypes[eFileTypeWAV], audio);
    registerTypeInGroup(r.stdTypes[eFileTypeAIFF], audio);
    registerTypeInGroup(r.stdTypes[eFileTypeSD2], audio);
    const FileTypeGroupDescr* sample = registerGroup("Sample File", "Sample Files");
    const FileTypeGroupDescr* bitmap = registerGroup("Bitmap File", "Bitmap Files");
    const FileTypeGroupDescr* midi = registerGroup("Midi Sequence", "Midi Sequences");
    registerTypeInGroup(r.stdTypes[eFileTypeMIDI], midi);

    r.stdGroups[eGroupAllFiles] = fromFileTypeHandle(r.stdTypes[eFileTypeUnknown]);
    r.stdGroups[eGroupAudioFiles] = audio;
    r.stdGroups[eGroupSampleFiles] = sample;
    r.stdGroups[eGroupBitmapFiles] = bitmap;
    r.stdGroups[eGroupMidiSequences] = midi;

    if (handle.isValid())
        endRegister(handle);
    r.stdHandle = handle;
    setFileTypeLookup(&kLookup);
    return true;
}

void FileTypeManager::deInit()
{
    Registry& r = registry();
    if (!r.initialized)
        return;
    setFileTypeLookup(nullptr);
    unregister(r.stdHandle);
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.groups.clear();
        r.types.clear();
    }
    r.stdTypes.fill(nullptr);
    r.stdGroups.fill(nullptr);
    r.registrations = 0;
    r.openTypePosition = -1;
    r.openGroupPosition = -1;
    r.stdHandle = RegistrationHandle{};
    r.initialized = false;
}

bool FileTypeManager::isInitialized()
{
    return registry().initialized;
}

FileTypeManager::RegistrationHandle FileTypeManager::beginRegister()
{
    Registry& r = registry();
    if (batchOpen(r))
        return RegistrationHandle{};
    std::lock_guard<std::mutex> lock(r.mutex);
    r.openTypePosition = static_cast<std::int32_t>(r.types.size());
    r.openGroupPosition = static_cast<std::int32_t>(r.groups.size());
    RegistrationHandle handle{r.registrations, r.openTypePosition, r.openGroupPosition};
    ++r.registrations;
    return handle;
}

void FileTypeManager::endRegister(const RegistrationHandle& handle)
{
    Registry& r = registry();
    if (!handle.isValid() || handle.typePosition != r.openTypePosition || handle.groupPosition != r.openGroupPosition
        || r.registrations != handle.number + 1)
        return;
    r.openTypePosition = -1;
    r.openGroupPosition = -1;
}

void FileTypeManager::unregister(RegistrationHandle& handle)
{
    Registry& r = registry();
    if (!handle.isValid() || batchOpen(r) || r.registrations != handle.number + 1)
        return;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto typeCut = std::min<std::size_t>(static_cast<std::size_t>(handle.typePosition), r.types.size());
        auto groupCut = std::min<std::size_t>(static_cast<std::size_t>(handle.groupPosition), r.groups.size());
        r.groups.resize(groupCut);
        // Older groups may have been given types of this batch; they must not keep dangling members.
        for (auto& group : r.groups) {
            auto& members = group->m_types;
            members.erase(std::remove_if(members.begin(), members.end(),
                                         [&](const FileTypeDescr* t) {
                                             return std::any_of(r.types.begin() + static_cast<std::ptrdiff_t>(typeCut),
                                                                r.types.end(),
                                                                [t](const auto& owned) { return owned.get() == t; });
                                         }),
                          members.end());
        }
        r.types.resize(typeCut);
    }
    --r.registrations;
    handle = RegistrationHandle{};
}

// ---- registration --------------------------------------------------------------------------

const FileTypeDescr* FileTypeManager::registerType(CharSequence<char> name, CharSequence<char> description,
                                                   CharSequence<char> extension, FileTypeMacMagic code)
{
    Registry& r = registry();
    if (!r.initialized || !batchOpen(r))
        return nullptr;
    const FileTypeGroupDescr* own = registerGroup(name, description);
    if (!own)
        return nullptr;
    std::lock_guard<std::mutex> lock(r.mutex);
    std::unique_ptr<FileTypeDescr> type(new FileTypeDescr(name.str(), description.str(), own));
    type->m_extensions.push_back(extension.str());
    type->m_macTypes.push_back(code);
    const FileTypeDescr* result = type.get();
    r.types.push_back(std::move(type));
    const_cast<FileTypeGroupDescr*>(own)->m_types.push_back(result);
    return result;
}

const FileTypeDescr* FileTypeManager::registerType(CharSequence<char> name, CharSequence<char> description,
                                                   CharSequence<char> extension, const char* code)
{
    return registerType(name, description, extension, FileTypeMacMagic::fromChars(code));
}

const FileTypeDescr* FileTypeManager::registerType(CharSequence<char> name, CharSequence<char> description,
                                                   CharSequence<char> extension, FileTypeMacMagic code,
                                                   const FileTypeGroupDescr* group)
{
    const FileTypeDescr* type = registerType(name, description, extension, code);
    if (type)
        registerTypeInGroup(type, group);
    return type;
}

const FileTypeDescr* FileTypeManager::registerType(CharSequence<char> name, CharSequence<char> description,
                                                   CharSequence<char> extension, const char* code,
                                                   const FileTypeGroupDescr* group)
{
    return registerType(name, description, extension, FileTypeMacMagic::fromChars(code), group);
}

const FileTypeGroupDescr* FileTypeManager::registerGroup(CharSequence<char> name, CharSequence<char> description)
{
    Registry& r = registry();
    if (!r.initialized || !batchOpen(r))
        return nullptr;
    std::lock_guard<std::mutex> lock(r.mutex);
    std::unique_ptr<FileTypeGroupDescr> group(new FileTypeGroupDescr(name.str(), description.str()));
    const FileTypeGroupDescr* result = group.get();
    r.groups.push_back(std::move(group));
    return result;
}

void FileTypeManager::registerExtensionForType(CharSequence<char> extension, const FileTypeDescr* type)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& owned : r.types) {
        if (owned.get() == type) {
            owned->m_extensions.push_back(extension.str());
            return;
        }
    }
}

void FileTypeManager::registerTypeInGroup(const FileTypeDescr* type, const FileTypeGroupDescr* group)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& owned : r.groups) {
        if (owned.get() == group) {
            owned->m_types.push_back(type);
            return;
        }
    }
}

// ---- lookups -------------------------------------------------------------------------------

const FileTypeDescr* FileTypeManager::getStdType(eStdFileType type)
{
    if (type < 0 || type >= eStdFileTypeCount)
        return nullptr;
    return registry().stdTypes[static_cast<std::size_t>(type)];
}

const FileTypeGroupDescr* FileTypeManager::getStdGroup(eStdGroupType group)
{
    if (group < 0 || group >= eStdGroupTypeCount)
        return nullptr;
    return registry().stdGroups[static_cast<std::size_t>(group)];
}

const char* FileTypeManager::getDefaultExtension(const FileTypeDescr* type)
{
    if (!type)
        type = getStdType(eFileTypeUnknown);
    if (!type || type->getExtensions().empty())
        return nullptr;
    return type->getExtensions().front().c_str();
}

bool FileTypeManager::isTypeInGroup(const FileTypeDescr* type, const FileTypeGroupDescr* group)
{
    if (!group)
        return false;
    const auto& members = group->getTypes();
    return std::find(members.begin(), members.end(), type) != members.end();
}

const FileTypeDescr* FileTypeManager::getUniqueTypeForExtension(CharSequence<char> extension)
{
    Registry& r = registry();
    std::string wanted = extension.str();
    std::lock_guard<std::mutex> lock(r.mutex);
    const FileTypeDescr* found = nullptr;
    for (const auto& type : r.types) {
        const auto& extensions = type->getExtensions();
        bool matches = std::any_of(extensions.begin(), extensions.end(),
                                   [&](const std::string& e) { return extensionsMatch(e, wanted); });
        if (!matches)
            continue;
        if (found)
            return nullptr;
        found = type.get();
    }
    return found ? found : r.stdTypes[eFileTypeUnknown];
}

const FileTypeDescr* FileTypeManager::getUniqueTypeForMacMagic(FileTypeMacMagic code)
{
    Registry& r = registry();
    const FileTypeDescr* unknown = r.stdTypes[eFileTypeUnknown];
    // "????" is the code of the catch-all types, so it names no particular type.
    if (unknown && (unknown->getMacTypes().empty() || unknown->getMacTypes().front() == code))
        return unknown;
    std::lock_guard<std::mutex> lock(r.mutex);
    const FileTypeDescr* found = nullptr;
    for (const auto& type : r.types) {
        if (!hasCode(*type, code))
            continue;
        if (found)
            return nullptr;
        found = type.get();
    }
    return found ? found : unknown;
}

const FileTypeDescr* FileTypeManager::getAnyTypeForMacMagic(FileTypeMacMagic code)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& type : r.types) {
        if (hasCode(*type, code))
            return type.get();
    }
    return r.stdTypes[eFileTypeUnknown];
}

bool FileTypeManager::determineType(FileName& name)
{
    if (name.getMode() != FileName::kFile)
        return false;
    const FileTypeDescr* unknown = getStdType(eFileTypeUnknown);
    const FileTypeDescr* type = nullptr;
    std::string extension = name.getNameExt(false);
    if (!extension.empty())
        type = getUniqueTypeForExtension(CharSequence<char>(extension));

    FSRef ref;
    unsigned char isFolder = 0;
    bool settled = false;
    if (name.getFSRef(ref, false, &isFolder)) {
        settled = isFolder != 0 || name.getSubpath().empty()
            || FileContainer::isContainerFileContent(name, CharSequence<char>(name.getSubpath()));
    }
    if (!settled && (!type || type == unknown)) {
        if (name.getFSRef(ref, false, &isFolder)) {
            if (isFolder) {
                name.setType(getStdType(eFileTypeDirectory));
                return true;
            }
            platform::FinderCodes codes;
            if (platform::readFinderCodes(ref.path, codes))
                type = getUniqueTypeForMacMagic(FileTypeMacMagic(codes.fileType));
        }
    }
    if (!type || type == unknown)
        return false;
    return name.setType(type);
}

const FileTypeGroupDescr* fromFileTypeHandle(const FileTypeDescr* type)
{
    return type ? type->getOwnGroup() : nullptr;
}

} // namespace OV::GP
