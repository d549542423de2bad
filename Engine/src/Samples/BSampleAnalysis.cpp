// The analyses a sample carries for the playback machines and the wave editor: which of them are
// asked for and computed, the wavetable, and the value-crossing search of the loop commands.

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BWavetableInfo.h"

#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "Samples/BSampleFrameReads.h"

#include <algorithm>
#include <utility>
#include <vector>

// Runs each analysis whose request bit is set in `flags` and whose result is absent, or out of
// date for the wavetable, so a repeated call skips what is already there. The marker methods turn
// requests and results into one bit mask and later turn such a mask back into requests only, so
// the results themselves come from a pass through here. A new wavetable is built in full first and
// then exchanged for the old one inside a synced job. The crossing search stands apart: it reads
// sample values and touches no analysis.
void BSample::CalcMetaInfo(SyncedThreadingJobManager* jobs)
{
    if ((flags & kFlagWavetablesValid) != 0 && (!wavetableInfo.HasInfo() || wavetableInfo.IsStale()))
        wavetableInfo.CreateWaveTable(this, jobs);
    if ((flags & kFlagBaseCyclesValid) != 0 && !analysisRecords[kBaseCyclesRecord].HasSliceList())
        analysisRecords[kBaseCyclesRecord].FindBaseCycles(this);
    for (int type = 0; type < kNumPitchMarkVariants; ++type) {
        BSampleInfo& record = analysisRecords[kFirstPitchMarksRecord + type];
        if (PitchMarksValid(type) && !record.HasSliceList())
            record.FindPitchMarks(this, type);
    }
}

// Has to test the same conditions as CalcMetaInfo: a looser one here would keep reporting work
// that a pass never does.
bool BSample::IsRequestedAnalysisMissing() const noexcept
{
    if ((flags & kFlagWavetablesValid) != 0 && (!wavetableInfo.HasInfo() || wavetableInfo.IsStale()))
        return true;
    if ((flags & kFlagBaseCyclesValid) != 0 && !analysisRecords[kBaseCyclesRecord].HasSliceList())
        return true;
    for (int type = 0; type < kNumPitchMarkVariants; ++type)
        if (PitchMarksValid(type) && !analysisRecords[kFirstPitchMarksRecord + type].HasSliceList())
            return true;
    return false;
}

void BSample::saveMetaInfoMarkers(int& bits) const
{
    // Starting from the requests keeps an analysis that was asked for but not yet computed; the
    // tests below add results that exist without a request.
    std::uint32_t present = flags & kAnalysisRequestBits;
    if (wavetableInfo.HasInfo())
        present |= kFlagWavetablesValid;
    if (analysisRecords[kBaseCyclesRecord].HasSliceList())
        present |= kFlagBaseCyclesValid;
    // The variants' bits are consecutive, so type 2 sets kFlagPitchMarksFirst shifted left by two.
    for (int type = 0; type < kNumPitchMarkVariants; ++type)
        if (analysisRecords[kFirstPitchMarksRecord + type].HasSliceList())
            present |= kFlagPitchMarksFirst << type;
    bits = static_cast<int>(present);
}

void BSample::setSaveMetaInfoMarkers(int bits) noexcept
{
    // Only adds requests: bits already set stay set, and bits outside the mask are dropped.
    flags.fetch_or(static_cast<std::uint32_t>(bits) & kAnalysisRequestBits, std::memory_order_relaxed);
}

bool BWavetableInfo::CreateWaveTable(BSample* sample, SyncedThreadingJobManager* jobs)
{
    if (sample == nullptr)
        return false;
    const int frames = std::max(sample->numFrames, 0);
    std::vector<float> channel(static_cast<std::size_t>(frames), 0.0f);
    float* out = channel.data();
    // Only the first channel is analysed.
    sample_reads::readFrames(*sample, 0, frames, 0, 1, &out);
    Replace(ov::moldari::dsp::wavetable::createWaveTable(channel.data(), static_cast<std::uint64_t>(frames)), jobs);
    return HasInfo();
}

void BWavetableInfo::Clear(SyncedThreadingJobManager* jobs)
{
    // Takes the same swap as a new table, so the dropped tables are also freed outside the job.
    Replace(ov::moldari::dsp::wavetable::WavetableData{}, jobs);
}

void BWavetableInfo::Replace(ov::moldari::dsp::wavetable::WavetableData&& fresh, SyncedThreadingJobManager* jobs)
{
    ov::moldari::dsp::wavetable::WavetableData old = std::move(fresh);
    // Only the vectors' pointers change hands in the job; `old` takes the replaced tables and
    // frees them here, off the audio thread, once the job has run.
    RunSyncedJob(jobs, [this, &old] {
        std::swap(data, old);
        // Cleared in the same job as the swap, so the new tables and the flag change together.
        stale = false;
    });
}

// With `reference` at 0 or above, the level sought is that frame's value and `rising` is worked
// out here; -1 seeks a zero crossing in either sense; anything lower seeks level 0 in the sense
// given by `rising`. Returns -1 when the search runs off the sample.
int BSample::FindValueCrossing(int start, int direction, bool rising, int reference)
{
    const int frames = numFrames;
    int pos = frames <= 0 ? 0 : std::clamp(start, 0, frames - 1);
    auto inside = [&](int f) { return f >= 0 && f < frames; };
    auto value = [&](int f) { return inside(f) ? sample_reads::readValue(*this, f, 0) : 0.0f; };
    auto result = [&] { return inside(pos) ? pos : -1; };
    float v = 0.0f;
    if (reference >= 0) {
        if (reference >= frames)
            return pos;
        v = value(reference);
        // The slope is taken along the search: forward against the frame before, backward against
        // the frame after, with a neighbour outside the sample read as 0. Going forward, 0.1
        // followed by a reference of 0.3 means rising.
        rising = direction >= 0 ? v > value(reference - 1) : v > value(reference + 1);
    }
    if (direction == 0)
        return result();
    const int step = direction > 0 ? 1 : -1;

    if (reference == -1) {
        // The nearest zero crossing, in either sense.
        const float x0 = value(pos);
        if (x0 == 0.0f)
            return result();
        for (; inside(pos); pos += step) {
            const float x = value(pos);
            // Returns the first frame at or beyond zero: from 0.4, 0.1, -0.2 that is the frame
            // holding -0.2.
            if (x == 0.0f || (x0 > 0.0f && x < 0.0f) || (!(x0 > 0.0f) && x > 0.0f))
                return pos;
        }
        return -1;
    }
    // Arm on the near side of v, end on the far side.
    bool armed = false;
    for (; inside(pos); pos += step) {
        const float x = value(pos);
        // The arming frame is never the result, so a start already beyond the level must first
        // come back. Rising through 0 over 0.2, -0.1, 0.3: the first frame does not arm, the
        // second does, the third is returned.
        if (!armed)
            armed = rising ? v >= x : x >= v;
        else if (rising ? x >= v : v >= x)
            return pos;
    }
    return -1;
}
