// Chunk bodies of the effect parameter structs (all but the filter, the convolution and the send
// levels, which have files of their own). One doRead switching on the version, one doWrite of the
// current version, range checks on enumerated fields in both directions.
#include "Engine/Parameters/BParFX.h"

#include "StoredForms/BParFXChunkHelpers.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SerArray.h"

#include <algorithm>
#include <cmath>

using namespace fxchunk;
using OV::GP::Stream;

namespace fxchunk {

// Reads a count and then that many floats, keeping the first capacity of them. The surplus is
// still read so that the stream ends up on the next field: with capacity 3 and a stored count of
// 5, values[0..2] are filled and two floats are consumed and dropped. With a stored count of 2,
// values[2] keeps what it held before, so the caller's defaults survive. capacity must not be
// negative, because the comparison casts it to unsigned.
void ReadCountedF32(Stream& stream, float* values, int capacity)
{
    // The 4 is the stored size of one float, the element that the loop below reads.
    const std::uint32_t count = SER::ARRAY::ReadCount(stream, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float value = stream.readF32();
        if (i < static_cast<std::uint32_t>(capacity))
            values[i] = value;
    }
}

// Counterpart of ReadCountedF32: the count goes first, so a reader with a different capacity can
// still find the end of the block. count must not be negative, since the cast would write a huge
// number while the loop wrote no values.
void WriteCountedF32(Stream& stream, const float* values, int count)
{
    stream.writeU32(static_cast<std::uint32_t>(count));
    for (int i = 0; i < count; ++i)
        stream.writeF32(values[i]);
}

} // namespace fxchunk

namespace {

// A struct that read its side-chain input switched on shows the instrument's side-chain controls.
void ApplySideChainRule(bool sideChainOn, SER::ReadContext& context)
{
    // Three cases leave the program alone: the input is off, the struct is read without an engine,
    // or no program is current (negative index). The rule works one way only: it can reveal the
    // controls, but a switched-off input does not hide them again, so another effect's reveal in
    // the same program is kept.
    if (!sideChainOn || context.engine == nullptr || context.currentProgramIndex < 0)
        return;
    // GetProgram may yield null for the index, in which case there is nothing to update.
    if (BProgram* program = context.engine->GetProgram(context.currentProgramIndex))
        program->sideChainControlsHidden = false;
}

// One record is x, y and role in this order, 9 bytes in all. WritePosition has to keep the same
// order, and the size passed to CheckCount in ReadPositions has to follow any change here.
void ReadPosition(Stream& stream, BSurroundField::Position& position)
{
    position.x = stream.readF32();
    position.y = stream.readF32();
    position.role = stream.readU8();
}

void WritePosition(Stream& stream, const BSurroundField::Position& position)
{
    stream.writeF32(position.x);
    stream.writeF32(position.y);
    stream.writeU8(position.role);
}

// s32 count, then the positions; at most 16 are kept, the rest are read and dropped.
std::int32_t ReadPositions(Stream& stream, BSurroundField::Position* positions)
{
    const std::int32_t count = stream.readS32();
    // The sign is tested before the cast below; a count of -1 would otherwise turn into the
    // largest 64-bit value.
    if (count < 0)
        throw SER::BWrongValue();
    // Nine bytes per record: two 4-byte floats and the one-byte role. The check comes before the
    // loop, so a count is examined before any record is read on the strength of it.
    SER::CheckCount(stream, static_cast<std::uint64_t>(count), 9);
    // Each record goes through a local first, so the stream advances by the full stored count
    // while the array is written only below its limit.
    for (std::int32_t i = 0; i < count; ++i) {
        BSurroundField::Position position;
        ReadPosition(stream, position);
        if (i < BSurroundField::kMaxSpeakers)
            positions[i] = position;
    }
    // Returns the number kept, not the number stored, so callers can use it as a loop bound on the
    // array: a stored count of 20 gives 16.
    return std::min(count, BSurroundField::kMaxSpeakers);
}

// An out-of-range count is clamped here and not rejected, unlike the enumerated fields. The
// clamped value is the one written, so the stored count agrees with the number of records that
// follow.
void WritePositions(Stream& stream, const BSurroundField::Position* positions, std::int32_t count)
{
    count = std::clamp(count, 0, BSurroundField::kMaxSpeakers);
    stream.writeS32(count);
    for (std::int32_t i = 0; i < count; ++i)
        WritePosition(stream, positions[i]);
}

// The chord of the shimmer effect, stored as its value.
void ConvertFromInt(int value, std::int32_t& chord)
{
    // Valid chords are 0 to kNumChords - 1. The test precedes the assignment, so chord keeps its
    // old value when this throws.
    if (value < 0 || value >= BParFXShimra::kNumChords)
        throw SER::BWrongValue();
    chord = value;
}

void ConvertToInt(std::int32_t chord, int& value)
{
    // The same bounds as on reading, so a chord that could not be loaded again is refused when
    // saving.
    if (chord < 0 || chord >= BParFXShimra::kNumChords)
        throw SER::BWrongValue();
    value = chord;
}

} // namespace

