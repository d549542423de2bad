#pragma once
// BSlice: the beat machine. Plays a zone's sample slice by slice so that a sliced loop follows
// the playback speed without changing pitch: each slice starts on its own marker and lasts its
// nominal duration over the effective speed; a slower speed pads the slice with silence, a faster
// one cuts it. Each slice fades out before its time is up and the next one is faded in ahead of
// its time (a pre-roll). The zone's loop regions, counted in slices, repeat groups of slices.
// The running object is a voice's copy of its group's source template (and the engine's preview
// machine), filled on the voice's render thread; the template is set on the control thread. Its
// value conversions (natural value, unity value) are stateless and callable from any thread.

#include "Engine/Machine/BMachineBase.h"
#include "Engine/Voice/BFractionalPos.h"

#include <cstdint>

struct BVoice;
class BSample;
struct BPCMCache;

class BSlice : public BMachineBase {
public:
    static constexpr float kNoGain = -1000000.0f;
    static constexpr std::int32_t kNoLoop = 8;
    static constexpr std::int32_t kEndless = 2147483647;

    BSlice() noexcept;

    // [audio] Starts at slice 0 whatever the position; the first fill prepares it.
    void Reset(double position) noexcept override;
    // [audio] Ends an "until release" region after its current pass and one more.
    void KeyReleased() override;
    // [audio] Takes the template's speed, attack and release.
    void CopyCoefficients(BSoundObj* from) override;
    // Always 0: the caller places the voice at GetReadPosition instead.
    double GetCurTargetPos() const noexcept override { return 0.0; }
    // The sample frame the machine reads next, rounded (readPos + readFrac + 0.5, truncated).
    std::int32_t GetReadPosition() const noexcept;
    bool EndReached() const noexcept { return st.endReached; }

    // [audio] The three fills (see BMachineBase): outputs[c] from frame 0 for the sample's
    // channels; `frames` holds the frames asked and on return the frames not produced. A machine
    // without slices (fewer than two markers) or past its last slice produces nothing.
    void FillBufferFast_fwd(BProcessData& data, BVoice* voice, float** outputs, int& frames);
    void FillBufferResampled_fwd(BProcessData& data, BVoice* voice, float** outputs, float ratio, int& frames);
    void FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* ratioData,
                                    float ratio, int& frames);

    // [audio] Sets the current slice's time and read position; false when the slice is not in
    // the marker table (nothing prepared).
    bool PrepareSlice();
    // [audio] Moves to the next slice through the loop regions; false when none is left.
    bool SwitchSlice();

    // Pre-roll and fade-out lengths in samples at the engine rate (the group converts ms).
    std::int32_t sliceAttack = 32;
    std::int32_t sliceRelease = 600;

    // The slice state; a plain value, copied whole for the look-ahead of a trial switch.
    struct State {
        bool endReached = false;
        bool preparePending = false;
        std::int32_t sliceIndex = 0;
        std::int32_t sliceFramesLeft = 0;
        std::int32_t readPos = 0;
        float readFrac = 0.0f;
        float releaseGain = kNoGain;
        std::int32_t preRollPos = 0;
        float preRollFrac = 0.0f;
        bool preRollStarted = false;
        float attackGain = kNoGain;
        std::int32_t loopIndex = kNoLoop;
        std::int32_t loopCountLeft = 0;
    };
    const State& GetState() const noexcept { return st; }

    // Slice attack 0.05..30 ms.
    static float NatToUnity_SliceAtk(float x);
    static float UnityToNat_SliceAtk(float u);
    // Slice release 0.5..70 ms.
    static float NatToUnity_SliceRls(float x);
    static float UnityToNat_SliceRls(float u);

private:
    int NumMarkers() const noexcept;
    std::int32_t MarkerPos(int i) const noexcept;
    float MarkerTime(int i) const noexcept;
    // Skips inactive regions from loopIndex on; stops at the first active one or at kNoLoop.
    void RegionWalk() noexcept;
    // Region walk, then loopCountLeft from the region found.
    void EnterRegion() noexcept;
    // The slice a trial switch moves to (and the slice before it in playing order), the state
    // left as it was; next is -1 when no slice follows.
    void LookAhead(int& next, int& preceding);
    // Shared body of the three fills; ratio 1 without ratioData reads frame by frame.
    void Fill(BProcessData& data, BVoice* voice, float** outputs, bool resampled, const float* ratioData,
              float ratio, int& frames);

    State st;
};
