// Readers of the parameter blocks in the oldest (version-1) text format: send levels, source
// mode, start criteria, modulators and modulation tables (the target rows and the modulators'
// sub-blocks are in BParModPrsPreV2.cpp). Tags are matched by exact name; the last occurrence
// of a name wins.

#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFXSendLevels.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParModBase.h"
#include "Engine/Parameters/BParModSubBlocks.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParStartCriteria.h"

#include "Core/BChainedList.h"
#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"
#include "Core/BString.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Both strings must be non-null; the comparison is case sensitive and covers the whole name.
bool Is(const char* a, const char* b) noexcept { return std::strcmp(a, b) == 0; }

// Note values that the oldest format stored as one float: synchronised when above 1e-9; the
// legacy flag records that the file gave one.
void ReadNoteValue(BNoteValue& note, float value) noexcept
{
    // The flags are assigned after this call, so they hold whatever it does to them. A value of
    // 0.25 is synchronised, a value of 0 is not.
    note.SetNoteValueRaw(value);
    note.synchronised = value > 1e-9f;
    note.legacy = true;
}

// The older formats stored inversion as a negative intensity and the intensity-target variant
// in flag bit 3; both now live in flag bits 1 and 2.
void NormaliseTargetFlags(BModTarget& target) noexcept
{
    // Call this once per target. The first call turns an intensity of -0.4 into 0.4 with the
    // invert bit set; a second call would see the positive value and clear that bit again, and it
    // would lose the variant bit in the same way.
    if (target.intensity < 0.0f) {
        target.intensity = -target.intensity;
        target.flags |= BModTarget::kFlagInvert;
    } else {
        // The sign alone decides: an invert bit already set on a target with an intensity of 0 or
        // more is dropped.
        target.flags &= static_cast<std::uint8_t>(~BModTarget::kFlagInvert);
    }
    // The old variant bit is tested first and cleared last. Flags of 0x08 with a positive
    // intensity end as the variant bit alone.
    constexpr std::uint8_t kOldVariantFlag = 0x08;
    if ((target.flags & kOldVariantFlag) != 0)
        target.flags |= BModTarget::kFlagIntensityVariant;
    else
        target.flags &= static_cast<std::uint8_t>(~BModTarget::kFlagIntensityVariant);
    // Cleared on both paths, so that no old-style bit is left in the converted flags.
    target.flags &= static_cast<std::uint8_t>(~kOldVariantFlag);
}

// Delays are 16-bit fields; a value outside their range (or not a number) must not reach the
// float-to-integer conversion, whose result would be undefined.
std::int16_t DelayField(float value) noexcept
{
    // The test is negated on purpose: every comparison with NaN is false, so NaN enters this
    // branch too and, not being below 0, gives 0. A value of -40000 gives INT16_MIN.
    if (!(value > -32768.0f))
        return value < 0.0f ? INT16_MIN : 0;
    if (value >= 32767.0f)
        return INT16_MAX;
    // The conversion drops the fraction towards zero: 12.9 becomes 12 and -12.9 becomes -12.
    return static_cast<std::int16_t>(value);
}

// "t%d": the step number of a table tag, false for any other name.
bool TableStep(const char* name, long& step) noexcept
{
    // Tests the first letter before parsing, so most other tag names cost one comparison.
    if (name[0] != 't')
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never resets it, so an ERANGE left by an earlier call
    // would be mistaken for one from this number.
    errno = 0;
    const long n = std::strtol(name + 1, &end, 10);
    // A name such as "type" starts with t but offers no digits; strtol then leaves end where it
    // began.
    if (end == name + 1)
        return false;
    // A number too large for long is replaced by one just outside 0..127, on the side where it
    // overflowed. The caller clamps -1 to step 0 and 128 to step 127.
    step = errno == ERANGE ? (n < 0 ? -1 : 128) : n;
    return true;
}

} // namespace

// ---- Send levels ------------------------------------------------------------------------------

