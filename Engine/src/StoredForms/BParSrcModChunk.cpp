/*
 * Reads and writes the source-mode block: a fixed head common to all modes, then a tail whose
 * fields depend on the stored mode. Reading accepts a range of versions and branches where a field
 * was added or replaced, while writing produces one layout with all the later fields. postRead
 * then converts values of the oldest version and replaces a streaming mode the group's samples
 * cannot support. The tables and ConvertFromInt translate between stored codes and enumerators, so
 * the numbering in memory can differ from the one in the stream. The field order of doRead and
 * doWrite must stay in step, because nothing in the stream separates one field from the next.
 */
#include "Engine/Parameters/BParSrcMode.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Machine/BWavetableMachineEnums.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "gp/Stream.h"

#include <algorithm>

template <>
struct SER::EnumCodes<BParSrcMode::eSrcMode> {
    // The wavetable mode came last, so its stored code is 9 although it sits at 2 in memory.
    static constexpr EnumCode<BParSrcMode::eSrcMode> entries[] = {
        {0, BParSrcMode::srcSampler},      {1, BParSrcMode::srcToneMachine},  {9, BParSrcMode::srcWavetable},
        {2, BParSrcMode::srcTimeMachine},  {3, BParSrcMode::srcDFD},          {4, BParSrcMode::srcBeatMachine},
        {5, BParSrcMode::srcTimeMachine2}, {6, BParSrcMode::srcS1200Machine}, {7, BParSrcMode::srcMP60Machine},
        {8, BParSrcMode::srcTimeMachinePro},
    };
};

template <>
struct SER::EnumCodes<BWavetableMachineEnums::WarpMode> {
    // Stored codes run from 1 to 14. doWrite goes through this table but doRead goes through
    // ConvertFromInt, so the two must describe the same numbering.
    static constexpr EnumCode<BWavetableMachineEnums::WarpMode> entries[] = {
        {1, BWavetableMachineEnums::Linear},         {2, BWavetableMachineEnums::Sync1},
        {3, BWavetableMachineEnums::Sync2},          {4, BWavetableMachineEnums::Sync3},
        {5, BWavetableMachineEnums::BendPlus},       {6, BWavetableMachineEnums::BendMinus},
        {7, BWavetableMachineEnums::BendMinusPlus},  {8, BWavetableMachineEnums::PWM},
        {9, BWavetableMachineEnums::AsymPlus},       {10, BWavetableMachineEnums::AsymMinus},
        {11, BWavetableMachineEnums::AsymMinusPlus}, {12, BWavetableMachineEnums::Flip},
        {13, BWavetableMachineEnums::Mirror},        {14, BWavetableMachineEnums::Quantize},
    };
};

bool ConvertFromInt(int code, BWavetableMachineEnums::WarpMode& mode) noexcept
{
    // Code 1 becomes value 0 and the highest code becomes kNumWarpModes - 1. This relies on the
    // enumerators being numbered from 0 in the order of the table above. A code outside the range
    // leaves `mode` untouched.
    if (code < 1 || code > BWavetableMachineEnums::kNumWarpModes)
        return false;
    mode = static_cast<BWavetableMachineEnums::WarpMode>(code - 1);
    return true;
}

namespace {

// Both ends are valid values; the reader and the writer apply the same check.
constexpr std::int32_t kS1200FilterLow = 1;
constexpr std::int32_t kS1200FilterHigh = 5;
constexpr std::int32_t kNumInterpolationQualities = 4;
// Version 0x100 stored no keep-formants flag but an integer that later versions dropped.
constexpr std::uint16_t kFirstKeepFormantsVersion = 0x101;
// The speed's note value gained its full block in 0x102, the wavetable tail came with 0x103 and
// its inharmonic fields with 0x104.
constexpr std::uint16_t kFirstFullNoteValueVersion = 0x102;
constexpr std::uint16_t kFirstWavetableVersion = 0x103;
constexpr std::uint16_t kFirstInharmonicVersion = 0x104;
// Version 0x100 kept the time-machine-pro speed outside the range the machine plays.
constexpr float kTimeMachineProMinSpeed = 0.5f;
constexpr float kTimeMachineProMaxSpeed = 6.0f;

bool S1200FilterValid(std::int32_t filter) noexcept
{
    return filter >= kS1200FilterLow && filter <= kS1200FilterHigh;
}

} // namespace

