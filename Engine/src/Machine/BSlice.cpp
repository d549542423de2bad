/*
 * Plays a sample as a row of slices between markers, each held for its own length of time divided
 * by the speed. The three FillBuffer entries share Fill, which works through a block in passes of
 * at most one slice: it finds what plays next, reads the audio up to the end marker, fades it out,
 * and mixes in the start of the following slice. SwitchSlice then moves on, jumping back where a
 * loop region ends, and PrepareSlice sets the time and read position. What changes during playback
 * sits in st, so Reset has to run before the first block and LookAhead can try a switch and undo
 * it.
 */
#include "Engine/Machine/BSlice.h"

#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Voice/BVoice.h"
#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {

// A table of zero-length slices inside an endless region yields no frames however often it
// switches: past this many empty steps in one call the rest of the block is silence.
constexpr int kMaxIdleSteps = 4096;
// The resampling reader's own bound on the step.
constexpr double kMaxRatio = 256.0;

// Truncation into int32 that saturates and takes NaN as 0: marker tables come from files.
std::int32_t toFrames(double x) noexcept
{
    // Only NaN differs from itself. The tests come before the cast because casting a double
    // outside the int32 range is undefined.
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(x);
}

// For sums made in 64 bits, such as a region's start plus its length, which could overflow in
// int32.
std::int32_t toFrames(std::int64_t x) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX));
}

bool activeRegion(const BLoop& loop) noexcept { return loop.GetLoopMode() > 2; }

} // namespace

// Both directions need the same two constants, or a value would change on its way to the unit
// range and back. The release pair below follows the same rule with its own constants.
float BSlice::NatToUnity_SliceAtk(float x) { return expToUnity(x, 0.71783978f, 2.7478962f); }
float BSlice::UnityToNat_SliceAtk(float u) { return expFromUnity(u, 0.71783978f, 2.7478962f); }

float BSlice::NatToUnity_SliceRls(float x) { return expToUnity(x, 0.91629076f, 3.3603754f); }
float BSlice::UnityToNat_SliceRls(float u) { return expFromUnity(u, 0.91629076f, 3.3603754f); }

BSlice::BSlice() noexcept = default;

// N markers bound N - 1 slices, since the last marker only ends the slice before it. That is why
// the index checks compare with NumMarkers() - 1.
int BSlice::NumMarkers() const noexcept { return grainInfo != nullptr ? grainInfo->GetNumSlices() : 0; }

std::int32_t BSlice::MarkerPos(int i) const noexcept
{
    const BSliceEntry* e = grainInfo != nullptr ? grainInfo->GetSlice(i) : nullptr;
    return e != nullptr ? e->position : 0;
}

float BSlice::MarkerTime(int i) const noexcept
{
    const BSliceEntry* e = grainInfo != nullptr ? grainInfo->GetSlice(i) : nullptr;
    return e != nullptr ? e->positionF : 0.0f;
}

// Moves loopIndex forward to the first active region at or after it. kNoLoop is both the end of
// the search and the sign that no region is left, so callers test against it before they index the
// table. The clamp keeps a stray index inside that range.
void BSlice::RegionWalk() noexcept
{
    if (grainInfo == nullptr) {
        st.loopIndex = kNoLoop;
        return;
    }
    st.loopIndex = std::clamp(st.loopIndex, 0, kNoLoop);
    while (st.loopIndex < kNoLoop && !activeRegion(grainInfo->loops.loops[st.loopIndex]))
        ++st.loopIndex;
}

// Loads the repeat count of the region the walk stops at, with a stored 0 meaning endless. Running
// it again in the middle of a region would restart the count, so SwitchSlice calls it only on
// leaving one.
void BSlice::EnterRegion() noexcept
{
    RegionWalk();
    if (st.loopIndex < kNoLoop) {
        const std::int32_t count = grainInfo->loops.loops[st.loopIndex].loopCount;
        st.loopCountLeft = count == 0 ? kEndless : count;
    }
}

void BSlice::Reset(double) noexcept
{
    st.endReached = false;
    st.sliceIndex = 0;
    st.preRollStarted = false;
    st.loopIndex = 0;
    EnterRegion();
    // The first slice is prepared inside Fill, not here, because its length depends on the speed,
    // which Fill brings up to date first.
    st.preparePending = true;
}

