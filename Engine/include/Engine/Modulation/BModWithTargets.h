/*
 * Stamps out one class template per modulation source with a macro, then declares the instances
 * for 1 to 16 target slots as extern, so that including sources don't instantiate them implicitly.
 * Three list macros pair the sources with their slot counts: 7 LFOs, 3 envelopes and 5 others, 15
 * x 16 = 240 pairs. They take the macro to apply as their argument and stay defined after the
 * header, while the two helper macros that stamp and declare are undefined after use. A new source
 * needs its include, a stamp and an entry in one of the lists.
 */
#pragma once
// The modulator classes the group template builder creates: one final class per modulation
// source, <Source>WithTargets<N> for N = 1..16 target slots. They add nothing to
// BContModTargets<Source, N> but their destructor; all behaviour is the template's and the
// source's. Created default-constructed in zero-filled pool blocks (BPoolNew), copied into voices
// byte for byte. The 240 instances are built once, in BModWithTargets*.cpp; other sources see
// them through the extern declarations below.

#include "Engine/Arpeggiator/BArp32Step.h"
#include "Engine/Modulation/BContModTargets.h"
#include "Engine/EnvFollow/BEnvFollowA.h"
#include "Engine/Envelope/BEnvelopeAHDSR.h"
#include "Engine/Envelope/BEnvelopeDBD.h"
#include "Engine/Envelope/BEnvelopeQZ7.h"
#include "Engine/LFO/BLfoChaotic.h"
#include "Engine/LFO/BLfoMulti.h"
#include "Engine/LFO/BLfoMultiDigital.h"
#include "Engine/LFO/BLfoRectangle.h"
#include "Engine/LFO/BLfoSawTooth.h"
#include "Engine/LFO/BLfoSine.h"
#include "Engine/LFO/BLfoTriangle.h"
#include "Engine/Misc/BExtMod.h"
#include "Engine/Misc/BGlide.h"
#include "Engine/Misc/BZEnvMod.h"

// Source is used both as a template argument and as the left half of a pasted name, so it has to
// be a plain, unqualified class name: BLfoSine gives BLfoSineWithTargets<N>, derived from
// BContModTargets<BLfoSine, N>. The override on the destructor compiles only while the base's
// destructor is virtual, which deleting through a base pointer relies on. Nothing in this body
// limits N; the range 1..16 comes from the lists further down. A data member added here would
// enlarge all 240 classes and become part of the byte copies in the voices.
#define TESSORA_MOD_WITH_TARGETS(Source)                                                                               \
    template <int N>                                                                                                   \
    class Source##WithTargets final : public BContModTargets<Source, N> {                                              \
    public:                                                                                                            \
        ~Source##WithTargets() override = default;                                                                     \
    };

// The stamps carry no semicolon because the macro body ends with one. They have to precede the
// extern declarations, which can only name templates already declared. For BLfoSine and 3 those
// become extern BContModTargets<BLfoSine, 3> and extern BLfoSineWithTargets<3>; the base is named
// separately because instantiating a class explicitly doesn't do the same for its base's members.
// A source stamped here but absent from the lists still compiles, but is instantiated implicitly
// wherever it is used; a list entry without a stamp doesn't compile.
TESSORA_MOD_WITH_TARGETS(BLfoSine)
TESSORA_MOD_WITH_TARGETS(BLfoRectangle)
TESSORA_MOD_WITH_TARGETS(BLfoTriangle)
TESSORA_MOD_WITH_TARGETS(BLfoSawTooth)
TESSORA_MOD_WITH_TARGETS(BLfoChaotic)
TESSORA_MOD_WITH_TARGETS(BLfoMulti)
TESSORA_MOD_WITH_TARGETS(BLfoMultiDigital)
TESSORA_MOD_WITH_TARGETS(BEnvelopeAHDSR)
TESSORA_MOD_WITH_TARGETS(BEnvelopeQZ7)
TESSORA_MOD_WITH_TARGETS(BEnvelopeDBD)
TESSORA_MOD_WITH_TARGETS(BArp32Step)
TESSORA_MOD_WITH_TARGETS(BEnvFollowA)
TESSORA_MOD_WITH_TARGETS(BGlide)
TESSORA_MOD_WITH_TARGETS(BExtMod)
TESSORA_MOD_WITH_TARGETS(BZEnvMod)

#undef TESSORA_MOD_WITH_TARGETS

// Applies X(Source, N) to every source and N.
#define TESSORA_FOR_EACH_N(X, Source)                                                                                  \
    X(Source, 1) X(Source, 2) X(Source, 3) X(Source, 4) X(Source, 5) X(Source, 6) X(Source, 7) X(Source, 8)            \
        X(Source, 9) X(Source, 10) X(Source, 11) X(Source, 12) X(Source, 13) X(Source, 14) X(Source, 15) X(Source, 16)

#define TESSORA_LFO_SOURCES(X)                                                                                         \
    TESSORA_FOR_EACH_N(X, BLfoSine)                                                                                    \
    TESSORA_FOR_EACH_N(X, BLfoRectangle)                                                                               \
    TESSORA_FOR_EACH_N(X, BLfoTriangle)                                                                                \
    TESSORA_FOR_EACH_N(X, BLfoSawTooth)                                                                                \
    TESSORA_FOR_EACH_N(X, BLfoChaotic)                                                                                 \
    TESSORA_FOR_EACH_N(X, BLfoMulti)                                                                                   \
    TESSORA_FOR_EACH_N(X, BLfoMultiDigital)
#define TESSORA_ENVELOPE_SOURCES(X)                                                                                    \
    TESSORA_FOR_EACH_N(X, BEnvelopeAHDSR)                                                                              \
    TESSORA_FOR_EACH_N(X, BEnvelopeQZ7)                                                                                \
    TESSORA_FOR_EACH_N(X, BEnvelopeDBD)
#define TESSORA_OTHER_SOURCES(X)                                                                                       \
    TESSORA_FOR_EACH_N(X, BArp32Step)                                                                                  \
    TESSORA_FOR_EACH_N(X, BEnvFollowA)                                                                                 \
    TESSORA_FOR_EACH_N(X, BGlide)                                                                                      \
    TESSORA_FOR_EACH_N(X, BExtMod)                                                                                     \
    TESSORA_FOR_EACH_N(X, BZEnvMod)

#define TESSORA_EXTERN_MOD_WITH_TARGETS(Source, N)                                                                     \
    extern template class BContModTargets<Source, N>;                                                                  \
    extern template class Source##WithTargets<N>;
TESSORA_LFO_SOURCES(TESSORA_EXTERN_MOD_WITH_TARGETS)
TESSORA_ENVELOPE_SOURCES(TESSORA_EXTERN_MOD_WITH_TARGETS)
TESSORA_OTHER_SOURCES(TESSORA_EXTERN_MOD_WITH_TARGETS)
#undef TESSORA_EXTERN_MOD_WITH_TARGETS