// ---- dynamics and utilities ----------------------------------------------------------------

void BParFXCompressor::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    // The list holds the versions whose layout this reader understands. A struct with
    // kStructVersion alone has a single layout; those with several list each one and branch on v
    // further down.
    RequireVersion(v, {kStructVersion});
    // The limits are inclusive, so 0, 1 and 2 are the accepted models. doWrite names the same
    // limits, and both have to be changed together when a model is added.
    model = ReadRanged(stream, 0, 2);
    // The argument order is the order in the stream. These fields carry no tags, so swapping two
    // names here without doing so in doWrite would exchange their values silently.
    ReadF32s(stream, threshold, ratio, comp_attack, comp_decay);
    stereoLink = stream.readBoolean();
}

void BParFXCompressor::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteRanged(stream, model, 0, 2);
    WriteF32s(stream, threshold, ratio, comp_attack, comp_decay);
    stream.writeBoolean(stereoLink);
}

void BParFXLimiter::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, lim_in_gain, lim_release);
}

void BParFXLimiter::doWrite(Stream& stream, SER::WriteContext&) const { WriteF32s(stream, lim_in_gain, lim_release); }

void BParFXInverter::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadBools(stream, phase, panorama);
}

void BParFXInverter::doWrite(Stream& stream, SER::WriteContext&) const { WriteBools(stream, phase, panorama); }

void BParFXDYX::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, morph, dry);
    morphMapIdx = stream.readS32();
    linearPhase = stream.readBoolean();
}

void BParFXDYX::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, morph, dry);
    stream.writeS32(morphMapIdx);
    stream.writeBoolean(linearPhase);
}

void BParFXSurroundPanner::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    // ReadPositions is not told the size of its target, so both speakers.speakers and sources need
    // room for kMaxSpeakers entries. Each list carries its own count, and the two may differ.
    speakers.numSpeakers = ReadPositions(stream, speakers.speakers);
    numSrc = ReadPositions(stream, sources);
    ReadF32s(stream, lfeXOverFreq, sp_lfe_volume, sp_size, sp_divergence, amountAir, amountDoppler);
    volumeAlgorithm = ReadRanged(stream, 0, 2);
    mouseMode = ReadRanged(stream, 0, 6);
    ReadBools(stream, useSpeakerDelays, useAirAbsorption, useDopplerEffect);
    ReadF32s(stream, sp_offset_distance, sp_offset_azimuth, sp_offset_x, sp_offset_y);
    // Stored last and without a range check; postRead decides what the number means for the
    // speaker list read above.
    speakerSetup = stream.readS32();
}

