#pragma once
// BSampleSettings: a sample file's header information (data type, rate, channels, frames, where
// the data lies, root key, byte order, data size, the block-offset table of block-coded data)
// with the direct-from-disk preload computed for the zone it is loaded for. Filled by the header
// readers (ReadInfo) on the loading or control thread and taken over by the sample. A value type:
// a copy gets its own block-offset table (from the sample-object pool), so settings never share one.

#include "Engine/Samples/BSampleEnums.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace OV::GP {
class Stream;
}

class BFile;
class BFileName;
class BGroup;
class BLoopSet;
class BProgram;
class BZone;

class BSampleSettings {
public:
    BSampleSettings() = default;
    // Settings for loading zone's sample, bound to its instrument and group; nothing known yet.
    BSampleSettings(const BProgram& program, const BGroup& group, BZone& zone) noexcept;
    // Settings whose preload counts as computed (preloadBytes from startFrame), header unknown.
    BSampleSettings(int preloadBytes, int startFrame) noexcept;
    BSampleSettings(const BSampleSettings& other);
    BSampleSettings(BSampleSettings&& other) noexcept;
    BSampleSettings& operator=(const BSampleSettings& other);
    BSampleSettings& operator=(BSampleSettings&& other) noexcept;
    ~BSampleSettings();

    // [control] The preload of the zone's sample: a base preload only when the zone's group plays
    // from disk, widened by the sample-start modulation range, rounded up to 6144 bytes; negated
    // for a reversed group. Without a zone the preload is 0. Sets dfdInfoValid; false for a
    // shape no sample has (then the preload is 0 too).
    bool CalculateDFDInfo(int bitsPerSample, int channels, std::int64_t frames);
    // Bits per sample of a sample data type code; 0 for codes without a fixed depth.
    static int GetBitDepthFromSampleDataType(std::int32_t dataType) noexcept;
    // The format of an extension without its dot, compared exactly: callers pass the virtual
    // extension, which is upper case ("aiff" is no AIFF).
    static BSampleEnums::eFormat GetFormatFromExt(std::string_view extension) noexcept;

    // [loading] Reads the header of `format` from the file's current position into these
    // settings (infoValid) and, when given, the loops. 0 or a BSampleEnums::Result; an unknown
    // format gives kErrUnknownFormat.
    int ReadInfo(BFile& file, BSampleEnums::eFormat format, BLoopSet* loops);
    // [loading] Opens `name` (kErrNotOpened when that fails) and reads its header, the format
    // taken from the virtual extension.
    int ReadInfo(const BFileName& name, BLoopSet* loops);
    // The header readers, one per format; each starts at the file's current position.
    int ReadWAVInfo(BFile& file, BLoopSet* loops);
    int ReadAIFInfo(BFile& file, BLoopSet* loops);
    // Compressed wave: also kErrTruncated when the file ends before the block-offset table or the
    // block area the header announces, kErrUnknownFormat for a table that does not start at 0,
    // steps back or leaves the block area (its last entry is the area's size).
    int ReadOCWInfo(BFile& file, BLoopSet* loops);
    int ReadREXInfo(BFile& file, BLoopSet* loops);
    // SND: kErrUnknownFormat for a Sun/NeXT sound file (same extension, other format) and for a
    // header whose end is not after its start; kErrTruncated when the audio starts past the end.
    int ReadSNDInfo(BFile& file, BLoopSet* loops);
    // Sound Designer II: format and loops from the resource fork in the "._NAME" companion.
    int ReadSDIIInfo(BFile& file, BLoopSet* loops);

    // Stored form, written with a zone's sample reference: the format fields with the audio
    // offset relative to fileStartOffset. Retrieve reads the layout of the given zone version
    // (up to 149 it holds the start offset itself), marks the settings valid and computes the
    // preload unless one is held. Callers check the stream afterwards.
    void Store(OV::GP::Stream& stream) const;
    void Retrieve(OV::GP::Stream& stream, std::uint16_t zoneVersion);

    // [control] Frees the block-offset table and returns every field to its default state.
    void Reset() noexcept;
    // Entries of the block-offset table of a sample of `frames` frames: ceil(frames / 512) + 1.
    static int NumBlockOffsets(std::int64_t frames) noexcept;
    // [loading] Installs `table` (from the sample-object pool) unless another thread installed
    // one first, in which case `table` is freed. The table stays with these settings.
    void InstallBlockOffsets(int* table) noexcept;
    // [loading] Takes the table out of these settings; the caller frees it to the pool.
    int* TakeBlockOffsets() noexcept { return blockOffsets.exchange(nullptr, std::memory_order_acq_rel); }

    bool dfdInfoValid = false; // the preload fields are computed
    // 0 loads the whole data; positive: bytes preloaded from dfdStartFrame; negative: as many
    // bytes for a group playing reversed, taken towards the end.
    std::int32_t dfdPreloadBytes = 0;
    std::int32_t dfdStartFrame = 0;
    bool infoValid = false; // the header fields are read
    std::int32_t dataType = -1;
    std::int32_t sampleRate = 0;
    std::int32_t numChannels = 0;
    // 32-bit: frame positions of zones, loops and voices are; longer files are refused
    // (kErrTooLong).
    std::int32_t numFrames = 0;
    // Offset of the audio data in the opened file; for a compressed-wave file that of its header.
    // 64-bit: a sample inside a container, or the data chunk of a long file, may begin beyond 2 GiB.
    std::int64_t dataOffset = 0;
    // Offset at which the sample file begins within the opened file (its container); 64-bit as
    // dataOffset.
    std::int64_t fileStartOffset = 0;
    std::int32_t rootKey = 60;
    float tuneFactor = 1.0f;
    bool bigEndian = false;
    // Bytes; 64-bit: 32-bit frames of up to 64 bytes each (16 channels of 32 bits) pass 2 GiB.
    std::int64_t dataSize = 0;
    // Block-coded data only: the block-offset table, NumBlockOffsets(numFrames) entries relative
    // to the block area, published and taken back with atomic exchanges.
    std::atomic<int*> blockOffsets{nullptr};
    // Offset of the block area from dataOffset; 0 for plain data.
    std::int32_t blockDataOffset = 0;

    // The objects the preload was computed for; null for settings made without them.
    const BProgram* program = nullptr;
    const BGroup* group = nullptr;
    BZone* zone = nullptr;

private:
    void copyFields(const BSampleSettings& other) noexcept;
    void freeBlockOffsets() noexcept;
};
