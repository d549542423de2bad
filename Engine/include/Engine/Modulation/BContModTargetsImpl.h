#pragma once
// The operations of BContModTargets<Source, N>. Included by the sources that instantiate the
// final classes (and by anything that instantiates the template with a source of its own).

#include "Engine/Modulation/BContModTargets.h"
#include "Engine/Voice/BDsp.h"

#include <algorithm>
#include <cmath>
#include <limits>

static_assert(BVisualModFeedback::kNumKeys == BModBufferManager::kNumEntries, "feedback covers every key");

template <class Source, int N>
void BContModTargets<Source, N>::SetModTargetList(const BParModTargetList& list)
{
    this->DropHeld();
    const int n = std::min(list.GetCount(), N);
    for (int i = 0; i < n; ++i)
        targetList.targets[i].SetFrom(list.targets[i]);
}

template <class Source, int N>
void BContModTargets<Source, N>::SetModTargetList_intensity(const BParModTargetList& list)
{
    this->DropHeld();
    const int n = std::min(list.GetCount(), N);
    for (int i = 0; i < n; ++i)
        targetList.targets[i].intensity = list.targets[i].intensity;
}

template <class Source, int N>
void BContModTargets<Source, N>::InitializeModParser(const BEngine* engine)
{
    for (Slot& slot : targetList.targets)
        slot.program.engine = engine;
}

template <class Source, int N>
bool BContModTargets<Source, N>::AnyTargetIsVolume() const noexcept
{
    for (const Slot& slot : targetList.targets)
        if (slot.targetId == BModTargetBase::targetVolume)
            return true;
    return false;
}

template <class Source, int N>
void BContModTargets<Source, N>::RefreshTargets()
{
    this->DropHeld();
    for (Slot& slot : targetList.targets) {
        BModParser& program = slot.program;
        program.flags = static_cast<std::uint8_t>((slot.flags & 0x3F) | (program.flags & 0xC0));
        program.registers[BModParser::kRegIntensity].value.f = slot.intensity;
        program.Run(program.releaseStatements);
    }
}

namespace BContModTargetsDetail {

inline std::uint32_t BitsOf(float x) noexcept
{
    ModPValue v;
    v.f = x;
    return v.bits;
}

// What a target stores of a program's $out: a division in the program may give an infinity or
// NaN (1 / $signal where the signal passes 0), which the target would multiply into the voice.
// Such a value counts as no change by this modulator: the value it came in with ($in), or 0
// when that is not finite either. One compare per value; the fallback is off the common path.
[[gnu::always_inline]] inline float FiniteOut(float out, float in) noexcept
{
    if (std::fabs(out) <= std::numeric_limits<float>::max()) [[likely]]
        return out;
    return std::fabs(in) <= std::numeric_limits<float>::max() ? in : 0.0f;
}

// One per-value pass over a buffer. The variants (first writer or not, intensity source or
// not, constant source or not) are separate loops, so the loop itself tests only whether the
// program has anything to run.
template <bool kFirstWriter, bool kIntensitySource, bool kConstantSource>
inline void RunPerValue(BModParser& program, float* out, int count, const float* intensities, float intensity,
                        const float* values, float constValue) noexcept
{
    ModPStatement* statements = program.modulateStatements;
    if (statements == nullptr) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    BModParser::RegisterSlot* r = program.registers;
    if constexpr (!kIntensitySource)
        r[BModParser::kRegIntensity].value.f = intensity;
    if constexpr (kConstantSource)
        r[BModParser::kRegSignal].value.f = constValue;
    for (int v = 0; v < count; ++v) {
        if constexpr (!kFirstWriter)
            r[BModParser::kRegIn].value.f = out[v];
        if constexpr (kIntensitySource)
            r[BModParser::kRegIntensity].value.f = intensities[v];
        if constexpr (!kConstantSource)
            r[BModParser::kRegSignal].value.f = values[v];
        const float in = r[BModParser::kRegIn].value.f;
        program.Run(statements);
        out[v] = FiniteOut(r[BModParser::kRegOut].value.f, in);
    }
    program.flags |= BModParser::kFlagHasRun;
}

template <bool kFirstWriter, bool kIntensitySource>
inline void RunPerValue(bool constantSource, BModParser& program, float* out, int count, const float* intensities,
                        float intensity, const float* values, float constValue) noexcept
{
    if (constantSource)
        RunPerValue<kFirstWriter, kIntensitySource, true>(program, out, count, intensities, intensity, values,
                                                          constValue);
    else
        RunPerValue<kFirstWriter, kIntensitySource, false>(program, out, count, intensities, intensity, values,
                                                           constValue);
}

// A constant block's one $out for all its values. A pure program that ran last on exactly these
// registers and flags (a held sustain on a key of its own, block after block) would only compute
// it again: mayReuse says the slot ran last block on a key of its own.
[[gnu::always_inline]] inline void RunConstantBlock(BModParser& program, float* out, int count, bool firstWriter,
                                                    bool mayReuse, std::uint32_t inBefore, std::uint8_t flagsBefore,
                                                    float intensity, float constValue) noexcept
{
    BModParser::RegisterSlot* r = program.registers;
    const bool unchanged = program.modulatePure && mayReuse && program.lastRun == program.modulateStatements &&
                           program.flags == flagsBefore && (firstWriter || BitsOf(out[0]) == inBefore) &&
                           (!firstWriter || r[BModParser::kRegIn].value.bits == inBefore) &&
                           r[BModParser::kRegIntensity].value.bits == BitsOf(intensity) &&
                           r[BModParser::kRegSignal].value.bits == BitsOf(constValue);
    if (!firstWriter)
        r[BModParser::kRegIn].value.f = out[0];
    r[BModParser::kRegIntensity].value.f = intensity;
    r[BModParser::kRegSignal].value.f = constValue;
    const float in = r[BModParser::kRegIn].value.f;
    if (program.modulateStatements != nullptr && !unchanged) {
        program.Run(program.modulateStatements);
        program.flags |= BModParser::kFlagHasRun;
    }
    std::fill(out, out + count, FiniteOut(r[BModParser::kRegOut].value.f, in));
}

} // namespace BContModTargetsDetail

