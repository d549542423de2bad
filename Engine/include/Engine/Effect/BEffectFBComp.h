#pragma once
// BEffectFBComp: the feedback compressor (effect type 26), and BEffectFBCompSC, its variant for
// bus slots that can take a side-chain key. Its natural values are the unity values of the core
// OV::DSP::FBComp; the conversions between them and display text go through that core (real
// format), stateless, callable from any thread. The running object keeps the core's nine
// parameters (0 input, 1 makeup, 2 attack, 3 release, 4 ratio, 5 mix, 6..8 the switches) in a
// pass-through core until the compression is built. Pool-allocated, owned by a
// BSoundObjContainer; threads as IDSPCoreWrapper.

#include "Engine/Effect/IDSPCore/PassThroughCore.h"
#include "Engine/Effect/IDSPCoreWrapper.h"

class BEffectFBComp : public OV::IDSPCoreWrapper<OV::TESSORAFX::PassThroughCore<9>, BEffectBase> {
public:
    enum Parameter : unsigned { kInput = 0, kMakeup = 1 };

    // Macro mode: one amount drives input and makeup together (the drum-sampler form of the
    // effect); off unless the owner turns it on.
    bool macroMode = false;
    // [control] In macro mode only: input and makeup from the amount, so that the makeup takes
    // back what the input adds (their dB ranges are equally wide): input u, makeup 1 - u, u the
    // amount limited to 0..1 (not a number counts as 0). Nothing otherwise.
    void setInMakeupMacroParameters(float amount);

    // Input -10..40 dB.
    static void UnityToDisplay_InGain(float u, char* text);
    static float DisplayToUnity_InGain(char* text);
    // Make-up -40..10 dB.
    static void UnityToDisplay_MakeUpGain(float u, char* text);
    static float DisplayToUnity_MakeUpGain(char* text);
    // Attack about 0.1..50 ms.
    static void UnityToDisplay_Attack(float u, char* text);
    static float DisplayToUnity_Attack(char* text);
    // Release 50..1200 ms.
    static void UnityToDisplay_Release(float u, char* text);
    static float DisplayToUnity_Release(char* text);
    // Ratio 1..20.
    static void UnityToDisplay_Ratio(float u, char* text);
    static float DisplayToUnity_Ratio(char* text);
    // Mix 0..100 %.
    static void UnityToDisplay_Mix(float u, char* text);
    static float DisplayToUnity_Mix(char* text);
};

class BEffectFBCompSC : public BEffectFBComp {
public:
    bool CanHaveExternalKey() const override { return true; }
    bool HasExternalKey() const override { return externalKey; }
    bool externalKey = false;
};
