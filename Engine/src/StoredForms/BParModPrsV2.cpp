// Modulators read from the version-2 text format: the target rows with their tables and curves,
// the external and the internal modulator, and the conversions of files written before today's
// meaning of intensities, tables, initial values and LFO phases.

#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParModBase.h"

#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"
#include "Core/BT2PrsVTagListList.h"
#include "Engine/Modulation/BModTargetBase.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using EnumName = BT2PrsVTagCursor::EnumName;

// PrsSetValues sets or clears this bit whenever it resolves a target name; NormaliseSign then
// turns it into kFlagIntensityVariant and clears it.
constexpr std::uint8_t kFlagFromLookup = 0x08; // the target name was a current one
constexpr std::uint8_t kFlagFromText = 0x10;   // the row's stored intensity stands

// Older files stored inversion as a negative intensity and the intensity-target variant in bit
// 3; both now live in bits 1 and 2.
void NormaliseSign(BModTarget& row) noexcept
{
    // A stored -0.4 becomes 0.4 with kFlagInvert set, while 0.4 stays as it is with the flag
    // cleared. The sign alone decides, so an invert bit already in the row does not survive this
    // step.
    if (row.intensity < 0.0f) {
        row.intensity = -row.intensity;
        row.flags |= BModTarget::kFlagInvert;
    } else {
        row.flags &= static_cast<std::uint8_t>(~BModTarget::kFlagInvert);
    }
    // Bit 3 has to be read before it is cleared below. A second call on the same row would find
    // neither a negative sign nor bit 3 and would wipe both flags, so a row may pass through here
    // once.
    if ((row.flags & kFlagFromLookup) != 0)
        row.flags |= BModTarget::kFlagIntensityVariant;
    else
        row.flags &= static_cast<std::uint8_t>(~BModTarget::kFlagIntensityVariant);
    row.flags &= static_cast<std::uint8_t>(~kFlagFromLookup);
}

// Older files stored bipolar tables in -1..1; today's run from 0 to 1.
void MapBipolarTable(BModTarget& row) noexcept
{
    // A row showing its curve, a row without a table and a row with an inactive table keep their
    // values.
    if (!row.tableMode || row.table == nullptr || !row.table->IsActive())
        return;
    // Thus -1 becomes 0, 0 becomes 0.5 and 1 stays 1. The mapping is not idempotent: a second run
    // would squeeze the steps into 0.5..1.
    for (float& v : row.table->steps)
        v = v * 0.5f + 0.5f;
}

// The whole-number part of a float in the 16-bit smoothing field, held at its ends.
std::int16_t SmoothingOf(float value) noexcept
{
    // The negated comparison also catches NaN, which fails every ordering test; it then fails
    // value < 0 too and gives 0, while real values at or below the lower end give INT16_MIN.
    if (!(value > -32768.0f))
        return value < 0.0f ? INT16_MIN : 0;
    if (value >= 32767.0f)
        return INT16_MAX;
    // Both ends and NaN are gone by now, so the cast is defined. It cuts towards zero: 12.9 gives
    // 12 and -12.9 gives -12.
    return static_cast<std::int16_t>(value);
}

// A key made of `prefix` and a decimal number, read the way "%d" reads it (blanks, a sign, at
// least one digit; what follows is ignored). The number saturates instead of overflowing.
bool IndexedKey(const char* key, const char* prefix, int& n) noexcept
{
    // A tag may come without a name. On every false return n keeps the caller's value.
    if (key == nullptr)
        return false;
    const std::size_t len = std::strlen(prefix);
    if (std::strncmp(key, prefix, len) != 0)
        return false;
    const char* p = key + len;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    // One sign at most is skipped, so "t+-3" is refused by the digit test that follows.
    if (*p == '+' || *p == '-')
        ++p;
    // This test keeps word keys apart from numbered ones: with the prefix "t", "t12" passes and
    // gives 12, but "target" and "tableActive" fail at their second letter.
    if (*p < '0' || *p > '9')
        return false;
    // Parsing starts again right after the prefix, because the sign skipped above belongs to the
    // number: "t-3" gives -3, and the callers clamp it.
    n = BPrsParse::Int(key + len);
    return true;
}