void BParFXSurroundPanner::doWrite(Stream& stream, SER::WriteContext&) const
{
    // The speakers are written even when speakerSetup names a preset, because the reader expects
    // both lists in front of the other fields.
    WritePositions(stream, speakers.speakers, speakers.numSpeakers);
    WritePositions(stream, sources, numSrc);
    WriteF32s(stream, lfeXOverFreq, sp_lfe_volume, sp_size, sp_divergence, amountAir, amountDoppler);
    WriteRanged(stream, volumeAlgorithm, 0, 2);
    WriteRanged(stream, mouseMode, 0, 6);
    WriteBools(stream, useSpeakerDelays, useAirAbsorption, useDopplerEffect);
    WriteF32s(stream, sp_offset_distance, sp_offset_azimuth, sp_offset_x, sp_offset_y);
    stream.writeS32(speakerSetup);
}

// Has to run after doRead, since it works on both the speaker list and the set-up number from the
// stream. For a number the preset table knows, the preset takes precedence over the stored
// positions.
void BParFXSurroundPanner::postRead(std::uint16_t, SER::ReadContext&)
{
    // SetPreset ignores set-ups outside 0..41, which keep the stored speakers.
    speakers.SetPreset(speakerSetup);
}

void BParFXShaper::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    shape = stream.readF32();
    // Kept as any 32-bit value, whereas the distortion's type must be 0 or 1.
    type = stream.readS32();
}

void BParFXShaper::doWrite(Stream& stream, SER::WriteContext&) const
{
    stream.writeF32(shape);
    stream.writeS32(type);
}

void BParFXLoFi::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    // The floats are read in two groups because the boolean lies between them in the stream.
    // Merging the groups would misplace everything from shIsInteger on.
    ReadF32s(stream, bits, downSample);
    shIsInteger = stream.readBoolean();
    ReadF32s(stream, noiseLevel, noiseColor);
}

void BParFXLoFi::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, bits, downSample);
    stream.writeBoolean(shIsInteger);
    WriteF32s(stream, noiseLevel, noiseColor);
}

void BParFXStereoSpread::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, stereo, stereo_pan);
    pseudo = stream.readBoolean();
}

void BParFXStereoSpread::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, stereo, stereo_pan);
    stream.writeBoolean(pseudo);
}

void BParFXDistortion::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    // The type comes ahead of the floats and only 0 and 1 are accepted.
    type = ReadRanged(stream, 0, 1);
    ReadF32s(stream, drive, damping);
}

void BParFXDistortion::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteRanged(stream, type, 0, 1);
    WriteF32s(stream, drive, damping);
}

// ---- amplifiers, cabinets and pedals -------------------------------------------------------

void BParFXShrevik::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, shr_tone, shr_drive, shr_bass, shr_bright, shr_clean);
}

void BParFXShrevik::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, shr_tone, shr_drive, shr_bass, shr_bright, shr_clean);
}

void BParFXRotator::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, rt_speed, rt_balance, rt_accel_hi, rt_accel_lo, rt_distance, rt_mix);
}

void BParFXRotator::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, rt_speed, rt_balance, rt_accel_hi, rt_accel_lo, rt_distance, rt_mix);
}

void BParFXStrumel::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    // Both versions have the same fields in the same order and differ only in the meaning of mono.
    RequireVersion(v, {0x50, 0x51});
    ReadF32s(stream, sm_volume, sm_treble, sm_mid, sm_bass);
    ReadBools(stream, bright, mono);
    // Version 0x50 stored the switch the other way round.
    if (v == 0x50)
        mono = !mono;
}

void BParFXStrumel::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, sm_volume, sm_treble, sm_mid, sm_bass);
    // mono is written as it stands in memory, which is the 0x51 meaning. A struct read from 0x50
    // with a stored false holds true after loading and is saved as true, so it is not flipped a
    // second time on the next load.
    WriteBools(stream, bright, mono);
}

void BParFXHarrik::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, hk_prevolume, hk_master, hk_presence, hk_treble, hk_mid, hk_bass);
    ReadBools(stream, voicing, mono);
}

void BParFXHarrik::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, hk_prevolume, hk_master, hk_presence, hk_treble, hk_mid, hk_bass);
    WriteBools(stream, voicing, mono);
}

