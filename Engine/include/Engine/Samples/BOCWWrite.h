#pragma once
// BOCWWrite: writes a loaded sample as a compressed-wave file. SetData copies the sample's
// frames into one 32-bit buffer per channel (integer samples, or the bit patterns of float
// samples); Write codes every 512-frame block of every channel, stages the coded file in memory
// (the table's entries are known only once every block is coded) and writes header, block-offset
// table and blocks front to back. Lossless for 16- and 24-bit integer and 32-bit float samples.
// Made on the stack of the thread that saves the instrument, used by that one call ([control]).

#include "Engine/Samples/BOCWFormat.h"

#include <cstdint>

class BFile;
class BSample;

class BOCWWrite {
public:
    BOCWWrite() = default;
    BOCWWrite(const BOCWWrite&) = delete;
    BOCWWrite& operator=(const BOCWWrite&) = delete;
    ~BOCWWrite() { FreePCMBuf(); }

    // Takes over the sample's shape (from its settings) and frames. 0; 1 when its data type
    // cannot be written (8-bit, none, unknown), when it has no channel or more than
    // BOCW::kMaxChannels, or a negative length (the buffers stay untouched); 4 without memory.
    // Values beyond the bit depth's range are limited to it, NaN becomes 0; float samples
    // keep their bit patterns, NaN and infinities included.
    int SetData(BSample* sample);
    // Codes and writes the whole file at the file's current position. 0; 2 when the file took
    // fewer bytes than asked (a full disk); 4 without memory for the staged blocks or for a file
    // past the format's 2 GiB offsets; 6 when no data was taken over.
    int Write(BFile& file);
    // The delta width of 512 values: the smallest two's complement width, at least 2, that
    // holds every value (32 for values that need all bits).
    static int BlockCheckBitDepth(const std::int32_t* values) noexcept;
    void FreePCMBuf() noexcept;

    // One buffer of numFramesPadded values per channel; null beyond the channel count.
    std::int32_t* pcmBuf[BOCW::kMaxChannels] = {};
    std::int32_t numFrames = 0;
    std::int32_t numFramesPadded = 0; // rounded up to whole 512-frame blocks
    std::int32_t numChannels = 0;
    std::int32_t bitDepth = 0;        // 16, 24 or 32; 8 or 0 for data types that cannot be written
    std::int32_t sampleRate = 0;
    std::uint8_t isFloat = 0;         // data type 0: the buffers hold float bit patterns
};