// Builds a rate note from the three values an older modulator list could carry. The flags are
// assigned after the count, so they stand whatever SetNoteValueRaw does to them.
BNoteValueFreq HeldNote(float rawCount, bool synced, bool fractional) noexcept
{
    BNoteValueFreq note = BParModNotes::Rate();
    note.SetNoteValueRaw(rawCount);
    note.synchronised = synced;
    note.legacy = fractional;
    return note;
}

} // namespace

// ---- Target rows --------------------------------------------------------------------------------

int BParModBase::PrsSetValues(const BT2PrsVTagListList* lists)
{
    // Without lists the existing rows and their count are left as they are.
    if (lists == nullptr)
        return 0;
    int recognised = 0;
    // One name for the whole call: a row without "name" takes the one read last.
    std::string rowName;
    for (const BT2PrsVTagList* list : lists->lists) {
        if (list == nullptr)
            continue;
        // The index is reset for each list but outlives the passes over it, so a later pass
        // without "index" still addresses the row chosen earlier.
        int r = -1;
        BT2PrsVTagCursor c(list);
        while (c.NextPass()) {
            // Null outside 0..15: such a list addresses no row.
            BModTarget* row = targetList.GetTarget(r);
            const char* v = nullptr;
            // The index is handled first so that the keys taken after it in the same pass go to
            // the newly chosen row.
            if ((v = c.Take("index"))) {
                r = BPrsParse::Int(v);
                row = targetList.GetTarget(r);
            }
            // Here and below the tag is taken before the row is tested, so a list that addresses
            // no row still has its keys consumed; their values are dropped.
            if ((v = c.Take("target"))) {
                BModTargetBase::eTarget id = BModTargetBase::targetNone;
                bool current = false;
                // A name that the lookup does not know leaves both the target and bit 3 of the row
                // unchanged.
                if (row != nullptr && BModTargetBase::GetTargetFromXMLName(v, id, current)) {
                    row->targetId = id;
                    row->flags = static_cast<std::uint8_t>(current ? row->flags | kFlagFromLookup
                                                                   : row->flags & ~kFlagFromLookup);
                }
            }
            if ((v = c.Take("intensity")) && row != nullptr)
                row->intensity = BPrsParse::Float(v);
            if ((v = c.Take("slotIdx")) && row != nullptr)
                row->slotIdx = static_cast<std::int16_t>(BPrsParse::Int(v));
            // This replaces the whole byte, including a bit 3 just set by "target" in this pass.
            // Bit 4 is put back further down.
            if ((v = c.Take("flags")) && row != nullptr)
                row->flags = static_cast<std::uint8_t>(BPrsParse::Int(v));
            if ((v = c.Take("smoothingCoef")) && row != nullptr)
                row->delay = static_cast<std::int16_t>(BPrsParse::Int(v));
            if ((v = c.Take("targetObjIdx")) && row != nullptr)
                row->objIdx = static_cast<std::int8_t>(BPrsParse::Int(v));
            if ((v = c.Take("name")))
                rowName = v;
            // Runs in each pass that has a valid row, whether or not a name was taken in it.
            if (row != nullptr) {
                targetList.SetTargetName(r, rowName.c_str());
                row->flags |= kFlagFromText;
            }
            c.Take("version"); // the rows carry no version of their own
            c.Take("version");
            // The stored editor flag of the row is whether its table is shown.
            if ((v = c.Take("tableOpen")) && row != nullptr)
                row->assignFlag = BPrsParse::Flag(v);
        }
        // The numbered keys of tables and curves are not handled by the cursor; the two calls
        // below walk the same list again for them and need the final row index.
        recognised += c.Consumed();
        recognised += PrsSetTable(list, r);
        // The curve comes after the table, so when a list holds points of both kinds, tableMode
        // ends up false.
        recognised += PrsSetCurve(list, r);
        // An index of 3 makes the count 4, an index past the end gives kNumTargets, and a list
        // without an index gives 0. The count is set anew for each list, so the last one that is
        // not null decides it.
        targetList.count = r < 0 ? 0 : r > BParModTargetList::kNumTargets - 1 ? BParModTargetList::kNumTargets : r + 1;
    }
    return recognised;
}

