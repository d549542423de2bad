/*
 * Manages a zone's lifetime, defaults, marker and loop limits, musical length and the slices read
 * from its sample. Start, end and loop positions are checked against the sample's frame count, and
 * a change to them leads to PrepareSlices, because the prepared slice list contains those
 * positions. The tempo functions build on one another: measure derives seconds and a tempo,
 * GetLogicalLength splits them into bars and beats, and GetEffectiveRefTempo turns that back into
 * a tempo for the slice grid and the MIDI export.
 */
#include "Engine/Model/BZone.h"

#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Samples/BEnrichedSampleMetaInfo.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BZoneSampleUndo.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Process-wide unique object ids, taken once per object.
std::uint64_t nextObjectId() noexcept {
    static std::atomic<std::uint64_t> counter{0};
    // fetch_add returns the old value, so the first object gets id 1. Relaxed order is enough
    // because the counter guards no other data.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

const char* BZone::GridModeName(int mode) noexcept {
    switch (mode) {
    case gridModeNone: return "grid_mode_none";
    case gridModeFixed: return "grid_mode_fixed";
    case gridModeAuto: return "grid_mode_auto";
    default: return nullptr;
    }
}

// Envelopes and loops each get one bit in a shared mask: envelope 3 owns bit value 8. The masks
// are attached and the pools set before ResetParameters clears the contents, so the clearing
// already updates the masks. The casts limit the masks to 16 envelopes and 8 loops.
BZone::BZone() : objectId(nextObjectId()) {
    for (int i = 0; i < kNumLevelEnvs; ++i)
        levelEnvs[i].AttachPresence(&levelEnvsStored, static_cast<std::uint16_t>(1u << i));
    for (int i = 0; i < BLoopSet::kNumLoops; ++i)
        loops.loops[i].AttachPresence(&loopsOn, static_cast<std::uint8_t>(1u << i));
    sampleInfo.UsePool(BPoolMem::globalPoolMem);
    preparedSampleInfo.UsePool(BPoolMem::globalPoolMem);
    ResetParameters();
}

BZone::~BZone() {
    // ClearSample takes the zone itself, so it runs first, while the undo data and slices still
    // exist.
    if (attachedItem != nullptr)
        BSamplePool::ClearSample(*this);
    delete sampleUndo;
    sampleUndo = nullptr;
    sampleInfo.ClearSlices();
    preparedSampleInfo.ClearSlices();
}

// Sets a zone's playing parameters back to their defaults. The slice lists, the object id and the
// presence attachments stay as they are, and the sample pointer is set to null without a call to
// the pool.
void BZone::ResetParameters() {
    delete sampleUndo;
    sampleUndo = nullptr;
    version = kStructVersion;
    sample = nullptr;
    lowVelocity = highVelocity = 0;
    lowKey = highKey = 0;
    fadeLowVelo = fadeHighVelo = fadeLowKey = fadeHighKey = 0;
    rootKey = 36;
    zoneVolume = 1.0f;
    zonePan = 0.0f;
    zoneTune = 1.0f;
    sampleStart = 0;
    // An offset from the sample's last frame, not a position: 0 plays to the end and -200 stops
    // 200 frames earlier.
    sampleEnd = 0;
    sampleStartModRange = -1;
    // Negative means that no range is set; GetSampleStartModRangeDisp then picks one from the
    // sample.
    displayedModRange = -1;
    loops.ResetParameters();
    gridMode = gridModeNone;
    fixedUnitNum = 1;
    fixedUnitDenom = 16;
    measureNum = 4;
    measureDenom = 4;
    tempoScaling = 1.0f;
    slicerSens = 0.4f;
    isReferenceZone = false;
    purged = purged2 = false;
    lastPlayed = 0;
    userZone = false;
    owningScriptSlot = -1;
    selected = false;
    for (auto& env : levelEnvs)
        env.Clear();
}

int BZone::GetSampleFrames() const noexcept { return sample != nullptr ? sample->numFrames : 0; }

bool BZone::SampleHasAudioLoaded() const noexcept { return sample != nullptr && sample->IsAudioLoaded(); }

void BZone::CheckLoops() noexcept {
    for (int i = 0; i < BLoopSet::kNumLoops; ++i) {
        BLoop& loop = loops.loops[i];
        // Modes below eLoopUntilEnd are skipped, so the fields of such a loop may hold
        // out-of-range values.
        if (loop.GetLoopMode() < BLoop::eLoopUntilEnd)
            continue;
        if (loop.loopStart < 0)
            loop.loopStart = 0;
        if (sample == nullptr) {
            loop.loopLength = 0;
            continue;
        }
        const long long frames = sample->numFrames;
        // The sum is taken in 64 bits so that large fields cannot overflow. In a 1000-frame
        // sample, start 900 with length 200 is cut to 100, and start 1200 leaves length 0.
        if (static_cast<long long>(loop.loopStart) + loop.loopLength > frames)
            loop.loopLength = static_cast<std::int32_t>(std::max<long long>(frames - loop.loopStart, 0));
    }
}

bool BZone::VerifyLoopsAndMarkers(int frames) {
    const int F = GetSampleFrames();
    // A negative argument means the attached sample's own length, which is 0 without a sample.
    if (frames < 0)
        frames = F;
    bool changed = loops.CheckLoopBoundaries(frames);
    const bool hasSample = sample != nullptr;

    if (sampleStart < 0) {
        sampleStart = 0;
        if (hasSample && F + sampleEnd <= kMinPlayFrames)
            sampleStart = F + sampleEnd - kMinPlayFrames;
        writeMarkerCopies();
        changed = true;
    }
    if (sampleEnd > 0) {
        sampleEnd = 0;
        if (hasSample && sampleStart + kMinPlayFrames - F > 0)
            sampleEnd = sampleStart + kMinPlayFrames - F;
        writeMarkerCopies();
        changed = true;
    }
    if (sampleStart >= frames) {
        sampleStart = std::max(frames - 1, 0);
        if (hasSample && sampleStart + kMinPlayFrames >= F + sampleEnd)
            sampleStart = F + sampleEnd - kMinPlayFrames;
        writeMarkerCopies();
        changed = true;
    }
    // Catches an end point before the start. With 1000 frames, start 300 and end offset -800,
    // playback would end at frame 200; the offset becomes -700, level with the start, and is then
    // moved on if fewer than kMinPlayFrames remain.
    if (sampleEnd < sampleStart - frames) {
        sampleEnd = std::min(sampleStart - frames, 0);
        if (hasSample && F + sampleEnd < sampleStart + kMinPlayFrames)
            sampleEnd = sampleStart + kMinPlayFrames - F;
        writeMarkerCopies();
        changed = true;
    }
    // The prepared list holds the markers and loop points as entries, so it has to be rebuilt
    // after a correction. Passing false sends the exchange through the engine's job system.
    if (changed)
        PrepareSlices(false);
    return changed;
}

// Yields the played and the full length in seconds plus a tempo. On false the outputs may already
// be partly written, so callers must not rely on them.
bool BZone::measure(bool useMarkers, float& length, float& full, float& tempo) const {
    if (sample == nullptr || sample->sampleRate <= 0)
        return false;
    const double F = sample->numFrames;
    const double R = sample->sampleRate;
    // The end offset is zero or negative, so subtracting it adds to the cut: start 100 and end
    // -200 remove 300 frames.
    const double cut = useMarkers ? static_cast<double>(effectiveStart) - effectiveEnd : 0.0;
    // Both lengths pass through a float number of milliseconds.
    length = static_cast<float>((F - cut) / R * 1000.0) * 0.001f;
    full = static_cast<float>(F / R * 1000.0) * 0.001f;
    if (length <= 0.0f || full <= 0.0f || measureDenom == 0)
        return false;
    // The whole sample is taken as one measure of measureNum/measureDenom. Two seconds at 4/4 give
    // 240 / 4 * 4 / 2 = 120, times tempoScaling. Trimming the markers does not alter this tempo.
    tempo = static_cast<float>(tempoScaling * (240.0 / measureDenom * measureNum / full));
    return tempo > 0.0f;
}

void BZone::GetLogicalLength(int& bars, int& beats, int& thousandths, bool useMarkers) const {
    bars = beats = thousandths = 0;
    float length = 0, full = 0, tempo = 0;
    if (!measure(useMarkers, length, full, tempo))
        return;
    const double beat = 60.0 / tempo;
    const double bar = measureNum * beat;
    // The added 0.01 lets a length that rounding left just short count as whole. At 120 in 4/4, a
    // trimmed length of 1.5 s gives 0 bars, then 1.0 / 0.5 based on the remaining 1.5 s gives 3
    // beats.
    bars = static_cast<int>(std::trunc(length / bar + 0.01));
    const double rest = length - bars * bar;
    beats = static_cast<int>(std::trunc(rest / beat + 0.01));
    thousandths = static_cast<int>(std::trunc((rest - beats * beat) / (beat / 1000.0) + 0.01));
}

float BZone::GetEffectiveRefTempo(bool useMarkers) const {
    if (sample == nullptr)
        return 120.0f;
    int bars = 0, beats = 0, thousandths = 0;
    GetLogicalLength(bars, beats, thousandths, useMarkers);
    // A tempo of 0 tells callers that there is no usable length; FindSlicesFixed and the MIDI
    // export handle that value.
    if (bars <= 0 && beats <= 0 && thousandths <= 0 && !useMarkers)
        return 0.0f;
    float length = 0, full = 0, tempo = 0;
    measure(useMarkers, length, full, tempo);
    if (full <= 0.0f)
        return 0.0f;
    return static_cast<float>((beats + bars * measureNum + thousandths * 0.001) / full) * 60.0f;
}

int BZone::GetSampleStartModRangeDisp() const noexcept {
    if (sample == nullptr)
        return 0;
    if (displayedModRange >= 0)
        return displayedModRange;
    // With no range set, a streamed sample shows 0 and one held in memory shows its full length.
    return sample->IsStreamedFromDisk() ? 0 : sample->numFrames;
}

// ---- slices from sample metadata -------------------------------------------------------------

int BZone::InitSlicesFromSampleMetaInfo(bool immediately)
{
    if (sample == nullptr)
        return 0;
    BEnrichedSampleMetaInfo meta;
    if (!sample->CheckForEnrichedSampleMetaInfo(meta))
        return 0;
    // Built aside, so that a file without slices leaves the user's list as it was.
    BSampleInfo fromFile(BPoolMem::globalPoolMem);
    fromFile.InitializeFromEnrichedSample(meta, 1.0, nullptr);
    const int count = fromFile.GetNumSlices();
    if (count == 0)
        return 0;
    if (!sampleInfo.SetSliceList(fromFile.GetCoveredLength(), fromFile.GetSlice(0), count))
        return 0;
    // Does nothing while the grid mode is gridModeNone, so the slices are then stored without
    // reaching the prepared list.
    PrepareSlices(immediately);
    return sampleInfo.GetNumSlices();
}

// ---- end of slices from sample metadata ------------------------------------------------------