int BParFXSendLevels::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short /*dataVersion*/)
{
    // The order of the names is the index into levels, so "flanger" fills levels[2].
    static constexpr const char* kNames[] = {"delay", "chorus", "flanger", "phaser", "reverb"};
    constexpr int kCount = static_cast<int>(sizeof(kNames) / sizeof(kNames[0]));
    // All five levels are written at the end, so a send that the list does not name becomes 1,
    // whatever the block held before.
    float read[kCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        for (int i = 0; i < kCount; ++i) {
            if (Is(tag.Name(), kNames[i])) {
                read[i] = BPrsParse::Float(tag.Value());
                // Occurrences are counted, not distinct names: a list with "delay" twice returns
                // 2, and the second value stands.
                ++recognised;
                break;
            }
        }
    }
    for (int i = 0; i < kCount; ++i)
        levels[i] = read[i];
    return recognised;
}

// ---- Source mode ------------------------------------------------------------------------------

int BParSrcMode::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion, float sampleRate)
{
    // A list without "noteValue_speed" leaves the speed unsynchronised with a note value of 1.
    speedNote.value = 1.0f;
    speedNote.synchronised = false;

    // A missing "retrigger" tag counts as true, which makes legato false at the end.
    bool retrigger = true;
    // Only a shift read from this list is a ratio. Without this mark, octaves already in the block
    // would go through the logarithm.
    bool formantGiven = false;
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        bool known = true;
        if (Is(n, "speed"))
            speed = BPrsParse::Float(v);
        else if (Is(n, "smooth"))
            smooth = BPrsParse::Float(v);
        else if (Is(n, "formantShift")) {
            formantShift = BPrsParse::Float(v);
            formantGiven = true;
        } else if (Is(n, "grainLength"))
            grainLength = BPrsParse::Float(v);
        else if (Is(n, "sliceAttack"))
            sliceAttack = BPrsParse::Float(v);
        else if (Is(n, "sliceRelease"))
            sliceRelease = BPrsParse::Float(v);
        else if (Is(n, "transientSize"))
            transientSize = BPrsParse::Int(v);
        else if (Is(n, "analysisGrainSize"))
            analysisGrainSize = BPrsParse::Int(v);
        else if (Is(n, "dcFilter"))
            dcFilter = BPrsParse::Flag(v);
        else if (Is(n, "hiQuality"))
            hiQuality = BPrsParse::Flag(v);
        else if (Is(n, "sliceAutoPlay"))
            sliceAutoPlay = BPrsParse::Flag(v);
        else if (Is(n, "transientCopy"))
            transientCopy = BPrsParse::Flag(v);
        else if (Is(n, "retrigger"))
            retrigger = BPrsParse::Flag(v);
        else if (Is(n, "noteValue_speed")) {
            const float value = BPrsParse::Float(v);
            ReadNoteValue(speedNote, value);
            // Assigned after ReadNoteValue, so value holds the number from the file whatever the
            // raw setter stored there.
            speedNote.value = value;
        } else if (Is(n, "type")) {
            // An unknown type name leaves mode as it was, yet the tag still counts as recognised.
            static constexpr struct {
                const char* name;
                std::int32_t mode;
            } kModes[] = {{"tone_machine", 1},  {"time_machine", 3},   {"streaming", 4},     {"slice_machine", 5},
                          {"time_machine2", 6}, {"sp1200_machine", 7}, {"mpc60_machine", 8}};
            for (const auto& m : kModes)
                if (Is(v, m.name))
                    mode = m.mode;
        } else
            known = false;
        if (known)
            ++recognised;
    }

    // Files up to 0x5F stored grain lengths in samples.
    if (dataVersion <= 0x5F && sampleRate > 0.0f)
        grainLength = grainLength * 1000.0f / sampleRate;
    // A ratio; the block keeps octaves. A ratio of 0 or less has no octave value and would put a
    // non-finite shift into the machine, so the shift stays neutral then.
    if (formantGiven)
        formantShift = formantShift > 0.0f ? std::log2(formantShift) : 0.0f;
    // This waits for the end of the list, because the "type" tag may come after "smooth".
    // "time_machine2", mode 6, is not scaled.
    if (dataVersion <= 0x6F && mode == 3)
        smooth *= 0.99f;
    // The limits are in milliseconds, so the check must follow the conversion from samples. At
    // 44100 Hz, 441 samples give 10 ms and are kept; 8820 samples give 200 ms and fall back to 6.
    if (grainLength > 100.0f || grainLength < 0.3f)
        grainLength = 6.0f;
    // The file's flag has the opposite sense of the block's.
    legato = !retrigger;
    return recognised;
}

// ---- Start criteria ---------------------------------------------------------------------------