void BParFXTolmar::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, tl_pregainrhythm, tl_pregainlead, tl_bass, tl_mid, tl_treble, tl_postgain, tl_resonance,
             tl_presence);
    // Five switches follow the eight floats. leadChannel comes first and mono last, the order that
    // doWrite repeats.
    ReadBools(stream, leadChannel, voicing1, voicing2, voicing3, mono);
}

void BParFXTolmar::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, tl_pregainrhythm, tl_pregainlead, tl_bass, tl_mid, tl_treble, tl_postgain, tl_resonance,
              tl_presence);
    WriteBools(stream, leadChannel, voicing1, voicing2, voicing3, mono);
}

void BParFXCubrel::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, cu_normalvolume, cu_brilliantvolume, cu_bass, cu_treble, cu_tonecut, cu_tremolospeed,
             cu_tremolodepth);
    mono = stream.readBoolean();
}

void BParFXCubrel::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, cu_normalvolume, cu_brilliantvolume, cu_bass, cu_treble, cu_tonecut, cu_tremolospeed,
              cu_tremolodepth);
    stream.writeBoolean(mono);
}

void BParFXFerrox::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, fe_prenormal, fe_preoverdrive, fe_master, fe_presence, fe_depth, fe_treble, fe_mid, fe_bass);
    ReadBools(stream, channelSwitch, mono);
}

void BParFXFerrox::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, fe_prenormal, fe_preoverdrive, fe_master, fe_presence, fe_depth, fe_treble, fe_mid, fe_bass);
    WriteBools(stream, channelSwitch, mono);
}

void BParFXLynsk::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, ly_volume, ly_distortion, ly_filter, ly_bass, ly_balls, ly_treble, ly_tone);
    mono = stream.readBoolean();
}

void BParFXLynsk::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, ly_volume, ly_distortion, ly_filter, ly_bass, ly_balls, ly_treble, ly_tone);
    stream.writeBoolean(mono);
}

void BParFXBrennik::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, bk_volume, bk_tone, bk_drive, bk_bass, bk_mid, bk_treble);
    mono = stream.readBoolean();
}

void BParFXBrennik::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, bk_volume, bk_tone, bk_drive, bk_bass, bk_mid, bk_treble);
    stream.writeBoolean(mono);
}

void BParFXYowlet::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    yw_pedal = stream.readF32();
    mono = stream.readBoolean();
}

void BParFXYowlet::doWrite(Stream& stream, SER::WriteContext&) const
{
    stream.writeF32(yw_pedal);
    stream.writeBoolean(mono);
}

void BParFXCabinet::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, cb_size, cb_air, cb_treble, cb_bass);
    // Taken unchecked here, so the value may lie outside the table until postRead has run.
    cabinetType = stream.readS32();
}

void BParFXCabinet::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, cb_size, cb_air, cb_treble, cb_bass);
    stream.writeS32(cabinetType);
}

void BParFXCabinet::postRead(std::uint16_t, SER::ReadContext&)
{
    // An unknown cabinet is moved to the nearest valid one and does not make the load fail: -3
    // becomes 0, and anything above kMaxCabinetType becomes kMaxCabinetType. The upper bound is
    // itself a valid type.
    cabinetType = std::clamp(cabinetType, 0, kMaxCabinetType);
}

// ---- console, tape and transient effects ---------------------------------------------------

void BParFXTape::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, tape_gain, tape_warmth, tape_rolloff);
    switch1 = stream.readBoolean();
}

void BParFXTape::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, tape_gain, tape_warmth, tape_rolloff);
    stream.writeBoolean(switch1);
}

void BParFXTrans::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, trans_atk, trans_sus, trans_gain);
    // Accepts 0 or 1 only, and unlike the compressor's model it follows the floats.
    mode = ReadRanged(stream, 0, 1);
}

void BParFXTrans::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, trans_atk, trans_sus, trans_gain);
    WriteRanged(stream, mode, 0, 1);
}

