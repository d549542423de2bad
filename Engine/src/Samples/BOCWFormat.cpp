/*
 * Converts the fixed-size BOCW header between its stored bytes and fields, and derives the sample
 * data type and the size of the block area from those fields. Parse takes either byte order, while
 * Store writes little-endian only. Parse checks the magic, version and bit depth but not the
 * channel count, frame count or offsets, so a caller must check those before using them for
 * addressing.
 */
#include "Engine/Samples/BOCWFormat.h"

#include "Engine/Samples/BSampleEnums.h"
#include "gp/ByteOrder.h"

#include <cstring>

using namespace OV::GP::ByteOrder;

int BOCWFileHeader::Parse(const void* data, std::size_t size) noexcept
{
    if (data == nullptr || size < BOCW::kFileHeaderSize)
        return BSampleEnums::kErrTruncated;
    const auto* p = static_cast<const unsigned char*>(data);
    bool swapped = false;
    // The magic decides the byte order: if it matches only when read big-endian, the u32 and u16
    // readers below swap the fields they load.
    if (loadLE32(p) != BOCW::kFileMagic) {
        if (loadBE32(p) != BOCW::kFileMagic)
            return BSampleEnums::kErrUnknownFormat;
        swapped = true;
    }
    const auto u32 = [&](int at) { return swapped ? loadBE32(p + at) : loadLE32(p + at); };
    const auto u16 = [&](int at) { return swapped ? loadBE16(p + at) : loadLE16(p + at); };
    // Fields are gathered in a local copy, so a rejected header leaves this object as it was.
    BOCWFileHeader h;
    h.magic = BOCW::kFileMagic;
    h.version = u32(4);
    h.numChannels = u16(8);
    h.bitsPerSample = u16(10);
    h.sampleRate = static_cast<std::int32_t>(u32(12));
    h.numFrames = static_cast<std::int32_t>(u32(16));
    h.tableOffset = u32(20);
    h.blockAreaOffset = u32(24);
    h.blockAreaSize = static_cast<std::int32_t>(u32(28));
    h.floatFlag = loadLE32(p + 32);
    h.byteSwapped = swapped;
    if (h.version < BOCW::kMinVersion || (h.bitsPerSample != 16 && h.bitsPerSample != 24 && h.bitsPerSample != 32))
        return BSampleEnums::kErrUnknownFormat;
    *this = h;
    return BSampleEnums::kOk;
}

void BOCWFileHeader::Store(unsigned char out[BOCW::kFileHeaderSize]) const noexcept
{
    std::memset(out, 0, BOCW::kFileHeaderSize);
    storeLE32(out, magic);
    storeLE32(out + 4, version);
    storeLE16(out + 8, numChannels);
    storeLE16(out + 10, bitsPerSample);
    storeLE32(out + 12, static_cast<std::uint32_t>(sampleRate));
    storeLE32(out + 16, static_cast<std::uint32_t>(numFrames));
    storeLE32(out + 20, tableOffset);
    storeLE32(out + 24, blockAreaOffset);
    storeLE32(out + 28, static_cast<std::uint32_t>(blockAreaSize));
    storeLE32(out + 32, floatFlag);
}

std::int32_t BOCWFileHeader::GetSampleDataType() const noexcept
{
    switch (bitsPerSample) {
    case 16: return BSampleEnums::kCodedInt16;
    case 24: return BSampleEnums::kCodedInt24;
    // Only 32-bit data can be float; at 16 and 24 bits the float flag is not consulted.
    case 32: return IsFloat() ? BSampleEnums::kCodedFloat32 : BSampleEnums::kCodedInt32;
    default: return BSampleEnums::kNone;
    }
}

std::int64_t BOCWFileHeader::GetDataSize() const noexcept
{
    // A negative stored size means the size is worked out as that of plain PCM: 1000 stereo frames
    // at 24 bits give 1000 * 2 * 3 = 6000 bytes. The product is formed in 64 bits so that large
    // frame counts don't overflow.
    if (blockAreaSize >= 0)
        return blockAreaSize;
    return static_cast<std::int64_t>(numFrames) * numChannels * (bitsPerSample / 8);
}