int BParStartCriteria::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    // Decides which key tags count. From 0x60 on these are "key_min" and "key_max", before that
    // only "key"; tags of the other form are treated as unknown.
    const bool keyRange = dataVersion >= 0x60;
    // The number passes through 16 bits and keeps their sign, so 65535 reads as -1.
    auto int16 = [](const char* v) { return static_cast<std::int32_t>(static_cast<std::int16_t>(BPrsParse::Int(v))); };
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        bool known = true;
        if (keyRange && Is(n, "key_min"))
            keyLow = int16(v);
        else if (keyRange && Is(n, "key_max"))
            keyHigh = int16(v);
        else if (!keyRange && Is(n, "key"))
            keyLow = int16(v);
        else if (Is(n, "controller"))
            controller = int16(v);
        else if (Is(n, "cc_min"))
            controllerLow = int16(v);
        else if (Is(n, "cc_max"))
            controllerHigh = int16(v);
        else if (Is(n, "cycleClass"))
            cycleClass = BPrsParse::Int(v);
        else if (Is(n, "sliceZoneIdx"))
            sliceZone = BPrsParse::Int(v);
        else if (Is(n, "sliceZoneSliceIdx"))
            slice = BPrsParse::Int(v);
        else if (Is(n, "sequencerOnly"))
            sequencerOnly = BPrsParse::Flag(v);
        else if (Is(n, "mode")) {
            // The position plus one is the stored mode: "cycle_random" at index 3 gives 4, the
            // same code as in the version-2 reader. Inserting a name in the middle would shift the
            // codes after it.
            static constexpr const char* kModes[] = {"on_key", "on_controller", "cycle_round_robin", "cycle_random",
                                                     "slice_trigger"};
            for (int i = 0; i < 5; ++i)
                if (Is(v, kModes[i]))
                    mode = i + 1;
        } else if (Is(n, "nextCriteria")) {
            // Stored codes: 0 and, 1 and not, 2 or.
            if (Is(v, "and"))
                combineWithNext = 0;
            else if (Is(v, "and_not"))
                combineWithNext = 1;
            else if (Is(v, "or"))
                combineWithNext = 2;
        } else
            known = false;
        // Counting goes by tag name, so a "mode" tag with an unlisted value counts although mode
        // does not change.
        if (known)
            ++recognised;
    }
    // Before 0x60 a criterion named a single key.
    if (!keyRange)
        keyHigh = keyLow;
    return recognised;
}

// ---- Modulators -------------------------------------------------------------------------------