void BParFXFBComp::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, fbcomp_ingain, fbcomp_makeupgain, fbcomp_atk, fbcomp_rel, fbcomp_ratio, fbcomp_mix,
             fbcomp_kettlor_macro);
    // sideChainOn is only stored at this point. Its effect on the program comes in postRead
    // through ApplySideChainRule.
    ReadBools(stream, switch1, switch2, sideChainOn);
}

void BParFXFBComp::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, fbcomp_ingain, fbcomp_makeupgain, fbcomp_atk, fbcomp_rel, fbcomp_ratio, fbcomp_mix,
              fbcomp_kettlor_macro);
    WriteBools(stream, switch1, switch2, sideChainOn);
}

void BParFXFBComp::postRead(std::uint16_t, SER::ReadContext& context) { ApplySideChainRule(sideChainOn, context); }

void BParFXTRVGEQ::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, trvgeq_lf_gain, trvgeq_lf_freq);
    // switch1 sits between the low band and the two middle bands, and switch2 closes the record
    // after the high band. The floats are split into two calls for that reason.
    switch1 = stream.readBoolean();
    ReadF32s(stream, trvgeq_lmf_gain, trvgeq_lmf_freq, trvgeq_lmf_q, trvgeq_hmf_gain, trvgeq_hmf_freq, trvgeq_hmf_q,
             trvgeq_hf_gain, trvgeq_hf_freq);
    switch2 = stream.readBoolean();
}

void BParFXTRVGEQ::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, trvgeq_lf_gain, trvgeq_lf_freq);
    stream.writeBoolean(switch1);
    WriteF32s(stream, trvgeq_lmf_gain, trvgeq_lmf_freq, trvgeq_lmf_q, trvgeq_hmf_gain, trvgeq_hmf_freq,
              trvgeq_hmf_q, trvgeq_hf_gain, trvgeq_hf_freq);
    stream.writeBoolean(switch2);
}

void BParFXTRVGBusComp::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    // Each version extends the one before it at the end: 0x11 adds the side-chain flag and 0x12
    // adds extraValue. That is why the tests below use >= and not ==, and why a further field
    // belongs after these.
    RequireVersion(v, {0x10, 0x11, 0x12});
    ReadF32s(stream, trvgbcomp_threshold, trvgbcomp_makeup, trvgbcomp_attack, trvgbcomp_release, trvgbcomp_ratio,
             trvgbcomp_mix);
    switch1 = stream.readBoolean();
    // For 0x10 the member is left untouched, so it keeps whatever the object held before the read.
    // postRead needs the version for the same reason.
    if (v >= 0x11)
        sideChainOn = stream.readBoolean();
    if (v >= 0x12)
        extraValue = stream.readF32();
}

void BParFXTRVGBusComp::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, trvgbcomp_threshold, trvgbcomp_makeup, trvgbcomp_attack, trvgbcomp_release, trvgbcomp_ratio,
              trvgbcomp_mix);
    // Writes the complete 0x12 layout, with sideChainOn and extraValue present whatever version
    // the struct was read from.
    WriteBools(stream, switch1, sideChainOn);
    stream.writeF32(extraValue);
}

void BParFXTRVGBusComp::postRead(std::uint16_t v, SER::ReadContext& context)
{
    // Version 0x10 has no side-chain input; the flag kept from before was not read.
    if (v >= 0x11)
        ApplySideChainRule(sideChainOn, context);
}

// ---- modulation effects --------------------------------------------------------------------

void BParFXSwirlo::ApplyNotches() noexcept
{
    // A stored NaN counts as 0 (it would make the integer conversion undefined).
    swirlo_notches = swirlo_notches >= 0.0f ? std::min(swirlo_notches, 1.0f) : 0.0f;
    // Maps the 0..1 knob to 2..12 notches, dropping the fraction: 0 gives 2, 0.5 gives 7.5 and so
    // 7, and 1 gives 13, which the clamp brings back to 12. The last notch count is reached from
    // about 0.91 upwards.
    numNotches = std::clamp(static_cast<std::int32_t>(swirlo_notches * 11.0f + 2.0f), 2, 12);
}

