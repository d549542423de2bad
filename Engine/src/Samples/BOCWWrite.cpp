/*
 * Turns a sample's frames into a block-coded file in two phases. SetData reads the sample channel
 * by channel into 32-bit integer buffers, zero-padded to whole blocks, and must succeed before
 * Write is called. Write first works out how wide each block must be stored, which fixes the
 * offset table and header, then codes and writes the blocks one at a time, group by group with the
 * channels side by side. A block holds either its first value plus bit-packed differences or,
 * where those save nothing, the plain values.
 */
#include "Engine/Samples/BOCWWrite.h"

#include "Core/BFile.h"
#include "Engine/Samples/BSample.h"
#include "gp/ByteOrder.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr int kValues = BOCW::kFramesPerBlock;

// The writer's depth and float flag of a data type; depth 8 or 0 cannot be written.
void depthOfType(std::int32_t type, std::int32_t& bits, std::uint8_t& isFloat) noexcept
{
    isFloat = 0;
    switch (type) {
    // The only type that sets the float flag; SetData then keeps the bit pattern instead of
    // scaling the value.
    case BSampleEnums::kFloat32: bits = 32; isFloat = 1; break;
    case BSampleEnums::kInt16: case BSampleEnums::kCodedInt16: bits = 16; break;
    case BSampleEnums::kInt24: case BSampleEnums::kCodedInt24: bits = 24; break;
    // Compressed-wave float samples are written as 32-bit integers.
    case BSampleEnums::kInt32: case BSampleEnums::kCodedInt32: case BSampleEnums::kCodedFloat32: bits = 32; break;
    case BSampleEnums::kUInt8: case BSampleEnums::kInt8: bits = 8; break;
    default: bits = 0; break;
    }
}

// A float frame as a B-bit integer sample: x 2^(B-1), truncated toward zero. Values outside the
// depth's range (full-scale 1.0 included, which is 2^(B-1)) are limited to it rather than
// wrapped or left to an undefined conversion; NaN carries no value and becomes silence.
std::int32_t toSampleValue(float value, int bits) noexcept
{
    if (std::isnan(value))
        return 0;
    // Computed in double because the 32-bit limit 2147483647 has no exact float. At 16 bits top is
    // 32768: 0.5 gives 16384 and 1.0 stops at 32767.
    const double top = std::ldexp(1.0, bits - 1);
    const double x = static_cast<double>(value) * top;
    if (x >= top - 1.0)
        return static_cast<std::int32_t>(top - 1.0);
    if (x <= -top)
        return static_cast<std::int32_t>(-top);
    return static_cast<std::int32_t>(x);
}

// Differences are taken modulo 2^32, so a jump from the lowest to the highest 32-bit value gives
// -1 instead of a signed overflow, and adding it back modulo 2^32 restores the value. The last
// entry has no successor and is 0, which never widens the block.
void deltasOf(const std::int32_t* x, std::int32_t* v) noexcept
{
    for (int j = 0; j < kValues - 1; ++j)
        v[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(x[j + 1]) - static_cast<std::uint32_t>(x[j]));
    v[kValues - 1] = 0;
}

// The width a block is stored with: the delta width, or -B when deltas save nothing.
int storedWidth(const std::int32_t* x, int bits) noexcept
{
    std::int32_t v[kValues];
    deltasOf(x, v);
    const int width = BOCWWrite::BlockCheckBitDepth(v);
    // At 16 bits, differences needing 15 bits are stored as width 15, but those needing 16 or more
    // give -16, the plain form. A positive width is therefore at most 31.
    return width < bits ? width : -bits;
}

