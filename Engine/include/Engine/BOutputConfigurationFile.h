#pragma once
// BOutputConfigurationFile: the parts of an output-configuration file that do not depend on the
// patch container: the chunk tree of one configuration, reading it back with the library ids of
// the patch header, telling the older text form by its first word, and the repairs a loaded
// configuration gets. The patch body container (header and compressed body) and the older text
// reader are installed through `container` at start-up; while a part is missing, storing writes
// nothing and loading that form fails. BEngine's output-configuration commands
// (BOutputConfigurationFile.cpp) use it on the control thread.

#include <cstdint>

class BEngine;
class BFile;
class BFileName;
class BOutputConfiguration;

namespace OV::GP {
class MemoryStream;
class Stream;
} // namespace OV::GP

class BOutputConfigurationFile {
public:
    // Created with this file type code.
    static constexpr unsigned kFileTypeCode = 0x58585858;
    // First word of the older text form, in either byte order.
    static constexpr std::uint32_t kTextFormatMagic = 0x110fa673;

    // What the patch header tells the body reader.
    struct HeaderInfo {
        std::uint32_t writerVersion = 0;
        std::uint16_t libraryField = 0;
        std::uint32_t libraryFlags = 0;
    };

    // Writes the patch header for output configurations and the bare body of `body` (the chunk
    // tree from its start up to its position); false on failure.
    using WriteBodyFn = bool (*)(BFile& file, OV::GP::MemoryStream& body);
    // Reads the header and the bare body from the file's position into `body`; 0 on success,
    // else a SER::eSerResult code.
    using ExtractBodyFn = int (*)(BFile& file, OV::GP::MemoryStream& body, HeaderInfo& header);
    // Applies an older text file to the engine's output configuration; false on failure.
    using ReadTextFn = bool (*)(BEngine& engine, const BFileName& file);

    struct Container {
        WriteBodyFn writeBody = nullptr;
        ExtractBodyFn extractBody = nullptr;
        ReadTextFn readText = nullptr;
    };
    // Set once at start-up, read without a lock.
    static Container container;

    BOutputConfigurationFile() = delete;

    // The output-configuration chunk (0x3e) at the stream position; false after any error.
    static bool WriteBody(const BEngine* engine, const BOutputConfiguration& config, OV::GP::Stream& body);
    // Reads the output-configuration chunk at the stream position; false after any error.
    static bool ReadBody(BEngine* engine, OV::GP::Stream& body, const HeaderInfo& header, BOutputConfiguration& config);
    // The two library ids of a read context from the header's library field and flags.
    static void LibraryIds(std::uint16_t libraryField, std::uint32_t libraryFlags, std::uint32_t& first,
                           std::uint32_t& second);
    // Whether the first four bytes of a file mark the older text form.
    static bool IsTextFormat(const unsigned char* firstBytes);
    // Every partition empty (channels 0, aux -1, gains 1, text version 0x70, effects reset) and
    // the identity mapping.
    static void ResetToEmpty(BOutputConfiguration& config);
    // After a load: effects are not taken from files, and the aux returns are repaired into four
    // consecutive partitions when the file did not hold exactly four.
    static void RepairAfterLoad(BOutputConfiguration& config);
};
