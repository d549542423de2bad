#pragma once
// OV::GP::FileTypeManager: the process-wide registry of file types and file-type groups.
// Types and groups are owned by the registry and handed out as const pointers that stay valid
// until the batch that registered them is taken back or the registry is shut down.
// Threads: init, deInit and the batch calls run on the main thread during start-up and shut-down;
// registration and lookups take one process-wide mutex and may be called from any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "gp/CharSequence.h"

namespace OV::GP {

class FileName;
class FileTypeDescr;
class FileTypeManager;

// A classic Finder type code: four characters read as a big-endian number (WAVE is 0x57415645).
struct FileTypeMacMagic {
    std::uint32_t value = 0;

    constexpr FileTypeMacMagic() = default;
    constexpr FileTypeMacMagic(std::uint32_t code) : value(code) {}
    // Four characters; fewer are padded with zero bytes.
    static constexpr FileTypeMacMagic fromChars(const char* code)
    {
        std::uint32_t v = 0;
        bool ended = code == nullptr;
        for (int i = 0; i < 4; ++i) {
            ended = ended || code[i] == 0;
            v = v << 8 | (ended ? 0u : static_cast<unsigned char>(code[i]));
        }
        return FileTypeMacMagic(v);
    }
    constexpr bool operator==(const FileTypeMacMagic& other) const = default;
};

// A named set of types; members are not owned, in the order they were added.
class FileTypeGroupDescr {
public:
    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::vector<const FileTypeDescr*>& getTypes() const { return m_types; }

private:
    friend class FileTypeManager;
    FileTypeGroupDescr(std::string name, std::string description)
        : m_name(std::move(name)), m_description(std::move(description)) {}

    std::string m_name;
    std::string m_description;
    std::vector<const FileTypeDescr*> m_types;
};

// One registered type. Extensions are kept without their dot; the first is the default one.
class FileTypeDescr {
public:
    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const FileTypeGroupDescr* getOwnGroup() const { return m_group; }
    const std::vector<std::string>& getExtensions() const { return m_extensions; }
    const std::vector<FileTypeMacMagic>& getMacTypes() const { return m_macTypes; }

private:
    friend class FileTypeManager;
    FileTypeDescr(std::string name, std::string description, const FileTypeGroupDescr* group)
        : m_name(std::move(name)), m_description(std::move(description)), m_group(group) {}

    std::string m_name;
    std::string m_description;
    const FileTypeGroupDescr* m_group;
    std::vector<std::string> m_extensions;
    std::vector<FileTypeMacMagic> m_macTypes;
};

enum eStdFileType : std::int32_t {
    eFileTypeUnknown = 0,
    eFileTypeDirectory = 1,
    eFileTypeVolume = 2,
    eFileTypeWAV = 3,
    eFileTypeAIFF = 4,
    eFileTypeSD2 = 5,
    eFileTypeMIDI = 6,
    eFileTypeExecutable = 7,
    eFileTypeDynamicLibrary = 8,
    eFileTypeGIF = 9,
    eFileTypeBitmap = 10,
    eFileTypePicture = 11,
    eFileTypeJPEG = 12,
    eFileTypePNG = 13,
    eFileTypeTrueTypeFont = 14,
    eFileTypeXML = 15,
    eStdFileTypeCount = 16
};

enum eStdGroupType : std::int32_t {
    eGroupAllFiles = 0,
    eGroupAudioFiles = 1,
    eGroupSampleFiles = 2,
    eGroupBitmapFiles = 3,
    eGroupMidiSequences = 4,
    eStdGroupTypeCount = 5
};

class FileTypeManager {
public:
    // Identifies one batch of registrations; all -1 when invalid.
    struct RegistrationHandle {
        std::int32_t number = -1;
        std::int32_t typePosition = -1;
        std::int32_t groupPosition = -1;

        bool isValid() const { return number >= 0 && typePosition >= 0 && groupPosition >= 0; }
        bool operator==(const RegistrationHandle& other) const = default;
    };

    // Registers the sixteen standard types and five standard groups; a second call does nothing.
    static bool init();
    // Takes back every registration and deletes all types and groups.
    static void deInit();
    static bool isInitialized();

    // Invalid handle when a batch is already open.
    static RegistrationHandle beginRegister();
    static void endRegister(const RegistrationHandle& handle);
    // Only the newest closed batch can be taken back; anything else is ignored.
    static void unregister(RegistrationHandle& handle);

    // Null when the registry is not initialised or no batch is open.
    static const FileTypeDescr* registerType(CharSequence<char> name, CharSequence<char> description,
                                             CharSequence<char> extension, FileTypeMacMagic code);
    static const FileTypeDescr* registerType(CharSequence<char> name, CharSequence<char> description,
                                             CharSequence<char> extension, const char* code);
    static const FileTypeDescr* registerType(CharSequence<char> name, CharSequence<char> description,
                                             CharSequence<char> extension, FileTypeMacMagic code,
                                             const FileTypeGroupDescr* group);
    static const FileTypeDescr* registerType(CharSequence<char> name, CharSequence<char> description,
                                             CharSequence<char> extension, const char* code,
                                             const FileTypeGroupDescr* group);
    static const FileTypeGroupDescr* registerGroup(CharSequence<char> name, CharSequence<char> description);
    // Neither needs an open batch; both ignore types and groups the registry does not hold.
    static void registerExtensionForType(CharSequence<char> extension, const FileTypeDescr* type);
    static void registerTypeInGroup(const FileTypeDescr* type, const FileTypeGroupDescr* group);

    // Null for an index out of range or before init.
    static const FileTypeDescr* getStdType(eStdFileType type);
    static const FileTypeGroupDescr* getStdGroup(eStdGroupType group);

    // The first extension without its dot ("*" for a null type); null before init.
    static const char* getDefaultExtension(const FileTypeDescr* type);
    static bool isTypeInGroup(const FileTypeDescr* type, const FileTypeGroupDescr* group);

    // "Unknown" when nothing matches, null when more than one type matches.
    static const FileTypeDescr* getUniqueTypeForExtension(CharSequence<char> extension);
    static const FileTypeDescr* getUniqueTypeForMacMagic(FileTypeMacMagic code);
    // The first type carrying the code; "Unknown" when none does.
    static const FileTypeDescr* getAnyTypeForMacMagic(FileTypeMacMagic code);
    // Works out the name's type from its extension, the item's kind and its Finder type code;
    // true when the type changed.
    static bool determineType(FileName& name);
};

// The type's own group; null for a null type.
const FileTypeGroupDescr* fromFileTypeHandle(const FileTypeDescr* type);

} // namespace OV::GP