// Sets up the slice at sliceIndex and returns false if no such slice exists. The time comes from
// the markers' float positions: 1000 frames at speed 2 give 500 output frames, at speed 0.5 they
// give 2000. Markers in falling order give 0 frames, not a negative count.
bool BSlice::PrepareSlice()
{
    const int i = st.sliceIndex;
    if (i < 0 || i >= NumMarkers() - 1)
        return false;
    const float speedNow = EffectiveSpeed();
    const double nominal = static_cast<double>(MarkerTime(i + 1)) - static_cast<double>(MarkerTime(i));
    // Speed 0 (or a broken one) stops the time: the slice lasts as long as frames can count.
    if (speedNow > 0.0f && std::isfinite(speedNow))
        st.sliceFramesLeft = std::max(0, toFrames((1.0 / speedNow) * nominal + 0.5));
    else
        st.sliceFramesLeft = nominal > 0.0 ? INT32_MAX : 0;

    // The pre-roll has already played the audio leading up to this slice, so reading goes on where
    // it stopped. With the marker at 1000 and an attack of 100 at ratio 1, the pre-roll covers 900
    // to 999 and the slice starts at 1000.
    if (st.preRollStarted) {
        st.readPos = st.preRollPos;
        st.readFrac = st.preRollFrac;
        const std::int32_t length = grainInfo->GetCoveredLength();
        // The order of the two limits matters: a covered length of 0 gives -1 here, which the next
        // test lifts to 0.
        if (st.readPos >= length)
            st.readPos = length - 1;
        if (st.readPos < 0)
            st.readPos = 0;
    } else {
        st.readPos = MarkerPos(i);
        st.readFrac = 0.0f;
    }
    // kNoGain marks a fade that has not begun, which lets Fill start each of the two fades once
    // per slice.
    st.releaseGain = kNoGain;
    st.attackGain = kNoGain;
    return true;
}

// Steps to the next slice, or back to the region's start once the index reaches its end. The count
// is the number of jumps back: a region at 4 with length 2 and count 2 jumps twice, so slices 4
// and 5 play three times. With the last jump the walk already moves to the next region, so the
// final pass runs out past the end.
bool BSlice::SwitchSlice()
{
    if (st.sliceIndex < INT32_MAX)
        ++st.sliceIndex;
    RegionWalk();
    if (st.loopIndex < kNoLoop) {
        const BLoop& region = grainInfo->loops.loops[st.loopIndex];
        if (std::int64_t{st.sliceIndex} >= std::int64_t{region.loopStart} + region.loopLength) {
            st.sliceIndex = region.loopStart;
            if (st.loopCountLeft != kEndless) {
                const std::int32_t before = st.loopCountLeft;
                // Stops at the lowest value, as a negative count from the table could otherwise
                // overflow.
                if (st.loopCountLeft > INT32_MIN)
                    --st.loopCountLeft;
                if (before <= 1) {
                    ++st.loopIndex;
                    EnterRegion();
                }
            }
        }
    }
    // A region may name slices outside the table: there is nothing to play there.
    if (st.sliceIndex >= 0 && st.sliceIndex < NumMarkers() - 1)
        return PrepareSlice();
    return false;
}

// Affects only a region that loops until release. A count of 1 lets it jump back once more at its
// end and then leaves it, so the sound runs on into the later slices and is not cut off here.
void BSlice::KeyReleased()
{
    if (grainInfo == nullptr)
        return;
    RegionWalk();
    if (st.loopIndex < kNoLoop && grainInfo->loops.loops[st.loopIndex].GetLoopMode() == BLoop::eLoopUntilRelease)
        st.loopCountLeft = 1;
}

