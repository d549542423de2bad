#pragma once
// BTimeMachine3: the time machine pro, playing a voice's sample at a speed and pitch of their own
// through a time-stretch instance lent by the instrument's TM3ResourceManager. The group's
// template is set on the control thread (setters, tags 537, 538); each voice's copy claims a slot
// at voice start (AcquireTM3VoiceResources), renders on the thread that renders the voice and
// gives the slot back at voice stop (ReleaseResources). Nothing here allocates or locks on the
// audio path; the stretch instances are made when the manager's slots are generated.
//
// Ownership: the voice's render thread writes everything below "per voice"; a copy of the
// machine (as an object) takes the settings and never the slot, so two machines never share one.
// Its conversions between natural value, unity value and display text, named by the parameter
// property table, are stateless and callable from any thread.

#include "Engine/Machine/BMachineBase.h"
#include "Engine/Voice/BFractionalPos.h"

#include <cstdint>

struct BVoice;
struct TM3VoiceData;
class TM3ResourceManager;
class BTM3ElastiqueBaseWrapper;

class BTimeMachine3 : public BMachineBase {
public:
    enum eMode : std::int32_t { kEfficient = 0, kPro = 1 };
    static constexpr int kModeHQ = kPro;
    static constexpr int kMaxChannels = 16;
    static constexpr std::int32_t kTailFrames = 10000;

    BTimeMachine3() noexcept { sourceMode = 9; } // the renderer dispatches on it
    // A copy takes the settings and the base's state, never the slot: it is not usable until it
    // claims one of its own.
    BTimeMachine3(const BTimeMachine3& other) noexcept;
    BTimeMachine3& operator=(const BTimeMachine3&) = delete;
    ~BTimeMachine3() override;

    // [control] 1 for the pro engine; any other value selects the efficient one.
    void setMode(int mode) noexcept { m_mode = mode == kPro ? kPro : kEfficient; }
    int getMode() const noexcept { return m_mode; }
    // [control] Keeps the formants in place while the pitch shifts.
    void setKeepFormants(bool keep) noexcept { m_keepFormants = keep; }
    bool getKeepFormants() const noexcept { return m_keepFormants; }
    // [control] The spectral envelope's order from its unity value x in [0, 1]: (int)(x x 504) + 8.
    void setEnvOrder(float order) noexcept;
    float getEnvOrder() const noexcept { return m_envOrderUnity; }
    int getEnvelopeOrder() const noexcept { return m_envOrder; }
    void setEnvFactor(float factor) noexcept { m_envFactor = factor; }
    float getEnvFactor() const noexcept { return m_envFactor; }
    // The envelope factor the kit is given at pitch p: 1 - e x 0.75 for e > 0, else 1 - e x 3;
    // times p with formants kept.
    float EnvelopeFactorFor(float pitch) const noexcept;

    void Initialize(float rate) override;
    void CopyCoefficients(BSoundObj* from) override;
    // [control, audio] At least 0.01.
    void SetSpeed(double value) noexcept override;
    bool IsUseable() const override { return m_v.usable; }
    bool IsTimeMachine3() const noexcept override { return true; }

    // [audio] Claims a slot of the voice's instrument's manager (or of manager) for the
    // machine's mode; false, and not usable, when none is free or nothing is generated.
    bool AcquireTM3VoiceResources(BVoice& voice);
    bool AcquireTM3VoiceResources(BVoice& voice, TM3ResourceManager& manager);
    // [audio] Gives the slot back (nothing without one).
    void ReleaseResources() noexcept;
    TM3VoiceData* GetSlot() const noexcept { return m_v.slot; }