// Codes block x (512 values) with `width` into slot; returns the block's size.
int codeBlock(const std::int32_t* x, int width, bool isFloat, unsigned char* slot) noexcept
{
    using OV::GP::ByteOrder::storeLE32;
    BADPCMBlockHeader header{};
    header.magic = BADPCMBlockHeader::kMagic;
    header.baseValue = x[0];
    header.width = static_cast<std::int16_t>(width);
    header.flags = isFloat ? BADPCMBlockHeader::kFlagFloat : 0;
    std::memcpy(slot, &header, sizeof header);
    unsigned char* out = slot + sizeof header;
    if (width > 0) {
        std::int32_t v[kValues];
        deltasOf(x, v);
        // Least significant bit first; a value that does not fit the rest of a word continues at
        // the bottom of the next one.
        const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
        // At most 31 bits wait here when up to 31 more are added, so 64 bits suffice. With width
        // 12, the third value brings the count to 36: one word goes out and 4 bits stay. No flush
        // is needed after the loop, since 512 values of width w fill exactly 16 * w words.
        std::uint64_t acc = 0;
        int bits = 0;
        for (int j = 0; j < kValues; ++j) {
            acc |= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v[j])) & mask) << bits;
            bits += width;
            if (bits >= 32) {
                storeLE32(out, static_cast<std::uint32_t>(acc));
                out += 4;
                acc >>= 32;
                bits -= 32;
            }
        }
    } else {
        // Plain values go out low byte first, with the unused upper bytes dropped: 2 per value at
        // width -16, 3 at -24.
        const int bytes = -width / 8;
        for (int j = 0; j < kValues; ++j) {
            const auto u = static_cast<std::uint32_t>(x[j]);
            for (int b = 0; b < bytes; ++b)
                *out++ = static_cast<unsigned char>(u >> (8 * b));
        }
    }
    return 16 + BADPCMBlockHeader::PayloadBytes(width);
}

} // namespace

int BOCWWrite::SetData(BSample* sample)
{
    if (sample == nullptr)
        return 1;
    const BSampleSettings& s = sample->settings;
    depthOfType(s.dataType, bitDepth, isFloat);
    numChannels = s.numChannels;
    sampleRate = s.sampleRate;
    // The upper limit leaves room for rounding up to a whole block without overflowing 32 bits. A
    // count out of range becomes -1, which the check below refuses.
    numFrames = s.numFrames >= 0 && s.numFrames <= std::numeric_limits<std::int32_t>::max() - kValues
                    ? static_cast<std::int32_t>(s.numFrames)
                    : -1;
    if (bitDepth < 16 || numChannels < 1 || numChannels > BOCW::kMaxChannels || numFrames < 0)
        return 1;
    FreePCMBuf();
    numFramesPadded = static_cast<std::int32_t>(BOCW::NumGroups(numFrames) * kValues);
    const bool resident = sample->IsAudioLoaded();
    for (int c = 0; c < numChannels; ++c) {
        // The trailing parentheses zero the buffer, so the padding after the last frame is
        // silence: 1000 frames occupy 1024 values, the last 24 of them 0.
        pcmBuf[c] = new (std::nothrow) std::int32_t[static_cast<std::size_t>(numFramesPadded)]();
        if (pcmBuf[c] == nullptr) {
            FreePCMBuf();
            return BSampleEnums::kErrNoMemory;
        }
        for (int j = 0; j < numFrames; ++j) {
            float value = 0.0f;
            bool ok;
            if (resident) {
                ok = sample->GetFrameRegionF32(j, j + 1, c, c + 1, &value);
            } else {
                // This overload takes an array of channel pointers, here just one, and can fetch
                // frames through the sample's auxiliary cache when the audio is not loaded.
                float* row = &value;
                ok = sample->GetFrameRegionF32(j, j + 1, c, c + 1, &row);
            }
            // A frame that cannot be read becomes silence and does not make SetData fail.
            if (!ok)
                value = 0.0f;
            pcmBuf[c][j] = isFloat ? std::bit_cast<std::int32_t>(value) : toSampleValue(value, bitDepth);
        }
    }
    return BSampleEnums::kOk;
}

// Finds the smallest two's complement width, from 2 to 32, that holds all the values. The range is
// lopsided, so each end is measured separately: 3 needs 3 bits, -4 also 3, but 4 needs 4.
int BOCWWrite::BlockCheckBitDepth(const std::int32_t* values) noexcept
{
    std::int32_t largest = 0;
    std::int32_t smallest = 0;
    for (int j = 0; j < kValues; ++j) {
        largest = values[j] > largest ? values[j] : largest;
        smallest = values[j] < smallest ? values[j] : smallest;
    }
    int width = 2;
    while (width < 32 && std::int64_t{largest} > (std::int64_t{1} << (width - 1)) - 1)
        ++width;
    if (smallest == 0)
        return width;
    int negative = 2;
    while (negative < 32 && std::int64_t{smallest} < -(std::int64_t{1} << (negative - 1)))
        ++negative;
    return width > negative ? width : negative;
}

