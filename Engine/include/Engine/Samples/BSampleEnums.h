#pragma once
// BSampleEnums: the codes shared by samples, their header readers and writers: the data type of
// stored audio, the file format, and the small integer results of sample operations. Plain
// values; any thread.

#include <cstdint>

class BSampleEnums {
public:
    // How one sample value is stored. 5..19 are block-coded: addressed through a block-offset
    // table, coded in whole 512-frame blocks.
    enum SampleDataType : std::int32_t {
        kFloat32 = 0,
        kUInt8 = 1, // WAVE
        kInt16 = 2,
        kInt24 = 3,
        kInt32 = 4,
        kCodedInt16 = 5,
        kCodedInt24 = 6,
        kCodedInt32 = 7,
        kCodedFloat32 = 8,
        kLastBlockCoded = 19,
        kNone = 20,
        kInt8 = 21, // AIFF
    };

    enum eFormat : std::int32_t {
        kFormatWAV = 0,
        kFormatAIF = 1,
        kFormatOCW = 2,
        kFormatREX = 3,
        kFormatSND = 4,
        kFormatSD2 = 5,
        kFormatUnknown = 6,
    };

    // Results of sample operations (loading, reloading, writing).
    enum Result : int {
        kOk = 0,
        kErrNotOpened = 1,      // file or container not opened
        kErrTruncated = 2,      // file shorter than announced, or a chunk missing
        kErrUnsupported = 3,    // encoding not supported, or the REX library missing
        kErrNoMemory = 4,
        kErrUnknownFormat = 5,
        kErrCannotStream = 6,   // streaming a format that cannot stream, or a type not writable
        // The file holds more than its format's 32-bit sizes describe, or more frames than a
        // sample addresses (numFrames stays 32-bit: frame positions of zones, loops and voices).
        kErrTooLong = 7,
        // Data of 2 GiB or more loads only streamed from disk: data held whole in memory is
        // addressed with 32-bit byte counts.
        kErrTooLongToHold = 8,
        kErrWrongState = 10,    // wrong state, or refused by the memory server
    };

    // Frames per block of block-coded data, of streaming and of the PCM caches.
    static constexpr int kFramesPerBlock = 512;

    static constexpr bool IsBlockCoded(std::int32_t type) noexcept
    {
        return type >= kCodedInt16 && type <= kLastBlockCoded;
    }
    // Bytes of one stored value; 0 for the further block-coded kinds, none and unknown codes.
    static constexpr int GetBytesPerSample(std::int32_t type) noexcept
    {
        switch (type) {
        case kFloat32: case kInt32: case kCodedInt32: case kCodedFloat32: return 4;
        case kInt24: case kCodedInt24: return 3;
        case kInt16: case kCodedInt16: return 2;
        case kUInt8: case kInt8: return 1;
        default: return 0;
        }
    }
};