// Reads the keys "t0", "t1" and so on into the row's table in one walk over the tags and fills
// gaps between rising indices. Matching tags are counted even when there is no row to store them
// in.
int BParModBase::PrsSetTable(const BT2PrsVTagList* list, int r)
{
    if (list == nullptr)
        return 0;
    BModTarget* row = targetList.GetTarget(r);
    BModTable* table = nullptr;
    bool read = false;
    bool active = true;
    int last = -1;
    int recognised = 0;
    for (const BT2PrsVTag& tag : list->tags) {
        int n = 0;
        if (IndexedKey(tag.name, "t", n)) {
            ++recognised;
            if (row == nullptr)
                continue;
            // The table is created and reset at the first step found, so a row whose list has no
            // steps keeps its table and mode. The attempt is made once per call, even if it fails.
            if (!read) {
                read = true;
                row->tableMode = true;
                if (row->CreateTable()) {
                    table = row->table;
                    table->ResetParameters();
                }
            }
            if (table == nullptr)
                continue; // the pool had no block: nothing to store into
            // The index comes from the text and must be held inside the array: "t-3" lands in step
            // 0, and a number past the end in the last step.
            n = n < 0 ? 0 : n > BModTable::kNumSteps - 1 ? BModTable::kNumSteps - 1 : n;
            const float v = BPrsParse::Float(tag.value);
            table->Set(n, v);
            // A jump forward is filled with a straight line. With 0 in step 0 and then 1 for step
            // 4, the increment is 0.25 and steps 1 to 3 become 0.25, 0.5 and 0.75. Neighbouring,
            // repeated or falling indices fill nothing.
            if (last >= 0 && last < n && last + 1 != n) {
                // In double: the difference of two finite floats may lie beyond the float range.
                const double from = table->steps[last];
                const double step = (static_cast<double>(v) - from) / (n - last);
                for (int j = 1; j < n - last; ++j)
                    table->steps[last + j] = static_cast<float>(from + j * step);
            }
            last = n;
        } else if (tag.name != nullptr && std::strcmp(tag.name, "tableActive") == 0) {
            ++recognised;
            // Held back until the walk is over, because the tag may stand before the first step
            // and ResetParameters would then run after it.
            active = BPrsParse::Flag(tag.value);
        }
    }
    // The active flag is applied only if steps were read; it is true when the text does not give
    // it. The row counts as changed even when no table could be had, since tableMode was switched.
    if (read) {
        if (table != nullptr)
            table->tableActive = active;
        row->changed = true;
    }
    return recognised;
}

// Works like PrsSetTable, but three keys share a point: "x2", "y2" and "c2" fill the coordinates
// of point 2. No gaps are interpolated.
int BParModBase::PrsSetCurve(const BT2PrsVTagList* list, int r)
{
    if (list == nullptr)
        return 0;
    BModTarget* row = targetList.GetTarget(r);
    BModCurve* curve = nullptr;
    bool read = false;
    bool active = true;
    int recognised = 0;
    for (const BT2PrsVTag& tag : list->tags) {
        int n = 0;
        int coordinate = -1;
        // "curveActive" also begins with "c", but no digit follows, so it falls through to the
        // comparison by name.
        if (IndexedKey(tag.name, "x", n))
            coordinate = 0;
        else if (IndexedKey(tag.name, "y", n))
            coordinate = 1;
        else if (IndexedKey(tag.name, "c", n))
            coordinate = 2;
        if (coordinate >= 0) {
            ++recognised;
            if (row == nullptr)
                continue;
            if (!read) {
                read = true;
                row->tableMode = false;
                if (row->CreateCurve()) {
                    curve = row->curve;
                    curve->ResetParameters();
                    curve->count = 0; // the text gives every point
                }
            }
            if (curve == nullptr)
                continue;
            n = n < 0 ? 0 : n > BModCurve::kMaxPoints - 1 ? BModCurve::kMaxPoints - 1 : n;
            // The count follows the highest index seen, in whatever order the keys come: a lone
            // "x2" makes it 3, and points 0 and 1 keep what ResetParameters left there. The clamp
            // above keeps it within kMaxPoints.
            if (n >= curve->count)
                curve->count = n + 1;
            BModCurve::Point& p = curve->points[n];
            const float v = BPrsParse::Float(tag.value);
            (coordinate == 0 ? p.x : coordinate == 1 ? p.y : p.c) = v;
        } else if (tag.name != nullptr && std::strcmp(tag.name, "curveActive") == 0) {
            ++recognised;
            active = BPrsParse::Flag(tag.value);
        }
    }
    if (read) {
        if (curve != nullptr)
            curve->curveActive = active;
        row->changed = true;
    }
    return recognised;
}

