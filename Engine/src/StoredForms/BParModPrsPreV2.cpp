// Readers of the oldest (version-1) text format for the modulators: the target rows of both
// modulator kinds and the sub-blocks of the internal ones (LFO, envelope, envelope follower,
// step modulator, glide). The modulator readers reset the blocks first and convert the
// modulator as a whole afterwards; these readers fill only what their list names.

#include "Engine/Model/BBank.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParModBase.h"
#include "Engine/Parameters/BParModSubBlocks.h"

#include "StoredForms/BPrsPreV2Values.h"

#include "Core/BChainedList.h"
#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"
#include "Core/BString.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

using prsprev2::Is;

namespace {

const char* Text(const BString& s) noexcept { return s.c_str() != nullptr ? s.c_str() : ""; }

// Keys of numbered rows ("Target_3"): the prefix in any letter case, then the row number (0
// when no digit follows).
bool RowKey(const char* key, const char* prefix, int& row) noexcept
{
    const std::size_t n = std::strlen(prefix);
    for (std::size_t i = 0; i < n; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (key[i] == '\0' || lower(key[i]) != lower(prefix[i]))
            return false;
    }
    const std::int32_t number = BPrsParse::Int(key + n);
    // Rows past the list address nothing.
    row = number >= 0 && number < BParModTargetList::kNumTargets ? number : -1;
    return true;
}

// A target row's object index is 8 bits and its slot index 16: a value outside their range names
// no object and is refused.
void SetObjectIndex(BModTarget& row, const char* text) noexcept
{
    std::int32_t v = 0;
    if (prsprev2::IntIn(text, -1, std::numeric_limits<std::int8_t>::max(), v))
        row.objIdx = static_cast<std::int8_t>(v);
}

void SetSlotIndex(BModTarget& row, const char* text) noexcept
{
    std::int32_t v = 0;
    if (prsprev2::IntIn(text, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max(), v))
        row.slotIdx = static_cast<std::int16_t>(v);
}

constexpr std::uint8_t kFlagNameLookup = 0x08; // the lookup's flag, made the variant flag later
constexpr std::uint8_t kFlagTextRead = 0x10;

// The target of a row by its name; false, and the row unchanged, for a name the lookup does
// not know.
bool LookUpTarget(BModTarget& row, const char* name) noexcept
{
    BModTargetBase::eTarget id = BModTargetBase::targetNone;
    bool current = false;
    if (!BModTargetBase::GetTargetFromXMLName(name, id, current))
        return false;
    row.targetId = id;
    row.flags = static_cast<std::uint8_t>((row.flags & ~kFlagNameLookup) | (current ? kFlagNameLookup : 0) |
                                          kFlagTextRead);
    // Send and side-chain levels live in the send-level object.
    if (BModTargetBase::TargetIsSendLevel(id))
        row.objIdx = 7;
    return true;
}

// The AHDSR hold of the note-off-less mode absorbs the decay down to the sustain level, along
// the envelope's cubic decay shape.
void FoldDecayIntoHold(BParEnv_AHDSR& e) noexcept
{
    constexpr float kMaxHold = 15000.0f;
    const float x = 2.0f * e.sustain - 1.0f;
    const float s = x >= 0.0f ? 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x) : (x + 1.0f) * (x + 1.0f) * (x + 1.0f) - 1.0f;
    const float hold = std::min(e.hold + e.decay * (0.5f * s + 0.5f), kMaxHold);
    // A sustain or decay far outside its range overflows: the hold stays rather than turning
    // infinite or NaN.
    if (std::isfinite(hold))
        e.hold = hold;
}

} // namespace

// ---- Target rows ------------------------------------------------------------------------------

int BParModBase::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags)
{
    BModTarget* rows = targetList.targets;
    int highestRow = 0;
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        int row = 0;
        if (Is(n, "slotIdx"))
            SetSlotIndex(rows[0], v);
        else if (Is(n, "targetModIdx"))
            SetObjectIndex(rows[0], v);
        else if (Is(n, "intensity"))
            rows[0].intensity = BPrsParse::Float(v);
        else if (Is(n, "target")) {
            if (!LookUpTarget(rows[0], v))
                continue;
        } else if (RowKey(n, "target_", row)) {
            if (row < 0 || !LookUpTarget(rows[row], v))
                continue;
            highestRow = std::max(highestRow, row);
        } else if (RowKey(n, "intensity_", row)) {
            if (row < 0)
                continue;
            rows[row].intensity = BPrsParse::Float(v);
        } else if (RowKey(n, "targetModIdx_", row)) {
            if (row < 0)
                continue;
            SetObjectIndex(rows[row], v);
        } else if (RowKey(n, "slotIdx_", row)) {
            if (row < 0)
                continue;
            SetSlotIndex(rows[row], v);
        } else
            continue;
        ++recognised;
    }
    targetList.count = std::min(highestRow + 1, BParModTargetList::kNumTargets);
    return recognised;
}

