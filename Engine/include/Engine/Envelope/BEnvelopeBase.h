#pragma once
// BEnvelopeBase: base of the AHDSR, DBD and multi-stage envelopes: they finish at their end
// stage, which lets a voice whose volume they drive end. Threads as BContMod. Its static
// conversions between natural value, unity value and display text, named by the parameter
// property table, are stateless and callable from any thread.

#include "Engine/Misc/BContMod.h"

#include <cstdint>

class BEnvelopeBase : public BContMod {
public:
    // The base settings and slot intensities, as every modulator takes them; the envelope's own
    // inputs are dropped: at voice set-up they still point at the buffers of an earlier render.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Unbinds every modulation input; the renderer binds them anew before the next block.
    virtual void DropModInputs() noexcept {}
    bool IsFinished() const noexcept override { return finished; }
    bool IsEnvelope() const noexcept override { return true; }
    bool IsRetriggerAware() const noexcept override { return true; }
    virtual void NoteOffLessMode(bool on) { (void)on; }
    virtual bool IsAHDSR() const noexcept { return false; }
    virtual bool IsDBD() const noexcept { return false; }
    virtual bool IsQZ7() const noexcept { return false; }
    // [audio] Whether the envelope takes modulation of its times and levels now; while it does
    // not, the renderer leaves its inputs as they are.
    virtual bool AllowModulation() const noexcept { return true; }

    // The envelope has reached its end stage.
    bool finished = false;
    // 1: reset and not yet generated (its first block reads the modulation inputs); 0: running,
    // or never reset; 2: note-off received, release pending.
    std::int16_t noteState = 0;
    // Set by the voice start when the playback source skips sustain: decay runs into release.
    bool skipSustain = false;

    // Attack curve -1..1, shown as a whole percentage.
    static float NatToUnity_ACurve(float x);
    static float UnityToNat_ACurve(float u);
    static void NatToDisplay_ACurve(float x, char* text);
    static float DisplayToNat_ACurve(char* text);
    // Attack and hold 0..15000 ms.
    static float NatToUnity_A(float x);
    static float UnityToNat_A(float u);
    // Decay and release 0..25000 ms.
    static float NatToUnity_D(float x);
    static float UnityToNat_D(float u);
    // Sustain as a linear gain (cube law), shown in dB; "-inf" below 1e-9. A negative gain has no
    // cube root here and reads as silence.
    static float NatToUnity_S(float x);
    static float UnityToNat_S(float u);
    static void NatToDisplay_S(float x, char* text);
    static float DisplayToNat_S(char* text);
    // Break level of the DBD envelope -1..1.
    static float NatToUnity_B(float x);
    static float UnityToNat_B(float u);
    static void NatToDisplay_B(float x, char* text);
    static float DisplayToNat_B(char* text);
};
