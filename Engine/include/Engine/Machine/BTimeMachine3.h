#pragma once
// BTimeMachine3: the third (pro) time-stretching playback machine. Its conversions between
// natural value, unity value and display text, named by the parameter property table, are
// stateless and callable from any thread. The running object plays through BMachineBase; the
// group's template update sets its mode and formant switch (tags 537, 538) on the control thread.

#include "Engine/Machine/BMachineBase.h"

struct BVoice;

class BTimeMachine3 : public BMachineBase {
public:
    static constexpr int kModeHQ = 1;

    // [control] 1 for the high-quality (HQ) mode; any other value selects the efficient one.
    void setMode(int mode) noexcept { m_mode = mode; }
    int getMode() const noexcept { return m_mode; }
    // [control] Keeps the formants in place while the pitch shifts.
    void setKeepFormants(bool keep) noexcept { m_keepFormants = keep; }
    bool getKeepFormants() const noexcept { return m_keepFormants; }
    // [control] The spectral envelope's order (unity 0..1) and formant shift factor.
    void setEnvOrder(float order) noexcept { m_envOrder = order; }
    float getEnvOrder() const noexcept { return m_envOrder; }
    void setEnvFactor(float factor) noexcept { m_envFactor = factor; }
    float getEnvFactor() const noexcept { return m_envFactor; }

    // ---- time-stretched fill (BTimeMachine3.cpp) ----
    // [audio] The render thread's input staging buffer for the stretching core.
    void setInputBuffer(float* buffer) noexcept { m_inputBuffer = buffer; }
    // [audio] Writes outputs[c] + offset; `frames` holds the frames asked and on return the
    // frames not produced (the machine finished). The sample advances in time at
    // GetTimeRatio; pitchFactor (times pitchMod[i] when given) is the pitch shift.
    void FillBufferTimeStretched(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                 float pitchFactor, int& frames, int offset);
    // The rate the machine processes at (the engine's).
    float GetApiSampleRate() const noexcept { return sampleRate; }
    bool Finished() const noexcept { return IsFinished(); }
    // 1 unless the current speed is positive, then 4^speedExponent x speedValue; 4^p is worked
    // out again only when p changes.
    double GetSpeedFactor() noexcept;
    // Sample frames per processed frame: sample rate / GetApiSampleRate x sample tune x speed.
    double GetTimeRatio() noexcept;

    float speedExponent = 0.0f;
    float speedValue = 1.0f;
    // ---- end of time-stretched fill ----

    // Envelope order 8..512 (the natural value is its unity form).
    static void NatToDisplay_envOrder(float x, char* text);
    static float DisplayToNat_envOrder(char* text);
    // Formant shift shown as 25..400 %, 100 at 0.
    static void NatToDisplay_envFactor(float x, char* text);
    static float DisplayToNat_envFactor(char* text);

private:
    float* m_inputBuffer = nullptr;
    float m_cachedExponent = 0.0f;
    double m_cachedPower = 1.0;
    int m_mode = 0;
    bool m_keepFormants = true;
    float m_envOrder = 0.25f;
    float m_envFactor = 0.0f;
};
