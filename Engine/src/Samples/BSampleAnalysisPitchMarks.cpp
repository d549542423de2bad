// Pitch marks of a sample for the time-stretching playback modes, through the platform's pitch-mark
// analysis.

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "platform/PitchMarks.h"

#include "Samples/BSampleFrameReads.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kWorkFrames = 4096;
constexpr int kMinGrain = 512;

using namespace platform::pitch;

// Types 3 and 4 have fixed grains and type 0 measures one by running the first channel through the
// pre-analysis; other types, or a pre-analysis that cannot be created, get the minimum.
int grainOf(BSample& sample, int type, float rate)
{
    switch (type) {
    case 0: break;
    case 3: return 1024;
    case 4: return 2048;
    default: return kMinGrain;
    }
    auto pre = CPSOLAPreAnalysisIf::CreateInstance(rate, 1);
    if (pre == nullptr)
        return kMinGrain;
    const int frames = sample.numFrames;
    std::vector<float> buffer(kWorkFrames);
    for (int pos = 0; pos < frames; pos += kWorkFrames) {
        // The last read may be shorter than the block, yet the whole block is processed, so its
        // tail must be silence and not frames of the previous block.
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        float* out = buffer.data();
        sample_reads::readFrames(sample, pos, pos + std::min(frames - pos, kWorkFrames), 0, 1, &out);
        const float* in = buffer.data();
        pre->ProcessData(&in, kWorkFrames);
    }
    return std::max(pre->GetInitialGrainSize(), kMinGrain);
}

} // namespace

bool BSampleInfo::FindPitchMarks(BSample* sample, int type)
{
    // Stored ahead of the checks, so the record knows its type even when the analysis fails.
    pitchMarkType = type;
    ClearSlices();
    if (sample == nullptr)
        return false;
    const int frames = sample->numFrames;
    if (frames <= 0)
        return false;
    const int grain = grainOf(*sample, type, refRate);
    // The analysis works on this object by reference, so it is created first and, by the order of
    // declaration, destroyed last.
    auto marks = CPitchMarksIf::CreateInstance();
    marks->GenerateInitialBuffers(8192);
    auto analysis = CPSOLAAnalysisIf::CreateInstance(*marks, refRate, grain, 1);
    if (analysis == nullptr)
        return false;
    analysis->Reset();
    // A grain of 512 gives blocks of 2048 frames; from 1024 up the block stays at 4096.
    const int block = std::min(4 * grain, kWorkFrames);
    std::vector<float> buffer(static_cast<std::size_t>(block));
    for (int pos = 0; pos < frames; pos += block) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        float* out = buffer.data();
        sample_reads::readFrames(*sample, pos, pos + std::min(frames - pos, block), 0, 1, &out);
        const float* in = buffer.data();
        analysis->ProcessData(&in, block);
    }
    // Ends the input; the marks are read only after this.
    analysis->SetEOF();

    // The analysis saw whole blocks: marks in the padding past the end are dropped.
    const PitchMark* found = marks->GetPitchMarkBuffer();
    const int numFound = marks->GetNumPitchMarks();
    std::vector<BSliceEntry> kept;
    kept.reserve(static_cast<std::size_t>(numFound) + 1);
    bool markAtZero = false;
    for (int i = 0; i < numFound; ++i) {
        const float p = found[i].position;
        // Written as a negation so that a NaN position is skipped along with the negative ones.
        if (!(p >= 0.0f))
            continue;
        // Truncates: a mark at 0.7 counts as frame 0, while `positionF` keeps the fraction.
        const auto frame = static_cast<std::int32_t>(p);
        markAtZero = markAtZero || frame == 0;
        if (frame >= frames)
            continue;
        BSliceEntry entry;
        entry.position = frame;
        entry.positionF = p;
        std::memcpy(&entry.flags, &found[i].transient, sizeof(float));
        kept.push_back(entry);
    }
    // A default entry goes in front when no mark fell on frame 0, so the list is never empty, even
    // if nothing was found. The reserve above has room for it.
    if (!markAtZero)
        kept.insert(kept.begin(), BSliceEntry{});
    return SetSliceList(frames, kept.data(), static_cast<int>(kept.size()));
}