// Runs a real SwitchSlice on st and then restores the copy, so whatever a switch changes has to
// live in State. preceding is the neighbour in the table, not the slice now playing: when a loop
// jumps from 7 back to 4 it is 3, whose audio lies just before marker 4 and is what the pre-roll
// reads.
void BSlice::LookAhead(int& next, int& preceding)
{
    const State saved = st;
    const bool found = SwitchSlice();
    next = found ? st.sliceIndex : -1;
    // A slice index of 0 or below (a damaged table can leave any value) takes the region's end.
    preceding = st.sliceIndex > 0 ? st.sliceIndex - 1 : 0;
    if (st.sliceIndex <= 0) {
        RegionWalk();
        if (st.loopIndex < kNoLoop) {
            const BLoop& region = grainInfo->loops.loops[st.loopIndex];
            preceding = toFrames(std::int64_t{region.loopStart} + region.loopLength - 1);
        } else {
            preceding = NumMarkers() - 2;
        }
    }
    st = saved;
}

// Takes over the settings but not st, so a slice that is sounding keeps its place. The cast gives
// null for null or for another kind of object, and then nothing changes.
void BSlice::CopyCoefficients(BSoundObj* from)
{
    const auto* other = dynamic_cast<const BSlice*>(from);
    if (other == nullptr)
        return;
    SetSpeed(other->speed);
    sliceAttack = other->sliceAttack;
    sliceRelease = other->sliceRelease;
}

std::int32_t BSlice::GetReadPosition() const noexcept
{
    return toFrames(static_cast<double>(st.readPos) + static_cast<double>(st.readFrac) + 0.5);
}

void BSlice::FillBufferFast_fwd(BProcessData& data, BVoice* voice, float** outputs, int& frames)
{
    Fill(data, voice, outputs, false, nullptr, 1.0f, frames);
}

void BSlice::FillBufferResampled_fwd(BProcessData& data, BVoice* voice, float** outputs, float ratio, int& frames)
{
    Fill(data, voice, outputs, true, nullptr, ratio, frames);
}

void BSlice::FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* ratioData,
                                        float ratio, int& frames)
{
    Fill(data, voice, outputs, true, ratioData, ratio, frames);
}