    // [audio] The render thread's stripe of the manager's shared input buffer.
    void setInputBuffer(int thread) noexcept;
    // [audio] Renders count frames into out[c] + offset; on return count is 0 when the block was
    // filled, else the frames still due when the output ran out. pitchMod (first value) times
    // ratio is the pitch.
    void FillBufferTimeStretched(BProcessData& data, BVoice& voice, float** out, const float* pitchMod, float ratio,
                                 int& count, int offset);
    using BMachineBase::Reset;
    // [audio] To a start position in source frames.
    void Reset(double position) noexcept override;
    void SetTargetPos(double position) noexcept;
    // Instance time position + start position, at least 0.
    double GetCurTargetPos() const noexcept override;
    // The manager's rate, 44,100 without one.
    float GetApiSampleRate() const noexcept;
    bool Finished() const noexcept { return m_v.finished; }
    // The stretch and pitch the last render call used.
    float GetStretchFactor() const noexcept { return m_stretch; }
    float GetPitchFactor() const noexcept { return m_pitch; }

    // The voice's time-priority switch (the renderer sets it from its group): with it on the
    // stretch gives way when stretch x pitch leaves [0.1, 10], with it off the pitch.
    bool timePriority = false;

    // 1 unless the current speed is positive, then 4^speedExponent x speedValue; 4^p is worked
    // out again only when p changes.
    double GetSpeedFactor() noexcept;
    // Sample frames per processed frame: sample rate / engine rate x sample tune x speed.
    double GetTimeRatio() noexcept;
    float speedExponent = 0.0f;
    float speedValue = 1.0f;
    // ---- end of fallback fill ----

    // Envelope order 8..512 (the natural value is its unity form).
    static void NatToDisplay_envOrder(float x, char* text);
    static float DisplayToNat_envOrder(char* text);
    // Formant shift shown as 25..400 %, 100 at 0.
    static void NatToDisplay_envFactor(float x, char* text);
    static float DisplayToNat_envFactor(char* text);

private:
    // Per voice: cleared by a copy.
    struct VoiceState {
        float* in[kMaxChannels] = {};
        float* out[kMaxChannels] = {};
        std::uint32_t outWrite = 0;
        std::uint32_t outRead = 0;
        std::uint32_t outCapacity = 0;
        std::uint32_t outChannels = 2;
        BFractionalPos source;
        double startPos = 0.0;
        TM3ResourceManager* manager = nullptr;
        TM3VoiceData* slot = nullptr;
        BTM3ElastiqueBaseWrapper* instance = nullptr;
        std::int32_t started = 0;
        bool finished = false;
        bool usable = false;
        bool inputExhausted = false;
        std::int32_t tailCountdown = kTailFrames;
        bool ended = false;
        std::int32_t pending = 0;
        std::int32_t channels = 2;
    };

    void failBlock(BVoice& voice, float** out, int& count, int offset) noexcept;
    bool parameters(BVoice& voice, const float* pitchMod, float ratio) noexcept;
    void start(BProcessData& data, BVoice& voice, float** out, int& count, int offset) noexcept;
    void steady(BProcessData& data, BVoice& voice, float** out, int& count, int offset) noexcept;
    void process(BProcessData& data, BVoice& voice) noexcept;
    void setEnvelope() noexcept;
    int available() const noexcept;
    void addOutput(int frames) noexcept;
    void copyOut(float** out, int offset, int frames) noexcept;
    void runPending(int calls) noexcept;
    // Fetches frames source frames into the input buffers; zeroes and counts a shortfall.
    void fetchInput(BProcessData& data, BVoice& voice, int frames) noexcept;
    // Reads up to frames source frames at the voice's loop; returns the frames not delivered.
    int GetSourceBlock(BVoice& voice, BProcessData& data, int frames) noexcept;
    std::int32_t inputCapacity() const noexcept;
    int inputChannels() const noexcept;

    VoiceState m_v;
    float m_stretch = 0.0f;
    float m_pitch = 0.0f;
    float m_drift = 0.0f;
    std::int32_t m_lastNeeded = 0;
    float m_quantError = 0.0f;
    int m_mode = kEfficient;
    bool m_keepFormants = true;
    std::int32_t m_envOrder = 128;
    float m_envOrderUnity = 0.25f;
    float m_envFactor = 0.0f;

    float m_cachedExponent = 0.0f;
    double m_cachedPower = 1.0;
};