void BParFXSwirlo::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, swirlo_rate, swirlo_center, swirlo_spread, swirlo_feedback, swirlo_mix, swirlo_notches,
             swirlo_amount, swirlo_stereo, swirlo_modmix);
    ReadBools(stream, switch1, switch2, switch3);
    noteValue_rate.ReadSer(stream);
    // Brings the knob into 0..1 and derives numNotches at once, so the two agree as soon as doRead
    // returns.
    ApplyNotches();
}

void BParFXSwirlo::doWrite(Stream& stream, SER::WriteContext&) const
{
    // numNotches is not stored. It follows from swirlo_notches and is worked out again on loading.
    WriteF32s(stream, swirlo_rate, swirlo_center, swirlo_spread, swirlo_feedback, swirlo_mix, swirlo_notches,
              swirlo_amount, swirlo_stereo, swirlo_modmix);
    WriteBools(stream, switch1, switch2, switch3);
    noteValue_rate.WriteSer(stream);
}

// Repeating the step is harmless: the knob is already within 0..1 after the first pass, so the
// second gives the same notch count.
void BParFXSwirlo::postRead(std::uint16_t, SER::ReadContext&) { ApplyNotches(); }

void BParFXShimra::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, shimra_amount, shimra_pitch, shimra_rate, shimra_width, shimra_mix, shimra_voices,
             shimra_feedback, shimra_damping, shimra_detune, shimra_offset);
    switch1 = stream.readBoolean();
    mode1 = ReadRanged(stream, 0, 2);
    mode2 = ReadRanged(stream, 0, 2);
    // The chord is stored as a plain s32 and passes the range check in ConvertFromInt, so an
    // unknown chord ends the read with BWrongValue before the note value is reached.
    ConvertFromInt(stream.readS32(), chord);
    noteValue_rate.ReadSer(stream);
}

void BParFXShimra::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, shimra_amount, shimra_pitch, shimra_rate, shimra_width, shimra_mix, shimra_voices,
              shimra_feedback, shimra_damping, shimra_detune, shimra_offset);
    stream.writeBoolean(switch1);
    WriteRanged(stream, mode1, 0, 2);
    WriteRanged(stream, mode2, 0, 2);
    int storedChord = 0;
    // Throws for a chord outside the table, so storedChord reaches the stream only after it has
    // been set from a valid chord.
    ConvertToInt(chord, storedChord);
    stream.writeS32(storedChord);
    noteValue_rate.WriteSer(stream);
}

// doRead does not derive pitchStep, so the step matches the loaded pitch only once this has run.
void BParFXShimra::postRead(std::uint16_t, SER::ReadContext&) { ApplyPitch(); }

void BParFXShimra::ApplyPitch() noexcept
{
    // A comparison with NaN is false, so NaN falls to 0 along with the negative values, and the
    // conversion to an integer below gets a finite number.
    shimra_pitch = shimra_pitch >= 0.0f ? std::min(shimra_pitch, 1.0f) : 0.0f;
    // Splits the knob's travel into 97 equal parts numbered 0 to 96: 0.5 gives 48.5 and so 48, and
    // 0.99 gives 96. Only a knob at exactly 1 reaches 97, and the clamp puts it into the last
    // part.
    pitchStep = std::clamp(static_cast<std::int32_t>(shimra_pitch * 97.0f), 0, 96);
}

void BParFXEnsora::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, ensora_amount, ensora_rate, ensora_delay, ensora_voices, ensora_width, ensora_feedback,
             ensora_mix);
    ReadBools(stream, switch1, switch2);
    mode = ReadRanged(stream, 0, 3);
}

void BParFXEnsora::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, ensora_amount, ensora_rate, ensora_delay, ensora_voices, ensora_width, ensora_feedback,
              ensora_mix);
    WriteBools(stream, switch1, switch2);
    WriteRanged(stream, mode, 0, 3);
}

void BParFXCoreCell::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    // No count is stored, so the length of coredsp_knob is part of the format. Resizing the array
    // changes how many bytes are read and needs a new version.
    for (float& knob : coredsp_knob)
        knob = stream.readF32();
}