// ---- LFO --------------------------------------------------------------------------------------

int BParLFO::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& typeText, unsigned short /*dataVersion*/)
{
    static constexpr prsprev2::Name<std::int32_t> kWaveforms[] = {{"sine", sine},         {"rectangle", rectangle},
                                                                  {"triangle", triangle}, {"sawtooth", sawtooth},
                                                                  {"random", random},     {"multi", multi}};
    prsprev2::Enum(Text(typeText), kWaveforms, waveform);
    noteDelay.ResetParameters();

    static constexpr const char* kLevels[] = {"levelSine", "levelRectangle", "levelTriangle", "levelSawtooth",
                                              "levelRandom"};
    static_assert(std::size(kLevels) == sizeof(levels) / sizeof(levels[0]));
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        bool known = true;
        if (Is(n, "noteValue_delay"))
            prsprev2::SetNote(noteDelay, v);
        else if (Is(n, "delay"))
            delay = BPrsParse::Float(v);
        else {
            known = false;
            // Only the multi waveform mixes levels.
            for (std::size_t i = 0; waveform == multi && i < std::size(kLevels); ++i) {
                if (Is(n, kLevels[i])) {
                    levels[i] = BPrsParse::Float(v);
                    known = true;
                    break;
                }
            }
        }
        if (known)
            ++recognised;
    }
    return recognised;
}

// ---- Envelope ---------------------------------------------------------------------------------

int BParEnv::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& typeText, unsigned short /*dataVersion*/)
{
    static constexpr prsprev2::Name<std::int32_t> kTypes[] = {{"ahdsr", ahdsr}, {"qz7", qz7}, {"dbd", dbd}};
    prsprev2::Enum(Text(typeText), kTypes, envType);

    for (BNoteValue* note : {static_cast<BNoteValue*>(&envAHDSR.noteAttack), static_cast<BNoteValue*>(&envAHDSR.noteHold),
                             static_cast<BNoteValue*>(&envAHDSR.noteDecay), static_cast<BNoteValue*>(&envAHDSR.noteRelease),
                             static_cast<BNoteValue*>(&envDBD.noteDecay1), static_cast<BNoteValue*>(&envDBD.noteDecay2)})
        note->ResetParameters();
    // The flexible envelope's grid takes fractional counts.
    envQZ7.noteGrid.ResetParameters();
    envQZ7.noteGrid.wholeCount = false;

    struct FloatKey {
        const char* key;
        float* field;
    };
    struct NoteKey {
        const char* key;
        BNoteValue* note;
    };
    const FloatKey ahdsrFloats[] = {{"atkCurving", &envAHDSR.atkCurve}, {"attack", &envAHDSR.attack},
                                    {"decay", &envAHDSR.decay},         {"hold", &envAHDSR.hold},
                                    {"release", &envAHDSR.release},     {"sustain", &envAHDSR.sustain}};
    const NoteKey ahdsrNotes[] = {{"notevalue_attack", &envAHDSR.noteAttack},
                                  {"notevalue_decay", &envAHDSR.noteDecay},
                                  {"notevalue_hold", &envAHDSR.noteHold},
                                  {"notevalue_release", &envAHDSR.noteRelease}};
    const FloatKey dbdFloats[] = {
        {"decay1", &envDBD.decay1}, {"break", &envDBD.breakLevel}, {"decay2", &envDBD.decay2}};
    const NoteKey dbdNotes[] = {{"notevalue_decay1", &envDBD.noteDecay1}, {"notevalue_decay2", &envDBD.noteDecay2}};

    auto readFloat = [](const char* n, const char* v, const auto& keys) {
        for (const FloatKey& k : keys) {
            if (Is(n, k.key)) {
                *k.field = BPrsParse::Float(v);
                return true;
            }
        }
        return false;
    };
    auto readNote = [](const char* n, const char* v, const auto& keys) {
        for (const NoteKey& k : keys) {
            if (Is(n, k.key)) {
                prsprev2::SetNote(*k.note, v);
                return true;
            }
        }
        return false;
    };

    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        bool known = false;
        if (envType == ahdsr) {
            if (Is(n, "noteOffLessMode")) {
                envAHDSR.noteOffLessMode = BPrsParse::Flag(v);
                known = true;
            } else
                known = readFloat(n, v, ahdsrFloats) || readNote(n, v, ahdsrNotes);
        } else if (envType == dbd) {
            known = readFloat(n, v, dbdFloats) || readNote(n, v, dbdNotes);
        } else if (envType == qz7) {
            BParEnv_QZ7& q = envQZ7;
            constexpr int kLastStage = BParEnv_QZ7::kMaxStages - 1;
            int stage = 0;
            known = true;
            // Stage indices past the envelope's stages are refused: the stages above the
            // release end are not stored and would be read out of range.
            if (Is(n, "releaseEnd"))
                prsprev2::IntIn(v, -1, kLastStage, q.releaseEnd);
            else if (Is(n, "loopStart"))
                prsprev2::IntIn(v, 0, kLastStage, q.loopStart);
            else if (Is(n, "loopEnd"))
                prsprev2::IntIn(v, 0, kLastStage, q.loopEnd);
            else if (prsprev2::IndexedKey(n, "time", BParEnv_QZ7::kMaxStages, stage))
                q.stages[stage].time = BPrsParse::Float(v);
            else if (prsprev2::IndexedKey(n, "level", BParEnv_QZ7::kMaxStages, stage))
                q.stages[stage].level = BPrsParse::Float(v);
            else if (prsprev2::IndexedKey(n, "slope", BParEnv_QZ7::kMaxStages, stage))
                q.stages[stage].slope = BPrsParse::Float(v);
            else if (Is(n, "notevalue_grid"))
                prsprev2::SetNote(q.noteGrid, v);
            else
                known = false;
        }
        if (known)
            ++recognised;
    }

    if (envType == ahdsr && envAHDSR.noteOffLessMode)
        FoldDecayIntoHold(envAHDSR);
    return recognised;
}