// On entry frames is the number wanted, on return the number still not filled. The early returns
// leave it untouched, so the caller sees that nothing was written.
void BSlice::Fill(BProcessData& data, BVoice* voice, float** outputs, bool resampled, const float* ratioData,
                  float ratio, int& frames)
{
    const int wanted = std::min(frames, EngineConfig::kMaxBlockFrames);
    if (wanted <= 0 || st.endReached || outputs == nullptr)
        return;
    const int markers = NumMarkers();
    if (markers < 2) {
        st.endReached = true; // no slice to play
        return;
    }
    const BSample* sample = voice != nullptr ? voice->sample : nullptr;
    BPCMCache* cache = voice != nullptr ? voice->pcmCache : nullptr;
    // Without a sample or cache the end is not flagged, so a later call can still start playing.
    if (sample == nullptr || cache == nullptr)
        return;
    const int channels = std::clamp(sample->numChannels, 0, kMaxChannels);
    const std::int32_t sampleFrames = sample->numFrames;
    // A ratio that is negative, NaN or infinite becomes 0, which holds the read position still.
    const double r = ratio > 0.0f && std::isfinite(ratio) ? std::min<double>(ratio, kMaxRatio) : 0.0;
    auto stepAt = [&](int f) {
        const double s = ratioData != nullptr ? r * ratioData[f] : r;
        // NaN fails both comparisons and ends up as 0.
        return s > 0.0 && s < kMaxRatio ? s : (s >= kMaxRatio ? kMaxRatio : 0.0);
    };
    auto zero = [&](int from, int to) {
        for (int c = 0; c < channels; ++c)
            if (outputs[c] != nullptr && to > from)
                std::memset(outputs[c] + from, 0, sizeof(float) * static_cast<std::size_t>(to - from));
    };

    int done = 0;
    int remaining = wanted;
    int idle = 0;
    while (true) {
        // Has to come before PrepareSlice, which turns the effective speed into a slice length.
        UpdateSpeedModulation(done);
        if (st.preparePending) {
            st.preparePending = false;
            if (!PrepareSlice()) {
                st.endReached = true;
                zero(done, wanted);
                remaining = 0;
                break;
            }
        }
        // A pass ends at the slice's end or the block's end, whichever is nearer. n is 0 for a
        // slice without length.
        const int n = std::min(remaining, st.sliceFramesLeft);
        const std::int64_t s0 = MarkerPos(st.sliceIndex);
        const std::int64_t s1 = MarkerPos(st.sliceIndex + 1);

        // Pre-roll: the next slice's audio fades in over the last frames of this slice's time,
        // never longer than the slice that plays before it.
        int next = -1;
        int preceding = -1;
        LookAhead(next, preceding);
        const std::int64_t precedingLength =
            preceding >= 0 && preceding < markers - 1 ? std::int64_t{MarkerPos(preceding + 1)} - MarkerPos(preceding)
                                                      : 0;
        const std::int64_t attack = std::max<std::int64_t>(0, std::min<std::int64_t>(sliceAttack, precedingLength));
        std::int32_t attackOut = toFrames(attack);
        std::int32_t attackSource = attackOut;
        if (resampled) {
            // Caps the attack at its set length both in output frames and in source frames. For an
            // attack of 100, ratio 2 gives 50 output frames from 100 source frames, and ratio 0.5
            // gives 100 output frames from 50.
            if (r <= 1.0)
                attackSource = toFrames(static_cast<double>(attack) * r);
            else
                attackOut = toFrames(static_cast<double>(attack) / r);
        }
        // Counted from the start of this pass. With 300 frames left and an attack of 100 it is
        // 200, so a pass of 128 frames does not start the pre-roll; the next one has 172 left and
        // starts it at 72.
        const int preRollFrom = std::max(0, st.sliceFramesLeft - attackOut);
        if (preRollFrom < n && next >= 0 && st.attackGain == kNoGain) {
            st.preRollPos = toFrames(std::int64_t{MarkerPos(next)} - attackSource);
            st.preRollFrac = 0.0f;
            st.attackGain = 0.0f;
            st.preRollStarted = true;
        }

        // Fade-out: over the end of the slice's audio when that ends first, else over the end
        // of its time.
        const float speedNow = EffectiveSpeed();
        const double e = speedNow > 0.0f && std::isfinite(speedNow) ? speedNow : 0.0;
        // Frozen time (speed 0) always waits for the audio to end.
        const bool audioEndsFirst = resampled ? (r > e || e <= 0.0) : e < 1.0;
        std::int64_t fade = 0;
        std::int64_t fadeFrom = 0;
        if (audioEndsFirst) {
            fade = std::min<std::int64_t>(sliceRelease, s1 - s0);
            if (!resampled) {
                // Uses the read position before this pass moves it. With the end marker at 5000,
                // the position at 4000 and a fade of 200, the fade starts 800 frames into the
                // pass.
                fadeFrom = s1 - st.readPos - fade;
            } else if (r > 0.0) {
                if (r > 1.0)
                    fade = toFrames(static_cast<double>(fade) / r);
                fadeFrom = toFrames(static_cast<double>(s1 - st.readPos) / r - static_cast<double>(fade));
            } else {
                fadeFrom = INT32_MAX; // the reader holds its position: the audio never ends
            }
        } else {
            // e is above 0 here, since a speed of 0 took the branch above in both modes.
            fade = std::min<std::int64_t>(sliceRelease, toFrames(static_cast<double>(s1 - s0) / e));
            fadeFrom = std::int64_t{st.sliceFramesLeft} - fade;
        }
        // A fade that should have begun earlier starts at the first frame of the pass.
        fadeFrom = std::max<std::int64_t>(0, fadeFrom);
        if (fadeFrom < n && st.releaseGain == kNoGain)
            st.releaseGain = 1.0f;
        const float releaseStep = fade > 0 ? 1.0f / static_cast<float>(fade) : 1.0f;

        // The slice's audio, up to its end marker.
        int read = 0;
        if (n > 0) {
            float* at[kMaxChannels] = {};
            for (int c = 0; c < channels; ++c)
                at[c] = outputs[c] != nullptr ? outputs[c] + done : nullptr;
            int left = n;
            // Keeps the reader from running on into the next slice's audio, which only the
            // pre-roll may bring in.
            const std::int32_t limit = toFrames(s1);
            if (!resampled) {
                std::int32_t position = st.readPos;
                sample->FillBlock(&data, *cache, at, left, position, limit);
                st.readPos = position;
            } else {
                BFractionalPos position;
                position.frame = st.readPos;
                position.fraction = st.readFrac;
                sample->FillBlock_ResL(&data, *cache, at, static_cast<float>(r),
                                       ratioData != nullptr ? ratioData + done : nullptr, left, position, limit,
                                       BSample::IdentityInfo{});
                st.readPos = position.frame;
                st.readFrac = position.fraction;
            }
            read = n - left;
        }
        // Together with the lines below this takes off n frames in total, so time passes at the
        // same rate whether or not audio is left.
        st.sliceFramesLeft -= read;
        if (read < n) { // the audio ran out before the slice's time
            // The pre-roll adds to what the buffer holds, so frames without audio must be cleared
            // before it runs.
            zero(done + read, done + n);
            st.sliceFramesLeft -= n - read;
        }

        if (st.releaseGain > kNoGain) {
            const int from = static_cast<int>(std::min<std::int64_t>(fadeFrom, n));
            float g = st.releaseGain;
            for (int c = 0; c < channels; ++c) {
                float* o = outputs[c];
                if (o == nullptr)
                    continue;
                // Each channel starts again from the same gain, so the channels fade alike. Only
                // the value after the last one is kept for the next pass.
                g = st.releaseGain;
                for (int f = done + from; f < done + n; ++f) {
                    o[f] = g > 0.0f ? g * o[f] : 0.0f;
                    g -= releaseStep;
                }
            }
            st.releaseGain = g;
        }

        if (st.attackGain > kNoGain) {
            const int from = std::min(preRollFrom, n);
            // The mix stops at the end of the pass; gain and position are stored, and a longer
            // attack goes on in the next block.
            const int mix = std::max(0, std::min(attackOut, n - from));
            const float attackStep = attackOut > 0 ? 1.0f / static_cast<float>(attackOut) : 1.0f;
            float g = st.attackGain;
            double end = static_cast<double>(st.preRollPos) + st.preRollFrac;
            for (int c = 0; c < channels; ++c) {
                float* o = outputs[c];
                g = st.attackGain;
                double position = static_cast<double>(st.preRollPos) + st.preRollFrac;
                for (int t = 0; t < mix; ++t) {
                    float x = 0.0f;
                    bool ok = true;
                    if (!resampled) {
                        // The pre-roll may start before the first frame of the sample or run past
                        // its last one, and such frames count as silence.
                        const std::int64_t j = std::int64_t{st.preRollPos} + t;
                        if (j >= 0 && j < sampleFrames)
                            x = sample->GetFrame(&data, *cache, static_cast<int>(j), c, ok);
                    } else {
                        BFractionalPos p;
                        p.SetFromDouble(position);
                        x = sample->GetFrameResL(&data, *cache, p, c, ok);
                        position += stepAt(done + from + t);
                    }
                    if (!ok)
                        x = 0.0f;
                    if (o != nullptr) {
                        float& y = o[done + from + t];
                        // Only the incoming audio is scaled here, as lowering the old slice is the
                        // work of the release fade. Once the gain reaches 1 the new audio replaces
                        // the old entirely.
                        y = g < 1.0f ? y + x * g : x;
                    }
                    g += attackStep;
                }
                end = resampled ? position : static_cast<double>(st.preRollPos) + mix;
            }
            // Gain and position move on together, and PrepareSlice later picks up the position as
            // the start of the next slice.
            st.attackGain = g;
            if (resampled) {
                BFractionalPos p;
                p.SetFromDouble(end);
                st.preRollPos = p.frame;
                st.preRollFrac = p.fraction;
            } else {
                st.preRollPos = toFrames(std::int64_t{st.preRollPos} + mix);
            }
        }

        remaining -= n;
        done += n;
        // n is the smaller of the two counts, so time left in the slice means that the block ran
        // out first.
        if (st.sliceFramesLeft != 0)
            break; // the block is full
        // Only empty steps in a row count. Giving up does not flag the end, so the next call tries
        // again.
        if (n > 0)
            idle = 0;
        else if (++idle > kMaxIdleSteps) {
            zero(done, wanted);
            remaining = 0;
            break;
        }
        if (!SwitchSlice()) {
            st.endReached = true;
            zero(done, wanted);
            remaining = 0;
            break;
        }
        // Tested after the switch, so a block that ends exactly with a slice leaves the next one
        // ready.
        if (remaining < 1)
            break;
    }
    frames = remaining;
}