int BParInternalMod::PrsSetIntModPreV2(BChainedList<BPrsVTag>& tags, BString& className, BString& subName,
                                       unsigned short blockVersion, unsigned short fileVersion)
{
    version = blockVersion;
    // Cleared before the list is read, so a modulator without a "bypass" tag is active.
    bypass = false;
    int recognised = BParModBase::PrsSetValuesPreV2(tags);

    // These values are gathered first because their destination depends on className: the LFO
    // takes all of them, the step modulator the frequency and the note, and the other kinds none.
    float frequency = 0.0f;
    float pulseWidth = 0.0f;
    // Without the tag, setNote stores a raw value of 1 with synchronised true and legacy false.
    float noteValue = 1.0f;
    bool noteGiven = false;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        bool known = true;
        if (Is(n, "frequency"))
            frequency = BPrsParse::Float(v);
        else if (Is(n, "pulseWidth"))
            pulseWidth = BPrsParse::Float(v);
        else if (Is(n, "noteValue_frequency")) {
            noteValue = BPrsParse::Float(v);
            noteGiven = true;
        } else if (Is(n, "retrigger"))
            retrigger = BPrsParse::Flag(v);
        else if (Is(n, "bypass"))
            bypass = BPrsParse::Flag(v);
        else
            known = false;
        if (known)
            ++recognised;
    }
    // Unlike ReadNoteValue, this sets legacy only when the list really held a note value.
    auto setNote = [&](BNoteValue& note) {
        note.SetNoteValueRaw(noteValue);
        note.synchronised = noteValue > 1e-9f;
        note.legacy = noteGiven;
    };

    // The sub-blocks' readers keep a selector that the type text does not name; the flat
    // selectors mirror the sub-blocks afterwards.
    lfo.waveform = lfoWaveform;
    env.envType = envType;
    arp.type = stepKind;
    glide.type = glideKind;
    // A null class name is read as empty; it matches no class below and ends as kindNone.
    const char* cls = className.c_str() != nullptr ? className.c_str() : "";
    if (Is(cls, "LFO")) {
        kind = kindLFO;
        recognised += lfo.PrsSetValuesPreV2(tags, subName, blockVersion);
        // The mirror must be up to date before the target loop and the start phase code below,
        // which both test lfoWaveform.
        lfoWaveform = lfo.waveform;
        lfoFrequency = frequency;
        lfoPulseWidth = pulseWidth;
        setNote(lfoFreqNote);
    } else if (Is(cls, "Envelope")) {
        kind = kindEnvelope;
        recognised += env.PrsSetValuesPreV2(tags, subName, blockVersion);
        envType = env.envType;
    } else if (Is(cls, "Arpegg")) {
        kind = kindStep;
        // The step reader gets the file's version, while the other sub-blocks get the version of
        // this block.
        recognised += arp.PrsSetValuesPreV2(tags, subName, fileVersion);
        stepKind = arp.type;
        stepFrequency = frequency;
        setNote(stepFreqNote);
    } else if (Is(cls, "EnvFollow")) {
        kind = kindFollower;
        recognised += envF.PrsSetValuesPreV2(tags, subName, blockVersion);
    } else if (Is(cls, "Glide")) {
        kind = kindGlide;
        recognised += glide.PrsSetValuesPreV2(tags, subName, blockVersion);
        glideKind = glide.type;
    } else if (Is(cls, "XSync")) {
        kind = kindXRef;
        // "modIdx" is unknown to the first loop, so counting it here does not count it twice.
        for (const BPrsVTag& tag : tags) {
            if (Is(tag.Name(), "modIdx")) {
                xrefModIdx = BPrsParse::Int(tag.Value());
                ++recognised;
            }
        }
    } else {
        kind = kindNone;
    }

    // This converts the targets that are in the list at this point, whatever kind was chosen;
    // targets added later are not converted.
    const int count = targetList.GetCount();
    for (int i = 0; i < count; ++i) {
        BModTarget& target = targetList.targets[i];
        // A volume LFO with waveform 3 ran upside down in the old files.
        if (target.targetId == BModTargetBase::targetVolume && kind == kindLFO && lfoWaveform == 3)
            target.intensity = -target.intensity;
        // The sign flip above has to come first, since this call turns the sign into a flag: a
        // volume target at 0.5 becomes -0.5, then 0.5 with the invert bit set.
        NormaliseTargetFlags(target);
    }

    // This comes after the normalisation, which sets or clears the invert bit from the sign and
    // would undo the toggling done here for waveform 1.
    if (fileVersion <= 0x6F && kind == kindLFO) {
        lfoLegacyStart = true;
        if (lfoWaveform == 0)
            lfoStartPhase = 0.5f;
        else if (lfoWaveform == 2)
            lfoStartPhase = 0.75f;
        else if (lfoWaveform == 1)
            for (int i = 0; i < count; ++i)
                targetList.targets[i].flags ^= BModTarget::kFlagInvert;
    }
    // The sum covers the base reader, the loop above and the sub-block's reader, so a tag that
    // several of them know is counted by each.
    return recognised;
}