void BParFXCoreCell::doWrite(Stream& stream, SER::WriteContext&) const
{
    for (float knob : coredsp_knob)
        stream.writeF32(knob);
}

void BParFXHilbertLimiter::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, hilbertlimiter_threshold, hilbertlimiter_release, hilbertlimiter_ceiling);
    sideChainOn = stream.readBoolean();
}

void BParFXHilbertLimiter::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, hilbertlimiter_threshold, hilbertlimiter_release, hilbertlimiter_ceiling);
    stream.writeBoolean(sideChainOn);
}

void BParFXHilbertLimiter::postRead(std::uint16_t, SER::ReadContext& context)
{
    ApplySideChainRule(sideChainOn, context);
}

void BParFXBoostane::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    // The number of switches is not stored either; the loop below reads one s32 for each element
    // of the array.
    ReadF32s(stream, boostane_input_trim, boostane_saturation, boostane_compressor, boostane_character,
             boostane_mix, boostane_attack, boostane_release);
    // Each switch is stored mirrored (2 minus its value).
    for (std::int32_t& value : switches)
        value = 2 - ReadRanged(stream, 0, 2);
    sideChainOn = stream.readBoolean();
}

void BParFXBoostane::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, boostane_input_trim, boostane_saturation, boostane_compressor, boostane_character,
              boostane_mix, boostane_attack, boostane_release);
    for (std::int32_t value : switches) {
        // The range is tested on the value in memory, before mirroring. Mirroring maps 0 to 2, 1
        // to 1 and 2 to 0, and doing it twice gives the value back, so the reader applies the same
        // formula.
        if (value < 0 || value > 2)
            throw SER::BWrongValue();
        stream.writeS32(2 - value);
    }
    stream.writeBoolean(sideChainOn);
}

void BParFXBoostane::postRead(std::uint16_t, SER::ReadContext& context) { ApplySideChainRule(sideChainOn, context); }

// ---- send effects: phaser, flanger, chorus, reverbs, delays, gainer -------------------------

void BParFXPhaser::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {0x50, 0x51});
    ReadF32s(stream, depth, feedback, speed, phase);
    // Version 0x50 holds the note value in a short form and 0x51 in the full one. The wrong reader
    // here would leave the stream at the wrong place for whatever follows the struct.
    if (v == 0x50)
        noteValue_speed.ReadSerShort(stream);
    else
        noteValue_speed.ReadSer(stream);
}

void BParFXPhaser::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, depth, feedback, speed, phase);
    // WriteSer pairs with ReadSer, so the output is always the 0x51 layout, also for a struct that
    // was loaded from 0x50.
    noteValue_speed.WriteSer(stream);
}

void BParFXFlanger::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {0x50, 0x51});
    ReadF32s(stream, depth, feedback, speed, phase, color);
    // The same split as in the phaser; the float list ahead of it is longer by color.
    if (v == 0x50)
        noteValue_speed.ReadSerShort(stream);
    else
        noteValue_speed.ReadSer(stream);
}

void BParFXFlanger::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, depth, feedback, speed, phase, color);
    noteValue_speed.WriteSer(stream);
}

void BParFXChorus::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {0x50, 0x51});
    ReadF32s(stream, depth, speed, phase);
    // As in the phaser, only the form of the note value depends on the version, while the floats
    // are common to both.
    if (v == 0x50)
        noteValue_speed.ReadSerShort(stream);
    else
        noteValue_speed.ReadSer(stream);
}

void BParFXChorus::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, depth, speed, phase);
    noteValue_speed.WriteSer(stream);
}

void BParFXReverb::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, preDelay, roomsize, color, stereo, filter);
}

void BParFXReverb::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, preDelay, roomsize, color, stereo, filter);
}

void BParFXGlarvenReverb::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    // The mode precedes the floats and must be 0 or 1.
    mode = ReadRanged(stream, 0, 1);
    ReadF32s(stream, glr_revtime, glr_size, glr_damp, glr_mod, glr_diff, glr_predly, glr_highcut, glr_lowshelf,
             glr_stereo);
}