template <class Source, int N>
void BContModTargets<Source, N>::RunForAllTargetsInt(BDsp*, BVoice* voice, float* values, const BDSPTimeStamp& stamp,
                                                     BModBufferManager* manager, int count,
                                                     const std::int16_t* targetCounts, int ownModIndex,
                                                     bool wasConstant, BVisualModFeedback* feedback)
{
    using namespace BContModTargetsDetail;
    using Entry = BModBufferManager::Entry;
    constexpr int kObjects = BModBufferManager::kObjectsPerTarget;
    constexpr int kMaxValues = BModBufferManager::kValuesPerBuffer;

    // A voice copy's coefficients taken from its template invalidate the values carried over.
    const bool coefficientsWereCopied = this->coefficientsCopied;
    this->coefficientsCopied = false;
    // The programs' registers, flags and last callback change below.
    this->DropHeld();
    if (manager == nullptr || count <= 0)
        return;
    count = std::min(count, kMaxValues);
    // Without values the block can only be the constant one.
    if (values == nullptr)
        wasConstant = true;
    const float constValue = this->GetConstVal();
    const auto serial = static_cast<std::int32_t>(stamp.renderSerial);
    // Only modulators 0..15 have intensity keys of their own.
    const bool intensityKeys = ownModIndex >= 0 && ownModIndex < kObjects;
    float scratch[kMaxValues];

    for (int j = 0; j < N; ++j) {
        Slot& slot = targetList.targets[j];
        BModParser& program = slot.program;
        const std::uint8_t flagsBefore = program.flags;
        program.flags = static_cast<std::uint8_t>((slot.flags & 0x3F) | (program.flags & 0xC0));
        const bool hadRun = (program.flags & BModParser::kFlagHasRun) != 0;
        const bool intensityTarget = slot.targetId == BModTargetBase::targetIntensity;
        // An intensity target names a modulator and writes one key per target slot of it.
        int fanOut = 1;
        if (intensityTarget)
            fanOut = targetCounts != nullptr ? std::min<int>(targetCounts[j], kObjects) : 0;

        const float* intensities = nullptr;
        bool intensitiesConstant = false;
        if (intensityKeys) {
            if (const Entry* in = manager->Current((kFirstIntensityKeyId + j) * kObjects + ownModIndex, serial)) {
                intensities = in->buffer;
                intensitiesConstant = in->constant != 0;
                // An intensity target may write the very buffer it reads.
                if (intensityTarget) {
                    std::copy(in->buffer, in->buffer + count, scratch);
                    intensities = scratch;
                }
            }
        }
        if (fanOut <= 0)
            continue;
        // A key carries 16 objects; any other index would write another target's key.
        const bool hasObject = slot.TargetHasObjIdx();
        if (hasObject && (slot.objIdx < 0 || slot.objIdx >= kObjects))
            continue;
        const bool carryOver = hadRun && !coefficientsWereCopied && fanOut < 2;

        // The common slot (a held envelope's every block): one key, no intensity modulation, a
        // constant block. The loop below for it, with the tests the three settle answered.
        if (!intensityTarget && intensities == nullptr && wasConstant) {
            const int key = static_cast<int>(slot.targetId) * kObjects + (hasObject ? slot.objIdx : 0);
            if (key < 0 || key >= BModBufferManager::kNumEntries)
                continue;
            const bool hasTail = (program.flags & BModParser::kFlagHasTail) != 0;
            bool firstWriter;
            Entry* entry = manager->Acquire(key, serial, firstWriter);
            if (entry == nullptr)
                continue;
            BModParser::RegisterSlot* r = program.registers;
            const std::uint32_t inBefore = r[BModParser::kRegIn].value.bits;
            if (!firstWriter) {
                if (hasTail)
                    entry->constant = 0;
            } else {
                entry->constant = static_cast<std::uint8_t>(!hasTail);
                if (!carryOver)
                    r[BModParser::kRegIn].value.f = this->ModGetDefaultValue(
                        program.engine, voice, static_cast<BModTargetBase::eTarget>(slot.targetId), slot.objIdx);
            }
            float* out = entry->buffer;
            if (entry->constant != 0) {
                RunConstantBlock(program, out, count, firstWriter, hadRun, inBefore, flagsBefore, slot.intensity,
                                 constValue);
            } else if (firstWriter) {
                RunPerValue<true, false, true>(program, out, count, nullptr, slot.intensity, values, constValue);
            } else {
                RunPerValue<false, false, true>(program, out, count, nullptr, slot.intensity, values, constValue);
            }
            if (feedback != nullptr)
                feedback->keys[key] = BVisualModFeedback::KeyValue{out[0], kFeedbackCountdown};
            continue;
        }

        for (int i = 0; i < fanOut; ++i) {
            bool zeroIntensity;
            if (intensities != nullptr)
                zeroIntensity = intensitiesConstant && slot.intensity < kZeroIntensity &&
                                std::fabs(intensities[0]) < kZeroIntensity;
            else
                zeroIntensity = slot.intensity < kZeroIntensity;

            const int keyTarget = intensityTarget ? kFirstIntensityKeyId + i : static_cast<int>(slot.targetId);
            const int key = keyTarget * kObjects + (hasObject ? slot.objIdx : 0);
            if (key < 0 || key >= BModBufferManager::kNumEntries)
                continue;
            const bool hasTail = (program.flags & BModParser::kFlagHasTail) != 0;
            // Acquire hands out the next buffer only while one is left; without one the key
            // stays unmodulated for this block.
            bool firstWriter;
            Entry* entry = manager->Acquire(key, serial, firstWriter);
            if (entry == nullptr)
                continue;
            const std::uint32_t inBefore = program.registers[BModParser::kRegIn].value.bits;
            if (!firstWriter) {
                if (!wasConstant || hasTail)
                    entry->constant = 0;
            } else {
                entry->constant = static_cast<std::uint8_t>((zeroIntensity || wasConstant) && !hasTail);
                if (!carryOver)
                    program.registers[BModParser::kRegIn].value.f = this->ModGetDefaultValue(
                        program.engine, voice, static_cast<BModTargetBase::eTarget>(keyTarget), slot.objIdx);
            }

            float* out = entry->buffer;
            if (intensities == nullptr && entry->constant != 0) {
                RunConstantBlock(program, out, count, firstWriter, hadRun && fanOut == 1, inBefore, flagsBefore,
                                 slot.intensity, constValue);
            } else if (firstWriter) {
                if (intensities != nullptr)
                    RunPerValue<true, true>(wasConstant, program, out, count, intensities, slot.intensity, values,
                                            constValue);
                else
                    RunPerValue<true, false>(wasConstant, program, out, count, intensities, slot.intensity, values,
                                             constValue);
            } else {
                if (intensities != nullptr)
                    RunPerValue<false, true>(wasConstant, program, out, count, intensities, slot.intensity, values,
                                             constValue);
                else
                    RunPerValue<false, false>(wasConstant, program, out, count, intensities, slot.intensity, values,
                                              constValue);
            }

            if (feedback != nullptr)
                feedback->keys[key] = BVisualModFeedback::KeyValue{out[0], kFeedbackCountdown};
        }
    }
}