int BParExternalMod::PrsSetExtModPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    version = dataVersion;
    kind = kindExternal;
    bypass = false;
    int recognised = BParModBase::PrsSetValuesPreV2(tags);

    // The old format gives one delay for the whole modulator, while the block keeps one per
    // target; it is held here until the targets are written. Without the tag, they all get 0.
    float delay = 0.0f;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        bool known = true;
        if (Is(n, "ccNumber"))
            ccNumber = static_cast<std::uint8_t>(BPrsParse::Int(v));
        else if (Is(n, "ccIndex")) {
        } else if (Is(n, "delay"))
            delay = BPrsParse::Float(v);
        else if (Is(n, "bypass"))
            bypass = BPrsParse::Flag(v);
        else if (Is(n, "source")) {
            // A source name missing from this table leaves source unchanged.
            static constexpr struct {
                const char* name;
                std::int32_t source;
            } kSources[] = {{"pitchBend", BExternalModSource::pitchBend},
                            {"polyAfterTouch", BExternalModSource::polyAftertouch},
                            {"monoAfterTouch", BExternalModSource::channelPressure},
                            {"midiCC", BExternalModSource::midiController},
                            {"keyPos", BExternalModSource::keyPosition},
                            {"velocity", BExternalModSource::velocity},
                            {"releaseVelocity", BExternalModSource::releaseVelocity},
                            {"rlsTrigCounter", BExternalModSource::releaseTriggerCounter}};
            for (const auto& s : kSources)
                if (Is(v, s.name))
                    source = s.source;
        } else
            known = false;
        // "ccIndex" is counted here although its value is not kept.
        if (known)
            ++recognised;
    }

    // The old format had no sources for constant and random values: it used controller numbers
    // past the MIDI range.
    if (source == BExternalModSource::midiController) {
        // Tested after the loop, because "source" and "ccNumber" may come in either order. Numbers
        // other than these three stay ordinary controllers.
        if (ccNumber == 131 || ccNumber == 130 || ccNumber == 129) {
            source = ccNumber == 131   ? BExternalModSource::constant
                     : ccNumber == 130 ? BExternalModSource::randomBipolar
                                       : BExternalModSource::randomUnipolar;
            // The number only stood for the kind of source, so it is not kept as a controller.
            ccNumber = 0;
        }
    }
    initialValue = -1;

    const int count = targetList.GetCount();
    // Converted once, since the same value goes to each target.
    const std::int16_t delayField = DelayField(delay);
    for (int i = 0; i < count; ++i) {
        NormaliseTargetFlags(targetList.targets[i]);
        // This replaces any delay the target already had.
        targetList.targets[i].delay = delayField;
    }
    return recognised;
}

// ---- Modulation tables ------------------------------------------------------------------------

int BParModBase::PrsSetModTablePreV2(BChainedList<BPrsVTag>& tags, unsigned short /*dataVersion*/, bool bipolar)
{
    // Only an entry that exists can take a table.
    if (targetList.GetCount() < 1)
        return 0;
    // The table belongs to the first target alone; further targets are not touched.
    BModTarget& target = targetList.targets[0];
    constexpr int kSteps = 128;

    // Counts the accepted step tags. While it is 0, no table has been set up, so a list without
    // step tags leaves the target as it was.
    int steps = 0;
    // The value -1 means that no step has been read yet, so nothing is interpolated before the
    // first one.
    int previous = -1;
    for (const BPrsVTag& tag : tags) {
        long number = 0;
        if (!TableStep(tag.Name(), number))
            continue;
        // Out-of-range numbers land on the nearest end: t200 writes step 127.
        const int n = number < 0 ? 0 : number > kSteps - 1 ? kSteps - 1 : static_cast<int>(number);
        const float value = BPrsParse::Float(tag.Value());
        if (steps == 0) {
            target.tableMode = true;
            // A table that already exists is reused, and steps the list neither names nor spans
            // keep their values.
            if (target.table == nullptr) {
                if (!target.CreateTable())
                    return 0;
                // A new table starts as a rising line: step 64 holds 0.5 and step 127 holds
                // 127/128, just below 1.
                for (int i = 0; i < kSteps; ++i)
                    target.table->steps[i] = static_cast<float>(i) / static_cast<float>(kSteps);
                target.table->ClearAnchors();
                target.table->Set(0, target.table->steps[0]);
                target.table->Set(kSteps - 1, target.table->steps[kSteps - 1]);
            }
        }
        BModTable& table = *target.table;
        // Steps skipped between two given ones lie on the line joining them.
        if (previous >= 0 && n > previous + 1) {
            // With t0 at 0 and t4 at 1, steps 1, 2 and 3 become 0.25, 0.5 and 0.75. The first
            // round writes the starting step back unchanged, and step n itself is set after the
            // loop.
            const float from = table.steps[previous];
            const int span = n - previous;
            for (int i = 0; i < span; ++i)
                table.steps[previous + i] = from + static_cast<float>(i) * (value - from) / static_cast<float>(span);
        }
        table.Set(n, value);
        // This is the step read last, not the highest one. A tag with a lower number than its
        // predecessor is simply set, without a line between them.
        previous = n;
        ++steps;
    }
    // Maps -1..1 to 0..1 over the whole table: -1 becomes 0, 0 becomes 0.5 and 1 stays 1. It runs
    // after the loop because the interpolation works on raw file values; the steps test also
    // ensures that a table exists.
    if (steps > 0 && bipolar)
        for (float& x : target.table->steps)
            x = x * 0.5f + 0.5f;
    return steps;
}