// ---- External modulator -------------------------------------------------------------------------

int BParExternalMod::PrsSetValues(const BT2PrsVTagListList* targets, const BT2PrsVTagList* own, int /*unused*/)
{
    // The rows must be in place first, as the conversion at the end of this method rewrites them.
    const int targetTags = BParModBase::PrsSetValues(targets);

    static constexpr EnumName kKinds[] = {{"extMod", kindExternal}, {"zenvMod", kindZoneEnvelope}};
    static constexpr EnumName kSources[] = {
        {"pitchBend", BExternalModSource::pitchBend},
        {"polyAfterTouch", BExternalModSource::polyAftertouch},
        {"monoAfterTouch", BExternalModSource::channelPressure},
        {"midiCC", BExternalModSource::midiController},
        {"velocity", BExternalModSource::velocity},
        {"keyPos", BExternalModSource::keyPosition},
        {"releaseVelocity", BExternalModSource::releaseVelocity},
        {"rlsTrigCounter", BExternalModSource::releaseTriggerCounter},
        {"constVal", BExternalModSource::constant},
        {"randomValUni", BExternalModSource::randomUnipolar},
        {"randomValBi", BExternalModSource::randomBipolar},
    };

    // Preset so that a list without "type" gives an external modulator.
    kind = kindExternal;
    // Kept local because only older files use it: there one delay serves the whole modulator,
    // while newer rows bring their own "smoothingCoef".
    float delay = 0.0f;
    BT2PrsVTagCursor c(own);
    while (c.NextPass()) {
        const char* v = nullptr;
        c.TakeEnum("type", kKinds, kind);
        c.TakeEnum("source", kSources, source);
        if ((v = c.Take("ccNumber")))
            ccNumber = static_cast<std::uint8_t>(BPrsParse::Int(v));
        if ((v = c.Take("bypass")))
            bypass = BPrsParse::Flag(v);
        c.Take("legacyStatModBehaviour");
        if ((v = c.Take("simulateT2EnvTimeModulation")))
            simulateT2EnvTimeModulation = BPrsParse::Flag(v);
        if ((v = c.Take("classID")))
            classId = BPrsParse::Int(v);
        c.Take("name"); // the name is generated below
        if ((v = c.Take("delay")))
            delay = BPrsParse::Float(v);
        if ((v = c.Take("initialValue")))
            initialValue = static_cast<std::int16_t>(BPrsParse::Int(v));
        c.TakeVersion(version);
    }

    // The version is tested after the loop, when the whole list has been read. In the older branch
    // an initial value of 50 becomes 6350 / 100 = 63; from 259 on the product no longer fits 16
    // bits.
    if (version > 0x00FF) {
        nameIsGenerated = false;
        targetList.autoNameMask = 0;
    } else {
        simulateT2EnvTimeModulation = true;
        classId = -1;
        // Percent then, 0..127 now; the product wraps at 16 bits as it did.
        if (initialValue >= 0)
            initialValue = static_cast<std::int16_t>(static_cast<std::int16_t>(initialValue * 127) / 100);
        // Tables are remapped for these three sources only; for the others the stored steps stand.
        const bool bipolar = source == BExternalModSource::pitchBend || source == BExternalModSource::keyPosition ||
                             source == BExternalModSource::randomBipolar;
        const std::int16_t smoothing = SmoothingOf(delay);
        const int n = targetList.GetCount();
        for (int i = 0; i < n; ++i) {
            BModTarget& row = targetList.targets[i];
            // This must precede the level test below, which reads kFlagIntensityVariant, a bit
            // that NormaliseSign derives from bit 3.
            NormaliseSign(row);
            row.delay = smoothing;
            // A negative initial value means "none" and only a level or an intensity knows none.
            const bool levelTarget = BModTargetBase::TargetIsSendLevel(row.targetId) ||
                                     (row.targetId == 21 && (row.flags & BModTarget::kFlagIntensityVariant) == 0);
            // The initial value belongs to the modulator, not to the row, so one such target is
            // enough to change it for all rows.
            if (initialValue < 0 && levelTarget)
                initialValue = 0;
            if (bipolar)
                MapBipolarTable(row);
        }
    }
    SetName(GetDefaultName().c_str());
    return targetTags + c.Consumed();
}