// ---- Envelope follower ------------------------------------------------------------------------

int BParEnvF::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& /*typeText*/, unsigned short /*dataVersion*/)
{
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        if (Is(n, "attack"))
            attack = BPrsParse::Float(v);
        else if (Is(n, "decay"))
            release = BPrsParse::Float(v);
        else if (Is(n, "gain"))
            gainBoost = BPrsParse::Float(v);
        else if (Is(n, "adaptionSpeed"))
            adaption = BPrsParse::Float(v);
        else
            continue;
        ++recognised;
    }
    // A speed factor then, steps of 6 per doubling now; also for the speed the block held. A
    // speed of 0 or less has no such step and stays, as the version-2 reader leaves it.
    prsprev2::LinearToDb(adaption);
    return recognised;
}

// ---- Step modulator ---------------------------------------------------------------------------

int BParArp::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& typeText, unsigned short dataVersion)
{
    version = dataVersion;
    if (Is(Text(typeText), "_32step"))
        type = type32Step;
    if (type != type32Step)
        return 0;
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        int step = 0;
        if (Is(n, "numSteps"))
            // The player walks the first numSteps steps; other counts are refused.
            prsprev2::IntIn(v, 1, kMaxSteps, numSteps);
        else if (Is(n, "singleTrigger"))
            singleTrigger = BPrsParse::Flag(v);
        else if (prsprev2::IndexedKey(n, "step_", kMaxSteps, step))
            steps[step] = BPrsParse::Float(v);
        else
            continue;
        ++recognised;
    }
    return recognised;
}

// ---- Glide ------------------------------------------------------------------------------------

int BParGlide::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& typeText, unsigned short /*dataVersion*/)
{
    static constexpr prsprev2::Name<std::int32_t> kModes[] = {{"speed", speed}, {"time", time}};
    prsprev2::Enum(Text(typeText), kModes, type);
    noteCoef.ResetParameters();
    int recognised = 0;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        if (Is(n, "coef"))
            coef = BPrsParse::Float(tag.Value());
        else if (Is(n, "notevalue_coef"))
            prsprev2::SetNote(noteCoef, tag.Value());
        else
            continue;
        ++recognised;
    }
    return recognised;
}

// ---- Members the version-1 patch reader calls that take nothing -------------------------------

// The bank lists of this format hold nothing the multi keeps.
int BBank::PrsSetParametersPreV2(BChainedList<BPrsVTag>& /*tags*/, unsigned short /*fileVersion*/) { return 0; }

// External modulators of this format need no floor correction.
void BParExternalMod::CheckForFloorFlip() const noexcept {}
