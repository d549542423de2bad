#pragma once
// BWaveFileReader: reads RIFF/WAVE sample files (integer PCM of 8, 16, 24 or 32 bits and 32-bit
// float, plain or extensible) into a BSample as planar floats. The complete set of sample
// formats belongs to the sample codecs; this covers what loading a zone needs until they exist.
// Stateless; any control or loading thread, one call per file at a time.

#include <cstdint>

class BFileName;
class BSample;
class BSampleSettings;

// Where the audio of a WAVE file lies and how it is encoded.
struct BWaveFormat {
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
    std::int32_t bitsPerSample = 0;
    bool isFloat = false;
    bool bigEndian = false;
    std::int64_t dataOffset = 0; // from the first byte of the file (or of the item in a container)
    std::int64_t frames = 0;
};

class BWaveFileReader {
public:
    enum Result : int {
        kOk = 0,
        kCannotOpen = 1,
        kUnsupported = 2, // not RIFF/WAVE, or an encoding this reader does not decode
        kBadData = 3,     // inconsistent header or data that ends before its chunk says
        kNoMemory = 4,
    };

    // The reason shown to the user, e.g. "unsupported format".
    static const char* Describe(Result result) noexcept;

    // The format chunk and the position of the data chunk; reads no audio. A data chunk that
    // claims more bytes than the file holds is cut to what is there.
    static Result ReadFormat(const BFileName& file, BWaveFormat& format);
    // ReadFormat, then the audio into sample (SetAudioF32).
    static Result Load(const BFileName& file, BSample& sample);
    // The audio of format.frames frames at format.dataOffset, decoded as format says, without
    // reading the header (the format was stored with the instrument).
    static Result LoadData(const BFileName& file, const BWaveFormat& format, BSample& sample);
    // The header information of format as a sample keeps it (valid, with its preload).
    static void ToSettings(const BWaveFormat& format, BSampleSettings& settings);
};
