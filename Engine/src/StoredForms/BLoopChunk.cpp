// Chunk body of a loop and the loop-array list chunk of a zone.
#include "Engine/Model/BLoopSet.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SerArray.h"
#include "Engine/Serialization/WriteContext.h"
#include "Serialization/FieldBlock.h"
#include "gp/Endian.h"
#include "gp/Stream.h"

#include <bit>
#include <vector>

// Pairs each loop mode with the integer stored for it. Writing and reading both use these entries,
// so changing a code changes the meaning of data already stored.
template <>
struct SER::EnumCodes<BLoop::eLoopMode> {
    static constexpr EnumCode<BLoop::eLoopMode> entries[] = {
        {0, BLoop::eLoopOff},
        {1, BLoop::eLoopUntilEnd},
        {2, BLoop::eLoopUntilRelease},
        {3, BLoop::eLoopOneShot},
    };
};

namespace {

constexpr std::uint16_t kLoopArrayChunkId = 0x39;

// A loop whose presence bit is clear has no body to read, so its values are set here. That
// includes loopStart2, loopLength2 and xfadeLength2, which postRead would otherwise copy.
void ResetAbsent(BLoop& loop) noexcept
{
    loop.SetLoopMode(BLoop::eLoopOff);
    loop.loopStart = loop.loopStart2 = 0;
    loop.loopLength = loop.loopLength2 = 0;
    loop.loopCount = 0;
    loop.xfadeLength = loop.xfadeLength2 = 0;
    loop.alternating = false;
    loop.loopTuning = 1.0f;
}

} // namespace

void BLoop::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    SER::WriteEnumAsInt(stream, static_cast<eLoopMode>(loopMode), context);
    stream.writeS32(loopStart);
    stream.writeS32(loopLength);
    stream.writeS32(loopCount);
    stream.writeBoolean(alternating);
    stream.writeF32(loopTuning);
    stream.writeS32(xfadeLength);
}

// The body has no field tags or lengths, so these reads must keep the exact order and widths of
// doWrite.
void BLoop::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    eLoopMode mode = eLoopOff;
    SER::ReadEnumAsInt(stream, mode, context);
    SetLoopMode(mode);
    loopStart = stream.readS32();
    loopLength = stream.readS32();
    loopCount = stream.readS32();
    alternating = stream.readBoolean();
    loopTuning = stream.readF32();
    xfadeLength = stream.readS32();
}

// The second set of values is not part of the stored body. Without these copies it would still
// hold what the loop had before the read.
void BLoop::postRead(std::uint16_t /*version*/, SER::ReadContext& /*context*/)
{
    loopStart2 = loopStart;
    loopLength2 = loopLength;
    xfadeLength2 = xfadeLength;
}

namespace SER::CHUNKED {

// Bit i of on decides whether loops.loops[i] is written; the loops themselves are not examined.
// With on = 0x05 the chunk holds the byte 5, then loop 0, then loop 2.
void WriteLoopArray(OV::GP::Stream& stream, const BLoopSet& loops, std::uint8_t on, WriteContext& context)
{
    static_assert(BLoopSet::kNumLoops == 8, "the presence bitmap is one byte");
    if (on == 0 && stream.getByteOrder() == OV::GP::Endian::eLittleEndian) {
        // Most zones have no loop on: the chunk is its id, length 1 and the empty bitmap, in
        // one write instead of the chunk bookkeeping around a byte.
        static_assert(std::endian::native == std::endian::little);
        // The value is 0x10039, whose low seven bytes in little-endian order are 39 00, 01 00 00
        // 00, 00: a two-byte id, a four-byte length and the bitmap.
        PutLowBytes(stream, std::uint64_t{kLoopArrayChunkId} | std::uint64_t{1} << 16, 7);
        return;
    }
    context.createChunk(stream, kLoopArrayChunkId);
    stream.writeU8(on);
    // Each round clears the lowest set bit, so bodies go out in ascending index, the order in
    // which ReadLoopArray expects them. For on = 0x14 the indices are 2, then 4.
    for (unsigned rest = on; rest != 0; rest &= rest - 1)
        SER::Write(stream, loops.loops[std::countr_zero(rest)], context);
    context.completeChunk(stream, kLoopArrayChunkId);
}

// Overwrites all the loops of the set: those present are read and the others reset, so nothing of
// the previous set survives a completed read.
void ReadLoopArray(OV::GP::Stream& stream, BLoopSet& loops, ReadContext& context)
{
    context.enterChunk(stream, kLoopArrayChunkId);
    const std::vector<bool> present = ARRAY::ReadPresence(stream, BLoopSet::kNumLoops);
    CheckReadable(stream);
    for (int i = 0; i < BLoopSet::kNumLoops; ++i) {
        if (present[static_cast<std::size_t>(i)])
            SER::Read(stream, loops.loops[i], context);
        else
            ResetAbsent(loops.loops[i]);
    }
    context.leaveChunk(stream, kLoopArrayChunkId);
}

} // namespace SER::CHUNKED
