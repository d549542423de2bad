#pragma once
// BGrainMachine: base of the machines that play a sample as a run of short grains while a
// target position moves through the source at the effective speed (the two time machines and
// the tone machine). Holds the grain state, finds grains in the marker table of the attached
// analysis record (read only; every index is clamped into the table), resets to a start
// position, and runs the render loop the time machines share: at each grain change the previous
// grain keeps sounding from where it stopped and is crossfaded out. Copied per voice and run on
// the voice's render thread; the parameter conversions below are stateless.

#include "Engine/Machine/BMachineBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

struct BProcessData;
struct BVoice;

class BGrainMachine : public BMachineBase {
public:
    BGrainMachine() noexcept = default;
    BGrainMachine(const BGrainMachine&) noexcept = default;

    // Grain speed 0..8 (1 = normal) on a bipolar unity: -1, 0 and 1 are speeds 0, 1 and 8.
    static float NatToUnity_Speed(float x);
    static float UnityToNat_Speed(float u);

    // [audio] Marker index for a source position, searching from startIndex: with containing,
    // the grain holding pos; else the nearest grain start (ties to the lower one), never the
    // last marker. pos at or past the table length gives count - 1; a pos beyond the last
    // marker gives 0 while a loop is set, else count - 1. -1 without a table.
    int GetGrainIdxFromSamplePos(int pos, int startIndex, bool containing) const noexcept;
    // [audio] The last frame (pos or later) up to which that look-up keeps the answer it gives
    // at pos, for the same start and mode.
    int GrainIdxSameUpTo(int pos, int startIndex, bool containing) const noexcept;
    // [audio] The shared part of every grain machine's reset: no loop, the end at the table
    // length, the grain at the marker nearest the position, empty grain and tail.
    void Reset(double position) noexcept override;
    double GetCurTargetPos() const noexcept override { return targetPos; }

    // ---- marker table of grainInfo ----
    // The count of markers and the frames the analysis covers; 0 without a table.
    int MarkerCount() const noexcept;
    int TableLength() const noexcept;
    // Position and value of marker i, the index clamped into the table; 0 without markers.
    int MarkerPosition(int i) const noexcept;
    float MarkerValue(int i) const noexcept;

    // The look-up's walk: its answer and, when it ended between two markers, that pair.
    struct GrainLookup {
        int index = -1;
        int lower = -1;
        int upper = -1;
    };
    GrainLookup LookUpGrain(int pos, int startIndex, bool containing) const noexcept;

    // Fade curves: the cubic S (4 phase^3 up to 0.5, symmetric up to 1 at phase 1, 1 beyond)
    // and the linear one.
    // Both sides are computed and one is chosen, so that a run of phases vectorises.
    static float CubicFade(float phase) noexcept
    {
        const float x = 2.0f * phase;
        const float a = std::max(0.0f, x);
        const float b = std::max(0.0f, 2.0f - x);
        const float rise = 0.5f * a * a * a;
        const float top = 1.0f - 0.5f * b * b * b;
        return x <= 1.0f ? rise : top;
    }
    static float LinearFade(float phase) noexcept { return phase; }

    // [audio] Crossfades the first frames of tails out of outs over the channels: out = out x g
    // + tail x (1 - g) x w, g the fade (cubic or linear) of a phase that starts at phase and
    // steps by step (times stepScale[i] when given) after each frame. Returns the phase after
    // the last frame. With runs (the render thread's record), the phases of a short fade come
    // from the thread's phase runs where one holds them: the same sums, added once per thread.
    static float CrossfadeTail(float* const* outs, const float* const* tails, int channels, int frames, float phase,
                               float step, const float* stepScale, float w, bool cubic,
                               BProcessData* runs = nullptr) noexcept;

    // Which reader a fill uses: one source frame per output frame, a constant ratio, or the
    // ratio times ratioData[i] per output frame.
    enum class FillKind { Fast, Resampled, Modulated };

    // ---- grain state ----
    double targetPos = 0.0;
    std::int32_t grainIndex = 0;
    // End of the playable source; set by Reset to the table length and per block by the caller.
    std::int32_t endPos = 0;
    // The active loop, -1 when none; set per block by the caller.
    std::int32_t loopEnd = -1;
    std::int32_t loopStart = -1;
    // The target went back to loopStart; the caller clears it before every fill.
    bool wrapped = false;
    bool firstGrain = true;
    bool crossfadeActive = false;
    std::int32_t grainPos[2] = {};
    float grainFrac[2] = {};
    std::int32_t tailPos[2] = {};
    float tailFrac[2] = {};
    float grainLength[2] = {};
    float fadeLength[2] = {};
    float fadePhase[2] = {};
    float fadeStep[2] = {};
    bool endReached = false;

protected:
    // How a time machine's grains are rendered.
    struct TimeGrainStyle {
        bool cubicCurve;         // cubic S fade, else linear
        bool tailWithinGrain;    // the tail reads at most the frames the new grain produced
        bool phaseFollowsSource; // resampled variants: the fade phase steps with the source read
    };
    // [audio] The loop of the time machines (fill contract of BMachineBase).
    void RenderTimeGrains(BProcessData& data, BVoice& voice, float** out, int& frames, FillKind kind, float ratio,
                          const float* ratioData, const TimeGrainStyle& style) noexcept;
    // [audio] Starts the next grain of a time machine; false when none can be started.
    // framesDone: frames produced so far in this fill call.
    virtual bool AdvanceTimeGrain(int framesDone) noexcept;
    // [audio] Loop wrap, the first step of every grain advance.
    void WrapAtLoopEnd() noexcept;
    // [audio] Reads up to count frames of the voice's sample into outs (one pointer per
    // channel, 16 entries) from pos + frac, stopping at limit; moves pos and frac on and returns
    // the frames produced; advance receives the source frames travelled. ok false when the
    // voice's cache could not be filled.
    static int ReadSource(BProcessData& data, BVoice& voice, float* const* outs, int count, std::int32_t& pos,
                          float& frac, std::int32_t limit, FillKind kind, float ratio, const float* ratioData,
                          double& advance, bool& ok) noexcept;
    // The sample's channel count as the fills write it (0..16).
    static int SourceChannels(const BVoice& voice) noexcept;
    // A double position as a frame index that stays inside int32 (NaN: 0).
    static std::int32_t FrameOf(double position) noexcept
    {
        if (!(position > static_cast<double>(INT_MIN)))
            return position < 0.0 ? INT_MIN : 0; // NaN too
        if (position >= static_cast<double>(INT_MAX))
            return INT_MAX;
        return static_cast<std::int32_t>(position); // the conversion truncates
    }
};