// ---- Internal modulator -------------------------------------------------------------------------

namespace {

// Compared with the scope of the kind's tag list to choose the sub-block that reads it.
enum KindCode : std::int32_t { codeLFO = 20, codeEnvelope = 21, codeFollower = 22, codeStep = 23, codeGlide = 24 };

} // namespace

int BParInternalMod::PrsSetValues(const BT2PrsVTagListList* targets, const BT2PrsVTagList* own,
                                  const BT2PrsVTagList* kindList, int /*unused*/)
{
    const int targetTags = BParModBase::PrsSetValues(targets);

    // Before the sub-blocks had their own rate, the modulator's list carried it.
    float heldFrequency = 0.0f;
    // This and the other held values take effect only if the sub-block's own version turns out to
    // be old; otherwise they are read and dropped.
    float heldPulseWidth = 0.0f;
    BNoteValueFreq heldNote = HeldNote(1.0f, false, false);
    std::string ownName;
    BT2PrsVTagCursor c(own);
    while (c.NextPass()) {
        const char* v = nullptr;
        if ((v = c.Take("routersOpen")))
            routersOpen = BPrsParse::Flag(v);
        if ((v = c.Take("noteValue_frequency")))
            BPrsParse::NoteValueCount(v, heldNote);
        if ((v = c.Take("bypass")))
            bypass = BPrsParse::Flag(v);
        if ((v = c.Take("retrigger")))
            retrigger = BPrsParse::Flag(v);
        c.Take("legacyVolumeEnvBehaviour");
        if ((v = c.Take("classID")))
            classId = BPrsParse::Int(v);
        if ((v = c.Take("name")))
            ownName = v;
        if ((v = c.Take("frequency")))
            heldFrequency = BPrsParse::Float(v);
        if ((v = c.Take("pulseWidth")))
            heldPulseWidth = BPrsParse::Float(v);
        if ((v = c.Take("simulateT2DFDVolModulation")))
            simulateT2DFDVolModulation = BPrsParse::Flag(v);
        c.TakeVersion(version);
    }
    // The stored name lasts only where the kind is not recognised; after the switch the generated
    // name replaces it.
    SetName(ownName.c_str());

    // A missing list gets code 0, which matches no kind and ends in the default branch.
    const std::int32_t code = kindList != nullptr ? kindList->scope : 0;
    int kindTags = 0;
    switch (code) {
    case codeLFO:
        kind = kindLFO;
        kindTags = lfo.PrsSetValues(kindList);
        break;
    case codeEnvelope:
        kind = kindEnvelope;
        kindTags = env.PrsSetValues(kindList);
        break;
    case codeFollower:
        kind = kindFollower;
        kindTags = envF.PrsSetValues(kindList);
        break;
    case codeStep:
        kind = kindStep;
        kindTags = arp.PrsSetValues(kindList);
        break;
    case codeGlide:
        kind = kindGlide;
        kindTags = glide.PrsSetValues(kindList);
        break;
    default:
        // Without a known kind the method stops here: kind keeps its value, and neither the
        // conversions nor the flat selectors below are touched.
        return targetTags;
    }

    const int n = targetList.GetCount();
    if (kind == kindLFO) {
        // These tests look at the version of the sub-block, not of the modulator. An LFO at or
        // below 0x005F goes through this step and the next one, one at 0x0060 only through the
        // next.
        if (lfo.version <= 0x005F) {
            lfo.frequency = heldFrequency;
            lfo.pulseWidth = heldPulseWidth;
            lfo.noteFrequency = HeldNote(heldNote.beatsPerUnit, heldNote.synchronised, heldNote.legacy);
        }
        if (lfo.version <= 0x006F) {
            lfo.normalizeMultiLFO = true;
            // Those LFOs started elsewhere in their cycle, and the rectangle upside down.
            if (lfo.waveform == BParLFO::sine)
                lfo.startPhase = 0.5f;
            else if (lfo.waveform == BParLFO::triangle)
                lfo.startPhase = 0.75f;
            else if (lfo.waveform == BParLFO::rectangle)
                for (int i = 0; i < n; ++i)
                    targetList.targets[i].flags ^= BModTarget::kFlagInvert;
        }
    } else if (kind == kindEnvelope) {
        // Old decay-break-decay envelopes bent pitch three times as far.
        if (env.envType == BParEnv::dbd && version <= 0x006F)
            for (int i = 0; i < n; ++i)
                if (targetList.targets[i].targetId == BModTargetBase::targetPitch)
                    targetList.targets[i].intensity /= 3.0f;
    } else if (kind == kindStep) {
        // The step modulator has a later limit than the LFO: up to 0x007F its rate still comes
        // from the modulator's list.
        if (arp.version <= 0x007F) {
            arp.frequency = heldFrequency;
            arp.noteFrequency = HeldNote(heldNote.beatsPerUnit, heldNote.synchronised, heldNote.legacy);
        }
    }

    // From here on the modulator's own version decides.
    if (version <= 0x007F) {
        simulateT2DFDVolModulation = true;
        classId = -1;
        // Follower tables and those of the other envelope shapes are left as stored.
        const bool bipolar = kind == kindLFO || (kind == kindEnvelope && env.envType == BParEnv::dbd) ||
                             kind == kindStep || kind == kindGlide;
        for (int i = 0; i < n; ++i) {
            NormaliseSign(targetList.targets[i]);
            if (bipolar)
                MapBipolarTable(targetList.targets[i]);
        }
    } else {
        nameIsGenerated = false;
        targetList.autoNameMask = 0;
    }

    // The flat selectors mirror the source struct of the kind, as after reading a chunk.
    if (kind == kindLFO) {
        // The copies are made after the conversions, so they carry a held rate or a corrected
        // start phase too.
        lfoWaveform = lfo.waveform;
        lfoFrequency = lfo.frequency;
        lfoPulseWidth = lfo.pulseWidth;
        lfoStartPhase = lfo.startPhase;
        lfoFreqNote = lfo.noteFrequency;
    } else if (kind == kindEnvelope) {
        envType = env.envType;
    } else if (kind == kindStep) {
        stepKind = arp.type;
        stepFrequency = arp.frequency;
        stepFreqNote = arp.noteFrequency;
        stepVersion = arp.version; // what the group's step-direction fix-up tests
    } else if (kind == kindGlide) {
        glideKind = glide.type;
    }

    DefaultNames names = GetDefaultName();
    SetName(names.name.c_str());
    // The loop covers the whole row array, not just the rows in use. An empty generated name
    // leaves the row's name from the text in place.
    for (int i = 0; i < BParModTargetList::kNumTargets; ++i)
        if (!names.targets[i].empty())
            targetList.SetTargetName(i, names.targets[i].c_str());
    return targetTags + c.Consumed() + kindTags;
}
