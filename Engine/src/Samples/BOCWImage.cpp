/*
 * Decodes a BOCW image held in memory into float samples, one group of blocks at a time, each
 * group holding one block per channel. Open checks the header, the offset table and the chain of
 * block headers, and only then publishes the members that DecodeGroup reads without further bounds
 * checks. The image keeps a pointer to the caller's bytes rather than a copy, so they must stay
 * alive and unchanged while groups are decoded. DecodeAll runs both steps and lays the channels
 * out one after another.
 */
#include "Engine/Samples/BOCWImage.h"

#include "Engine/Samples/BSampleEnums.h"
#include "Engine/Samples/BADPCMDecompress.h"
#include "gp/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int kValues = BOCW::kFramesPerBlock;

// Accepts the widths a block may have at the file's bit depth: 2 up to one less than the depth, or
// the negated depth itself. At 24 bits that is 2 to 23, or -24. A block flagged float passes only
// in a 32-bit file.
bool widthFits(const BADPCMBlockHeader& block, int bits) noexcept
{
    if ((block.flags & BADPCMBlockHeader::kFlagFloat) != 0 && bits != 32)
        return false;
    return (block.width >= 2 && block.width <= bits - 1) || block.width == -bits;
}

struct alignas(16) ChannelBlock {
    float v[kValues];
};

} // namespace

int BOCWImage::Open(const void* data, std::size_t size)
{
    // Cleared first, so that after a failed Open DecodeGroup returns at once instead of reading an
    // earlier image.
    m_data = nullptr;
    m_size = 0;
    m_groups = 0;
    m_table.clear();
    BOCWFileHeader header;
    if (const int r = header.Parse(data, size); r != BSampleEnums::kOk)
        return r;
    if (header.numChannels < 1 || header.numChannels > BOCW::kMaxChannels || header.numFrames < 0)
        return BSampleEnums::kErrUnknownFormat;
    const std::int64_t groups = BOCW::NumGroups(header.numFrames);
    // The table has one entry more than there are groups, so each group's end is the next entry: 3
    // groups take 4 * 4 = 16 bytes. The sum is 64-bit, as a 32-bit one could wrap past the checks
    // below.
    const std::int64_t tableEnd = std::int64_t{header.tableOffset} + 4 * (groups + 1);
    if (header.tableOffset < BOCW::kFileHeaderSize)
        return BSampleEnums::kErrUnknownFormat;
    if (static_cast<std::uint64_t>(tableEnd) > size)
        return BSampleEnums::kErrTruncated;
    if (header.blockAreaOffset < tableEnd)
        return BSampleEnums::kErrUnknownFormat;
    const std::int64_t dataSize = header.GetDataSize();
    // Table entries are 32-bit offsets into the block area, so a larger area could not be
    // addressed.
    if (dataSize > std::numeric_limits<std::uint32_t>::max())
        return BSampleEnums::kErrUnknownFormat;
    if (static_cast<std::uint64_t>(header.blockAreaOffset) + static_cast<std::uint64_t>(dataSize) > size)
        return BSampleEnums::kErrTruncated;

    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<std::uint32_t> table(static_cast<std::size_t>(groups) + 1);
    for (std::size_t g = 0; g < table.size(); ++g)
        table[g] = OV::GP::ByteOrder::loadLE32(bytes + header.tableOffset + 4 * g);
    // As the sample's reader does: the last entry is the area's size from the header.
    table.back() = static_cast<std::uint32_t>(dataSize);
    // The first group starts at the area's start. If there are no groups, this entry is also the
    // last one, so the area must then be empty.
    if (table[0] != 0)
        return BSampleEnums::kErrUnknownFormat;

    const unsigned char* area = bytes + header.blockAreaOffset;
    // Walks the blocks from header to header. Each group must end exactly where the next begins,
    // and the last one at the area's size, which also catches a block whose data would run past
    // the area.
    for (std::int64_t g = 0; g < groups; ++g) {
        std::int64_t at = table[static_cast<std::size_t>(g)];
        for (int c = 0; c < header.numChannels; ++c) {
            if (at + 16 > dataSize)
                return BSampleEnums::kErrUnknownFormat;
            BADPCMBlockHeader block;
            std::memcpy(&block, area + at, sizeof block);
            if (block.magic != BADPCMBlockHeader::kMagic || !widthFits(block, header.bitsPerSample))
                return BSampleEnums::kErrUnknownFormat;
            at += block.BlockBytes();
        }
        if (at != table[static_cast<std::size_t>(g) + 1])
            return BSampleEnums::kErrUnknownFormat;
    }

    m_data = bytes;
    m_size = size;
    m_header = header;
    m_groups = static_cast<int>(groups);
    m_table = std::move(table);
    return BSampleEnums::kOk;
}

// Each out[c] needs room for a full block of kValues floats, even for the last group. An invalid
// group index leaves the buffers untouched.
void BOCWImage::DecodeGroup(int group, float* const* out) const noexcept
{
    if (m_data == nullptr || group < 0 || group >= m_groups)
        return;
    const float scale = BOCW::ScaleForBitDepth(m_header.bitsPerSample);
    const unsigned char* at = m_data + m_header.blockAreaOffset + m_table[static_cast<std::size_t>(group)];
    bool midSide = false;
    for (int c = 0; c < m_header.numChannels; ++c) {
        BADPCMBlockHeader block;
        std::memcpy(&block, at, sizeof block);
        BADPCMDecompress::DecompressInt(block, at + sizeof block, out[c], scale);
        // The first channel's flag speaks for the pair; the conversion has to wait until both
        // channels are decoded.
        if (c == 0)
            midSide = (block.flags & BADPCMBlockHeader::kFlagMidSide) != 0;
        at += block.BlockBytes();
    }
    if (midSide && m_header.numChannels == 2)
        BADPCMDecompress::MidSideToLeftRight(out[0], out[1]);
}

int BOCWImage::DecodeAll(const void* data, std::size_t size, std::vector<float>& planar)
{
    // Emptied before opening, so a failure never leaves old samples in the result.
    planar.clear();
    if (const int r = Open(data, size); r != BSampleEnums::kOk)
        return r;
    const int channels = m_header.numChannels;
    const std::size_t frames = static_cast<std::size_t>(m_header.numFrames);
    // Every group's blocks were found in the image, so this is bounded by the image's size.
    planar.assign(frames * channels, 0.0f);
    std::vector<ChannelBlock> blocks(static_cast<std::size_t>(channels));
    float* rows[BOCW::kMaxChannels];
    for (int c = 0; c < channels; ++c)
        rows[c] = blocks[c].v;
    for (int g = 0; g < m_groups; ++g) {
        DecodeGroup(g, rows);
        const std::size_t first = static_cast<std::size_t>(g) * kValues;
        // The last group may be only partly used, hence decoding into separate rows and copying
        // just the frames that remain. Channel c starts at c * frames: with 1000 stereo frames the
        // second channel begins at index 1000.
        const std::size_t count = std::min<std::size_t>(kValues, frames - first);
        for (int c = 0; c < channels; ++c)
            std::memcpy(planar.data() + c * frames + first, rows[c], count * sizeof(float));
    }
    return BSampleEnums::kOk;
}
