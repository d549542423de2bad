#pragma once
// BOutputConfigurationFile: the parts of an output-configuration file around the patch body
// container: the chunk tree of one configuration, reading it back with the library ids of the
// patch header, telling the older text form by its first word, and the repairs a loaded
// configuration gets. The older text reader is installed through `container` at start-up; while
// it is missing, loading that form fails. BEngine's output-configuration commands
// (BOutputConfigurationFile.cpp) use it on the control thread.

#include <cstdint>

class BEngine;
class BFileName;
class BOutputConfiguration;
class BPatchHeaderV42;

namespace OV::GP {
class Stream;
} // namespace OV::GP

class BOutputConfigurationFile {
public:
    // Created with this file type code.
    static constexpr unsigned kFileTypeCode = 0x58585858;
    // First word of the older text form, in either byte order.
    static constexpr std::uint32_t kTextFormatMagic = 0x110fa673;

    // Applies an older text file to the engine's output configuration; false on failure.
    using ReadTextFn = bool (*)(BEngine& engine, const BFileName& file);

    struct Container {
        ReadTextFn readText = nullptr;
    };
    // Set once at start-up, read without a lock.
    static Container container;

    BOutputConfigurationFile() = delete;

    // The output-configuration chunk (0x3e) at the stream position; false after any error.
    static bool WriteBody(const BEngine* engine, const BOutputConfiguration& config, OV::GP::Stream& body);
    // Reads the output-configuration chunk at the stream position, with the writer version and
    // library ids of the file's patch header; false after any error.
    static bool ReadBody(BEngine* engine, OV::GP::Stream& body, const BPatchHeaderV42& header,
                         BOutputConfiguration& config);
    // Whether the first four bytes of a file mark the older text form.
    static bool IsTextFormat(const unsigned char* firstBytes);
    // Every partition empty (channels 0, aux -1, gains 1, text version 0x70, effects reset) and
    // the identity mapping.
    static void ResetToEmpty(BOutputConfiguration& config);
    // After a load: effects are not taken from files, and the aux returns are repaired into four
    // consecutive partitions when the file did not hold exactly four.
    static void RepairAfterLoad(BOutputConfiguration& config);
};
