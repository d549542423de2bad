/*
 * Stores a BParStartCriteria block as a fixed run of fields, with no optional parts and a single
 * accepted version. Both directions use the same range helper, so a mode or combine value outside
 * its count throws whether it is read or written. Field order and widths must match in the two
 * functions.
 */
#include "Engine/Parameters/BParStartCriteria.h"

#include "Engine/Serialization/BSerError.h"
#include "gp/Stream.h"

namespace {

// The upper bound is exclusive: with a count of 4, value 3 passes while 4 and -1 fail.
bool InRange(std::int32_t value, std::int32_t count) noexcept { return value >= 0 && value < count; }

} // namespace

void BParStartCriteria::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    const std::int32_t storedMode = stream.readS32();
    if (!InRange(storedMode, kNumModes))
        throw SER::BWrongValue();
    mode = storedMode;
    const std::int32_t storedCombine = stream.readS32();
    if (!InRange(storedCombine, kNumCombines))
        throw SER::BWrongValue();
    combineWithNext = storedCombine;
    keyLow = stream.readS16();
    keyHigh = stream.readS16();
    controller = stream.readS16();
    controllerLow = stream.readS16();
    controllerHigh = stream.readS16();
    cycleClass = stream.readS32();
    sliceZone = stream.readS32();
    slice = stream.readS32();
    sequencerOnly = stream.readBoolean();
}

void BParStartCriteria::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const
{
    if (!InRange(mode, kNumModes))
        throw SER::BWrongValue();
    stream.writeS32(mode);
    if (!InRange(combineWithNext, kNumCombines))
        throw SER::BWrongValue();
    stream.writeS32(combineWithNext);
    // The stream holds 16 bits for this and the next four fields, so a value must lie within
    // -32768 to 32767 to read back unchanged.
    stream.writeS16(static_cast<std::int16_t>(keyLow));
    stream.writeS16(static_cast<std::int16_t>(keyHigh));
    stream.writeS16(static_cast<std::int16_t>(controller));
    stream.writeS16(static_cast<std::int16_t>(controllerLow));
    stream.writeS16(static_cast<std::int16_t>(controllerHigh));
    stream.writeS32(cycleClass);
    stream.writeS32(sliceZone);
    stream.writeS32(slice);
    stream.writeBoolean(sequencerOnly);
}