void BParFXGlarvenReverb::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteRanged(stream, mode, 0, 1);
    WriteF32s(stream, glr_revtime, glr_size, glr_damp, glr_mod, glr_diff, glr_predly, glr_highcut, glr_lowshelf,
              glr_stereo);
}

void BParFXPlateReverb::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    ReadF32s(stream, pr_decay, pr_lowshelf, pr_hidamp, pr_predelay, pr_stereo);
}

void BParFXPlateReverb::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, pr_decay, pr_lowshelf, pr_hidamp, pr_predelay, pr_stereo);
}

void BParFXMirrinDelay::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {0x10, 0x11});
    // The limit follows kNumModels, so a new model widens the accepted range here and in doWrite
    // together.
    model = ReadRanged(stream, 0, kNumModels - 1);
    ReadF32s(stream, mrd_time, mrd_feedback, mrd_locut, mrd_hicut, mrd_saturation, mrd_tapeage, mrd_tapeflutter,
             mrd_quality, mrd_depth, mrd_rate);
    ReadBools(stream, switch1, switch2, switch3);
    noteValue_time.ReadSer(stream);
    // These fields were appended after the note value, which leaves the start of the record
    // identical in both versions. A 0x10 record does not assign them, so they keep the values the
    // object had before.
    if (v >= 0x11) {
        ReadF32s(stream, mrd_bbdtype, mrd_diffamount, mrd_diffsize, mrd_diffmovement);
        switch4 = stream.readBoolean();
    }
}

void BParFXMirrinDelay::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteRanged(stream, model, 0, kNumModels - 1);
    WriteF32s(stream, mrd_time, mrd_feedback, mrd_locut, mrd_hicut, mrd_saturation, mrd_tapeage, mrd_tapeflutter,
              mrd_quality, mrd_depth, mrd_rate);
    WriteBools(stream, switch1, switch2, switch3);
    noteValue_time.WriteSer(stream);
    // Written without a condition, since the output is the 0x11 layout even if the struct came
    // from 0x10.
    WriteF32s(stream, mrd_bbdtype, mrd_diffamount, mrd_diffsize, mrd_diffmovement);
    stream.writeBoolean(switch4);
}

void BParFXDelay::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {0x50, 0x51});
    ReadF32s(stream, time, feedback, panning, damping);
    // As with the modulation effects, 0x50 needs the short note value reader; here the note
    // belongs to the delay time.
    if (v == 0x50)
        noteValue_time.ReadSerShort(stream);
    else
        noteValue_time.ReadSer(stream);
}

void BParFXDelay::doWrite(Stream& stream, SER::WriteContext&) const
{
    WriteF32s(stream, time, feedback, panning, damping);
    noteValue_time.WriteSer(stream);
}

void BParFXGainer::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {kStructVersion});
    gain = stream.readF32();
}

void BParFXGainer::doWrite(Stream& stream, SER::WriteContext&) const { stream.writeF32(gain); }

// ---- send levels -----------------------------------------------------------------------------

void BParFXSendLevels::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {0x50, 0x51});
    // levels is one array filled from two counted blocks: the first kNumSends entries, then
    // kNumBusLevels + 1 more starting at index kNumSends. It has to hold the sum of both. With
    // separate counts, a surplus in the first block is dropped and cannot spill into the bus
    // levels.
    ReadCountedF32(stream, levels, kNumSends);
    // A 0x50 record ends after the first block, so the entries from kNumSends on stay as they
    // were.
    if (v >= 0x51)
        ReadCountedF32(stream, levels + kNumSends, kNumBusLevels + 1);
}

void BParFXSendLevels::doWrite(Stream& stream, SER::WriteContext&) const
{
    // Both blocks are written at full length with the same offset and sizes that doRead uses,
    // which is the 0x51 layout.
    WriteCountedF32(stream, levels, kNumSends);
    WriteCountedF32(stream, levels + kNumSends, kNumBusLevels + 1);
}