void BParSrcMode::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    // Each version between the two bounds is accepted; the differences are handled field by field
    // below.
    if (version < kOldestStructVersion || version > kStructVersion)
        throw SER::BUnknownVersion();

    eSrcMode storedMode = srcSampler;
    SER::ReadEnumAsInt(stream, storedMode, context);
    mode = storedMode;
    speed = stream.readF32();
    legato = stream.readBoolean();
    const std::int32_t filter = stream.readS32();
    // The value is checked before it reaches the member, but the mode, speed and legato read above
    // have already been replaced when this throws.
    if (!S1200FilterValid(filter))
        throw SER::BWrongValue();
    sp1200Filter = filter;
    zoneLockedSpeed = stream.readBoolean();
    if (version >= kFirstFullNoteValueVersion)
        speedNote.ReadSer(stream);
    else
        speedNote.ReadSerShort(stream);

    // Only the tail of the stored mode is in the stream, so the fields that belong to other modes
    // keep the values they had before the read.
    switch (mode) {
    case srcToneMachine:
        smooth = stream.readF32();
        formantShift = stream.readF32();
        dcFilter = stream.readBoolean();
        break;
    case srcWavetable: {
        // A wavetable block older than 0x103 ends with the head. Reading on would take bytes that
        // belong to whatever follows.
        if (version < kFirstWavetableVersion)
            break;
        position = stream.readF32();
        form = stream.readF32();
        phase = stream.readF32();
        phaseRandom = stream.readF32();
        BWavetableMachineEnums::WarpMode warp = BWavetableMachineEnums::Linear;
        if (!ConvertFromInt(stream.readS32(), warp))
            throw SER::BWrongValue();
        wavetableSel1 = warp;
        // Stored 1 to 4, held as 0 to 3: a stored 4 gives 3, while a stored 0 gives -1 and is
        // refused.
        const std::int32_t quality = stream.readS32() - 1;
        if (quality < 0 || quality >= kNumInterpolationQualities)
            throw SER::BWrongValue();
        wavetableSel2 = quality;
        // A block of version 0x103 stops before these two fields, which then keep their earlier
        // values.
        if (version >= kFirstInharmonicVersion) {
            wavetableFlag = stream.readBoolean();
            inharmonic = stream.readF32();
        }
        break;
    }
    case srcTimeMachine:
        smooth = stream.readF32();
        grainLength = stream.readF32();
        hiQuality = stream.readBoolean();
        break;
    case srcBeatMachine:
        sliceAttack = stream.readF32();
        sliceRelease = stream.readF32();
        sliceAutoPlay = stream.readBoolean();
        break;
    case srcTimeMachine2:
        transientCopy = stream.readBoolean();
        transientSize = stream.readS32();
        analysisGrainSize = stream.readS32();
        break;
    case srcTimeMachinePro:
        flag537 = stream.readBoolean();
        // In version 0x100 the integer must still be consumed, or the two envelope fields after it
        // would be read from the wrong position. The flag itself keeps its earlier value.
        if (version >= kFirstKeepFormantsVersion)
            flag538 = stream.readBoolean();
        else
            static_cast<void>(stream.readS32());
        envelopeFactor = stream.readF32();
        envelopeOrder = stream.readF32();
        break;
    default: // sampler, DFD, S1200 and MP60 store no tail
        break;
    }
}

void BParSrcMode::postRead(std::uint16_t version, SER::ReadContext& context)
{
    if (version == kOldestStructVersion) {
        // 0x100 stored the envelope factor with the opposite sign, and formants were never kept
        // in the high-quality mode.
        envelopeFactor = -envelopeFactor;
        if (flag537)
            flag538 = false;
        if (mode == srcTimeMachinePro) {
            // A stored speed of 0.2 becomes 0.5 and one of 8 becomes 6. The early return skips
            // only the streaming check below, which concerns another mode.
            speed = std::clamp(speed, kTimeMachineProMinSpeed, kTimeMachineProMaxSpeed);
            return;
        }
    }
    // A group with samples that cannot be streamed falls back to the sampler mode. The test needs
    // the context's program and group indexes to name the group being read; without an engine the
    // mode stays as stored.
    if (mode == srcDFD && context.engine != nullptr &&
        context.engine->IO_GroupContainsNonStreamableSamples(context.currentProgramIndex, context.currentGroupIndex))
        mode = srcSampler;
}

void BParSrcMode::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    const auto current = static_cast<eSrcMode>(mode);
    SER::WriteEnumAsInt(stream, current, context);
    stream.writeF32(speed);
    stream.writeBoolean(legato);
    // The check comes after several fields have been written, so when it throws the stream already
    // holds part of a block and the caller has to discard it.
    if (!S1200FilterValid(sp1200Filter))
        throw SER::BWrongValue();
    stream.writeS32(sp1200Filter);
    stream.writeBoolean(zoneLockedSpeed);
    speedNote.WriteSer(stream);

    switch (current) {
    case srcToneMachine:
        stream.writeF32(smooth);
        stream.writeF32(formantShift);
        stream.writeBoolean(dcFilter);
        break;
    case srcWavetable: {
        stream.writeF32(position);
        stream.writeF32(form);
        stream.writeF32(phase);
        stream.writeF32(phaseRandom);
        const auto warp = static_cast<BWavetableMachineEnums::WarpMode>(wavetableSel1);
        SER::WriteEnumAsInt(stream, warp, context);
        if (wavetableSel2 < 0 || wavetableSel2 >= kNumInterpolationQualities)
            throw SER::BWrongValue();
        // The reader subtracts the 1 again: quality 0 is stored as 1 and quality 3 as 4.
        stream.writeS32(wavetableSel2 + 1);
        stream.writeBoolean(wavetableFlag);
        stream.writeF32(inharmonic);
        break;
    }
    case srcTimeMachine:
        stream.writeF32(smooth);
        stream.writeF32(grainLength);
        stream.writeBoolean(hiQuality);
        break;
    case srcBeatMachine:
        stream.writeF32(sliceAttack);
        stream.writeF32(sliceRelease);
        stream.writeBoolean(sliceAutoPlay);
        break;
    case srcTimeMachine2:
        stream.writeBoolean(transientCopy);
        stream.writeS32(transientSize);
        stream.writeS32(analysisGrainSize);
        break;
    case srcTimeMachinePro:
        stream.writeBoolean(flag537);
        stream.writeBoolean(flag538);
        stream.writeF32(envelopeFactor);
        stream.writeF32(envelopeOrder);
        break;
    // These modes end with the head, matching the default case of doRead.
    default:
        break;
    }
}