int BOCWWrite::Write(BFile& file)
{
    using OV::GP::ByteOrder::storeLE32;
    if (bitDepth < 16 || numChannels < 1 || numChannels > BOCW::kMaxChannels)
        return BSampleEnums::kErrCannotStream;
    const int groups = numFramesPadded / kValues;
    const std::size_t blocks = static_cast<std::size_t>(groups) * numChannels;

    // Widths first: they give every table entry, so nothing but one block needs staging.
    std::unique_ptr<std::int8_t[]> widths(new (std::nothrow) std::int8_t[blocks + 1]);
    // One entry more than there are groups: entry g is where group g starts and the next is where
    // it ends. Groups of 336 and 1040 bytes give 0, 336, 1376.
    std::unique_ptr<unsigned char[]> table(new (std::nothrow) unsigned char[4 * (static_cast<std::size_t>(groups) + 1)]);
    if (!widths || !table)
        return BSampleEnums::kErrNoMemory;
    // Summed in 64 bits so that the size check below sees the true total before it is narrowed.
    std::int64_t area = 0;
    storeLE32(table.get(), 0);
    for (int g = 0; g < groups; ++g) {
        for (int c = 0; c < numChannels; ++c) {
            const int width = storedWidth(pcmBuf[c] + static_cast<std::size_t>(g) * kValues, bitDepth);
            widths[static_cast<std::size_t>(g) * numChannels + c] = static_cast<std::int8_t>(width);
            area += 16 + BADPCMBlockHeader::PayloadBytes(width);
        }
        // Positions and lengths of files are 32-bit.
        if (BOCW::kFileHeaderSize + 4 * (std::int64_t{groups} + 1) + area > std::numeric_limits<std::int32_t>::max())
            return BSampleEnums::kErrNoMemory;
        storeLE32(table.get() + 4 * (g + 1), static_cast<std::uint32_t>(area));
    }

    BOCWFileHeader header;
    header.numChannels = static_cast<std::uint16_t>(numChannels);
    header.bitsPerSample = static_cast<std::uint16_t>(bitDepth);
    header.sampleRate = sampleRate;
    header.numFrames = numFrames;
    // Header, table and block area follow one another without gaps, so the writes below must keep
    // this order.
    header.tableOffset = BOCW::kFileHeaderSize;
    header.blockAreaOffset = static_cast<std::uint32_t>(BOCW::kFileHeaderSize + 4 * (groups + 1));
    header.blockAreaSize = static_cast<std::int32_t>(area);
    header.floatFlag = isFloat;
    unsigned char head[BOCW::kFileHeaderSize];
    header.Store(head);

    bool complete = true;
    const auto put = [&](const void* data, unsigned size) {
        // After the first short write nothing more is written, and Write reports the file as
        // truncated.
        if (complete && file.Write(data, size) != static_cast<int>(size))
            complete = false;
    };
    put(head, sizeof head);
    put(table.get(), 4u * static_cast<unsigned>(groups + 1));
    alignas(16) unsigned char slot[BOCW::kBlockSlotBytes];
    for (int g = 0; g < groups && complete; ++g)
        for (int c = 0; c < numChannels; ++c) {
            // The width must be the one counted into the table, or the offsets would not match the
            // blocks.
            const int width = widths[static_cast<std::size_t>(g) * numChannels + c];
            const int size = codeBlock(pcmBuf[c] + static_cast<std::size_t>(g) * kValues, width, isFloat != 0, slot);
            put(slot, static_cast<unsigned>(size));
        }
    return complete ? BSampleEnums::kOk : BSampleEnums::kErrTruncated;
}

void BOCWWrite::FreePCMBuf() noexcept
{
    // Goes through all the buffers, not just numChannels of them, because SetData has already
    // replaced that count when it calls this. Nulling the pointers makes a repeated call harmless.
    for (std::int32_t*& buffer : pcmBuf) {
        delete[] buffer;
        buffer = nullptr;
    }
}
