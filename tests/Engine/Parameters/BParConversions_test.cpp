// The value conversions of the property table: display texts, typed input, the unity laws and
// what bad input does to them.
#include "Engine/Misc/BContModWithFreq.h"
#include "Engine/Filter/BEQBand.h"
#include "Engine/EnvFollow/BEnvFollowA.h"
#include "Engine/Envelope/BEnvelopeBase.h"
#include "Engine/Filter/BFilterLadder.h"
#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterSimpleHP.h"
#include "Engine/Filter/BFilterSimpleLP.h"
#include "Engine/Filter/BFilterVersatile.h"
#include "Engine/Misc/BGlide.h"
#include "Engine/Machine/BGrainMachine.h"
#include "Engine/LFO/BLfoBase.h"
#include "Engine/LFO/BLfoBasePW.h"
#include "Engine/Machine/BSlice.h"
#include "Engine/Model/BSoundObj.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/BToneMachine.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectCabinet.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectEnsora.h"
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Effect/BEffectFlanger.h"
#include "Engine/Effect/BEffectGlarvenReverb.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectIRC.h"
#include "Engine/Effect/BEffectLimiter.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPlateReverb.h"
#include "Engine/Effect/BEffectReverb.h"
#include "Engine/Effect/BEffectRotator.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectStereo.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Effect/BEffectTape.h"
#include "Engine/Effect/BEffectTrans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Display = void (*)(float, char*);
using Parse = float (*)(char*);
using Law = float (*)(float);

// Runs one display conversion and hands its text back as a string, so that rows can be compared by
// content. Building the std::string from the array stops at the first zero byte, which means the
// conversion has to write its own terminator inside the buffer.
std::string show(Display f, float x)
{
    char text[BSoundObj::kDisplayTextSize];
    // The buffer starts without a single zero byte. A conversion that forgot its terminator would
    // therefore leave '#' characters behind its text and fail the comparison, where a buffer that
    // happened to hold zeros would hide the mistake.
    std::memset(text, '#', sizeof text);
    f(x, text);
    return text;
}

// Gives the parser a private, writable copy of the typed text. The parsers take a plain char
// pointer and at least the grain size one writes through it, so passing a string literal directly
// would be undefined behaviour. The copy is dropped on return, so what a parser does to its text
// is not visible through this helper.
float parse(Parse f, const char* typed)
{
    std::string copy(typed);
    return f(copy.data());
}

// One row of the display table: the natural or unity value put in and the exact text expected out.
// Blanks count, because the text is compared character for character: 0.5 through
// NatToDisplay_Real has to be " 0.50" with its leading blank.
struct ShowCase {
    const char* what;
    Display f;
    float value;
    const char* text;
};

// Pins the exact text of the display functions at ordinary values, at range ends and at the points
// where a number gives way to a word such as "off", "center" or "-inf".
TEST(BParConversions, DisplayTexts)
{
    // The gain rows fix the scale at 6 dB for each doubling: 2 shows 6.0 and 16, four doublings,
    // shows 24.0. The usual 20 * log10(16) would print 24.1, so replacing the law by that formula
    // breaks the x16 row although the rows for 2 and 0.5 still pass. The tune row shows that a
    // natural tune of 1 is an octave, as 1/12 prints as one semitone. The notches rows follow 2 +
    // 10 * x, so 0.5 gives 7.
    const ShowCase cases[] = {
        {"gain 0 dB", BSoundObj::NatToDisplay_Gain, 1.0f, "0.0"},
        {"gain doubles", BSoundObj::NatToDisplay_Gain, 2.0f, "6.0"},
        {"gain halves", BSoundObj::NatToDisplay_Gain, 0.5f, "-6.0"},
        {"gain x16", BSoundObj::NatToDisplay_Gain, 16.0f, "24.0"},
        {"gain silent", BSoundObj::NatToDisplay_Gain, 0.0f, "-inf"},
        {"gain below 1e-9", BSoundObj::NatToDisplay_Gain, 1e-10f, "-inf"},
        {"real below 1", BSoundObj::NatToDisplay_Real, 0.5f, " 0.50"},
        {"real", BSoundObj::NatToDisplay_Real, 250.0f, "250.0"},
        {"real thousands", BSoundObj::NatToDisplay_Real, 12000.0f, " 12.0k"},
        {"real negative thousands", BSoundObj::NatToDisplay_Real, -2000.0f, " -2.0k"},
        {"pan centre", BSoundObj::NatToDisplay_Pan, 0.005f, "center"},
        {"pan left", BSoundObj::NatToDisplay_Pan, -0.25f, "25 L"},
        {"pan right", BSoundObj::NatToDisplay_Pan, 0.333f, "33 R"},
        {"percent", BSoundObj::NatToDisplay_Percent, 0.5f, "50.0"},
        {"tune semitones", BSoundObj::NatToDisplay_Tune, 1.0f / 12.0f, "1.00"},
        {"cpu", BSoundObj::NatToDisplay_CPUUsage, 0.25f, "25.0"},
        {"cpu off", BSoundObj::NatToDisplay_CPUUsage, -1.0f, "off"},
        {"cpu not a number", BSoundObj::NatToDisplay_CPUUsage, NAN, "off"},
        {"ratio", BEffectCompressor::NatToDisplay_Ratio, 0.25f, "1: 4.0"},
        {"notches bottom", BEffectSwirlo::NatToDisplay_Notches, 0.0f, "2"},
        {"notches middle", BEffectSwirlo::NatToDisplay_Notches, 0.5f, "7"},
        {"notches top", BEffectSwirlo::NatToDisplay_Notches, 1.0f, "12"},
        {"env order low", BTimeMachine3::NatToDisplay_envOrder, 0.1f, " 56"},
        {"env order high", BTimeMachine3::NatToDisplay_envOrder, 0.5f, "256"},
        {"env factor neutral", BTimeMachine3::NatToDisplay_envFactor, 0.0f, "100"},
        {"lo-fi bits off", BEffectLoFi::NatToDisplay_Bits, 1.0f, "off"},
        {"lo-fi bits", BEffectLoFi::NatToDisplay_Bits, 0.5f, "  8.0"},
        {"stereo mono", BEffectStereo::NatToDisplay_Stereo, -1.0f, "mono"},
        {"versatile gain centre", BFilterVersatile::NatToDisplay_Gain, 0.5f, "0.0"},
        {"versatile gain below", BFilterVersatile::NatToDisplay_Gain, -0.2f, "-30.0"},
        {"rotator slow", BEffectRotator::NatToDisplay_Speed, 0.5f, "slow"},
        {"rotator fast", BEffectRotator::NatToDisplay_Speed, 0.6f, "fast"},
        {"effect phase", BEffectBase::NatToDisplay_Phase, 1.0f, " 90.0"},
        {"curve whole percent", BEnvelopeBase::NatToDisplay_ACurve, -0.332f, "-33"},
        {"sustain silent", BEnvelopeBase::NatToDisplay_S, 0.0f, "-inf"},
        {"sustain half", BEnvelopeBase::NatToDisplay_S, 0.5f, "-6.0"},
        {"lfo start phase", BLfoBase::NatToDisplay_StartPhase, 0.5f, "  180"},
        {"shimra lowest note", BEffectShimra::NatToDisplay_Pitch, 0.0f, "C-2"},
        {"shimra middle note", BEffectShimra::NatToDisplay_Pitch, 0.5f, "C2"},
        {"shimra highest note", BEffectShimra::NatToDisplay_Pitch, 1.0f, "C6"},
        {"shimra fastest rate", BEffectShimra::NatToDisplay_Rate, 1.0f, " 16.4"},
        {"shimra slowest rate", BEffectShimra::NatToDisplay_Rate, 0.0f, " 0.01"},
        {"ensora delay", BEffectEnsora::NatToDisplay_Delay, 0.0f, "x 0.1"},
        {"mirrin quality", BEffectMirrinDelay::NatToDisplay_Quality, 0.6f, "Medium"},
        {"mirrin bucket brigade", BEffectMirrinDelay::NatToDisplay_BBD, 0.1f, "Grunge"},
        {"multi SV bandwidth", BFilterMultiSV::NatToDisplay_BW, 11.0f / 63.0f, "1.0"},
        {"ladder input gain", BFilterLadder::NatToDisplay_InputGain, 0.5f, "6.0"},
        {"bus comp attack step", BEffectTRVGBusComp::UnityToDisplay_Attack, 0.0f, "0.1"},
        {"bus comp release auto", BEffectTRVGBusComp::UnityToDisplay_Release, 0.9f, "Auto"},
        {"bus comp ratio", BEffectTRVGBusComp::UnityToDisplay_Ratio, 0.5f, "4"},
        {"tape gain", BEffectTape::UnityToDisplay_TapeGain, 0.5f, " 24.0"},
        {"plate decay", BEffectPlateReverb::UnityToDisplay_Decay, 0.0f, "556.0"},
        {"hilbert release", BEffectHilbertLimiter::NatToDisplay_Release, 1.0f, "500.0"},
        {"boostane knob below", BEffectBoostane::NatToDisplay_oneToTen, -1.0f, "1.0"},
    };
    // EXPECT rather than ASSERT keeps the loop going after a wrong row, so one run reports each
    // row that differs, named by its first field.
    for (const ShowCase& c : cases)
        EXPECT_EQ(show(c.f, c.value), c.text) << c.what;
}

// One row of the typing table: what a user might enter and the value it has to become. Some
// parsers answer in natural units and some in unity, as their names say, and the expected value is
// in the unit of the parser in that row.
struct ParseCase {
    const char* what;
    Parse f;
    const char* text;
    float value;
};

// Checks what the parsers accept beyond a plain number (units, prefixes, decimal commas, blanks,
// note names, labels) and what they fall back to when nothing usable was typed.
TEST(BParConversions, TypedInput)
{
    // Fallbacks differ by parser and callers can see the difference. Gain without digits is 0 dB,
    // so 1.0, while percent without digits is 0.0. A label parser that finds no match answers -1,
    // which lies outside 0..1: "Fast" is refused by the rotator because its labels are
    // case-sensitive, although pan accepts "CENTER". Shimra notes count semitones from C-2 over a
    // span of 96: C2 is 48 / 96 = 0.5, and C9 would be 132, so it is held at 1.0.
    const ParseCase cases[] = {
        {"gain 6 dB", BSoundObj::DisplayToNat_Gain, "6", 2.0f},
        {"gain silent", BSoundObj::DisplayToNat_Gain, "-inf", 0.0f},
        {"gain without digits is 0 dB", BSoundObj::DisplayToNat_Gain, "loud", 1.0f},
        {"real with k", BSoundObj::DisplayToNat_Real, "12k", 12000.0f},
        {"real with comma and capital K", BSoundObj::DisplayToNat_Real, " 1,5 K", 1500.0f},
        {"real only k", BSoundObj::DisplayToNat_Real, "k", 0.0f},
        {"percent", BSoundObj::DisplayToNat_Percent, "50", 0.5f},
        {"percent without digits", BSoundObj::DisplayToNat_Percent, "abc", 0.0f},
        {"pan side first", BSoundObj::DisplayToNat_Pan, "L 30", -0.3f},
        {"pan side last", BSoundObj::DisplayToNat_Pan, "30R", 0.3f},
        {"pan signed", BSoundObj::DisplayToNat_Pan, "-20", -0.2f},
        {"pan centre", BSoundObj::DisplayToNat_Pan, "CENTER", 0.0f},
        {"pan c prefix", BSoundObj::DisplayToNat_Pan, "c5", 0.0f},
        {"pan empty", BSoundObj::DisplayToNat_Pan, "", 0.0f},
        {"cpu off", BSoundObj::DisplayToNat_CPUUsage, "off", 0.0f},
        {"ratio with prefix", BEffectCompressor::DisplayToNat_Ratio, "1:4", 0.25f},
        {"ratio plain", BEffectCompressor::DisplayToNat_Ratio, "4", 0.25f},
        {"ratio negative after prefix", BEffectCompressor::DisplayToNat_Ratio, "1:-2", 1.0f},
        {"ratio negative", BEffectCompressor::DisplayToNat_Ratio, "-3", 1.0f},
        {"notches", BEffectSwirlo::DisplayToNat_Notches, "7", 0.5f},
        {"notches above", BEffectSwirlo::DisplayToNat_Notches, "20", 1.0f},
        {"notches tie to even", BEffectSwirlo::DisplayToNat_Notches, "6.5", 0.4f},
        {"env order", BTimeMachine3::DisplayToNat_envOrder, " 56", 0.1f},
        {"env factor", BTimeMachine3::DisplayToNat_envFactor, "25", -1.0f},
        {"lo-fi bits off", BEffectLoFi::DisplayToNat_Bits, "off", 1.0f},
        {"stereo mono", BEffectStereo::DisplayToNat_Stereo, "mono", -1.0f},
        {"stereo", BEffectStereo::DisplayToNat_Stereo, "50", 0.5f},
        {"versatile gain", BFilterVersatile::DisplayToNat_Gain, "0", 0.5f},
        {"rotator slow", BEffectRotator::DisplayToNat_Speed, "slow", 0.0f},
        {"rotator fast", BEffectRotator::DisplayToNat_Speed, "fast", 1.0f},
        {"rotator unknown", BEffectRotator::DisplayToNat_Speed, "Fast", -1.0f},
        {"bus comp label", BEffectTRVGBusComp::DisplayToUnity_Release, "Auto", 5.0f / 6.0f},
        {"bus comp no label", BEffectTRVGBusComp::DisplayToUnity_Ratio, "4.0", -1.0f},
        {"shimra note", BEffectShimra::DisplayToNat_Pitch, "C2", 0.5f},
        {"shimra sharp", BEffectShimra::DisplayToNat_Pitch, " c#-2", 1.0f / 96.0f},
        {"shimra flat", BEffectShimra::DisplayToNat_Pitch, "Db-2", 1.0f / 96.0f},
        {"shimra number", BEffectShimra::DisplayToNat_Pitch, "48", 0.5f},
        {"shimra lower-case sharp", BEffectShimra::DisplayToNat_Pitch, "c#2", 49.0f / 96.0f},
        {"shimra number 60", BEffectShimra::DisplayToNat_Pitch, "60", 60.0f / 96.0f},
        {"shimra octave past the top", BEffectShimra::DisplayToNat_Pitch, "C9", 1.0f},
        {"shimra rate in kilohertz", BEffectShimra::DisplayToNat_Rate, "0.0163516k", 1.0f},
        {"shimra rate top", BEffectShimra::DisplayToNat_Rate, "16.3516", 1.0f},
        {"ensora delay with x", BEffectEnsora::DisplayToNat_Delay, " X 5.1", 1.0f},
        {"ensora delay without x", BEffectEnsora::DisplayToNat_Delay, "2.6", 0.5f},
        {"ensora amount clamps", BEffectEnsora::DisplayToNat_Amount, "200", 1.0f},
        {"hilbert threshold", BEffectHilbertLimiter::DisplayToNat_Threshold, "-20", 0.5f},
        {"hilbert release", BEffectHilbertLimiter::DisplayToNat_Release, "0", 0.0f},
        {"boostane mix clamps", BEffectBoostane::DisplayToNat_Mix, "-5", 0.0f},
        {"flanger colour", BEffectFlanger::DisplayToNat_Colour, "30", 1.5f},
        {"effect phase", BEffectBase::DisplayToNat_Phase, "45", 0.5f},
        {"sustain", BEnvelopeBase::DisplayToNat_S, "-6", 0.5f},
        {"break", BEnvelopeBase::DisplayToNat_B, "150", 0.5f},
        {"multi SV bandwidth", BFilterMultiSV::DisplayToNat_BW, "1", 11.0f / 63.0f},
        {"ladder input gain", BFilterLadder::DisplayToNat_InputGain, "6", 0.5f},
        {"fb comp ratio", BEffectFBComp::DisplayToUnity_Ratio, "20", 1.0f},
        {"glarven low shelf", BEffectGlarvenReverb::DisplayToUnity_LowShelf, "-6", 0.5f},
        {"transient gain cut", BEffectTrans::DisplayToUnity_Gain, "-24", 0.0f},
        {"transient gain boost", BEffectTrans::DisplayToUnity_Gain, "6", 1.0f},
        {"mirrin high cut", BEffectMirrinDelay::DisplayToUnity_Highcut, "20000", 1.0f},
        {"console EQ low frequency", BEffectTRVGEQ::DisplayToUnity_LFFreq, "600", 1.0f},
        {"swirlo rate is not typed", BEffectSwirlo::DisplayToNat_Dummy, "5", 0.0f},
    };
    // The tolerance is absolute, so its strictness depends on the size of the value. Near 0.5 it
    // allows small rounding errors, but neighbouring floats around 12000 are about 0.001 apart, so
    // the rows that expect 12000 or 1500 in effect demand the exact float.
    for (const ParseCase& c : cases)
        EXPECT_NEAR(parse(c.f, c.text), c.value, 1e-5f) << c.what << " \"" << c.text << '"';
}

// Calls the parser directly instead of through parse(), because the change to the caller's own
// text is the thing under test. The helper would apply the cut to its temporary copy and hide it.
TEST(BParConversions, GrainSizeParseCutsTheCallersK)
{
    // This has to be an array, not a pointer to a literal, since the parser replaces the k with a
    // terminator. The text is "2" afterwards, so parsing the same buffer a second time would give
    // 2 and no longer 2000.
    char text[] = "2k";
    EXPECT_FLOAT_EQ(BTimeMachine::DisplayToNat_GrainSize(text), 2000.0f);
    EXPECT_STREQ(text, "2");
    // Combines the two other spellings, a decimal comma and a capital K: 0,5 is read as 0.5 and
    // multiplied by 1000.
    char capital[] = "0,5K";
    EXPECT_FLOAT_EQ(BTimeMachine::DisplayToNat_GrainSize(capital), 500.0f);
    char empty[] = "";
    EXPECT_FLOAT_EQ(BTimeMachine::DisplayToNat_GrainSize(empty), 0.0f);
}

// One input and output of a unity law, with a tolerance per row because the results run from
// fractions to 20000. A tolerance of 0 demands equality and stands on rows whose result is a fixed
// end or a simple exact product, not the outcome of a logarithm or a power.
struct LawCase {
    const char* what;
    Law f;
    float in;
    float out;
    float tolerance;
};

// Tests single points of the laws, above all inputs outside the range. The round-trip test further
// down works inside the range, apart from one probe below it, and cannot show a mistake made alike
// in both directions.
TEST(BParConversions, UnityLaws)
{
    // The 24 dB cubic law is 16 * u^3: 0.5 gives 2, and 1.5 stays at 16 where the bare formula
    // would give 54. The attack points 0, 171.2 and 15000 fit 2 * (7501^u - 1). Its inverse takes
    // the logarithm of x / 2 + 1, which is log 0 at -2 and not a number below that, so the rows
    // for -2 and -5 require a check before the logarithm. The EQ band row is ln(10 / 20) /
    // ln(1000) = -0.1003, unclamped, while the IRC version answers 0 for the same 10 Hz.
    const LawCase cases[] = {
        {"pow3 24 dB at half", BSoundObj::UnityToNat_Gain_Pow3_24, 0.5f, 2.0f, 1e-6f},
        {"pow3 12 dB at top", BSoundObj::UnityToNat_Gain_Pow3_12, 1.0f, 4.0f, 1e-6f},
        {"pow3 24 dB above top", BSoundObj::UnityToNat_Gain_Pow3_24, 1.5f, 16.0f, 1e-6f},
        {"pow3 12 dB above top", BSoundObj::UnityToNat_Gain_Pow3_12, 1.5f, 4.0f, 1e-6f},
        {"pow3 0 dB below 0", BSoundObj::UnityToNat_Gain_Pow3_0, -1.0f, 0.0f, 0.0f},
        {"pow3 clamps gain", BSoundObj::NatToUnity_Gain_Pow3_12, 100.0f, 1.0f, 1e-6f},
        {"ratio unity 0", BEffectCompressor::UnityToNat_Ratio, 0.0f, 1.0f, 1e-6f},
        {"ratio unity 1", BEffectCompressor::UnityToNat_Ratio, 1.0f, 0.04f, 1e-6f},
        {"ratio unity 2", BEffectCompressor::UnityToNat_Ratio, 2.0f, 0.04f, 1e-6f},
        {"ratio of infinity is 1:1", BEffectCompressor::NatToUnity_Ratio, INFINITY, 0.0f, 0.0f},
        {"grain speed -1", BGrainMachine::UnityToNat_Speed, -1.0f, 0.0f, 1e-6f},
        {"grain speed 0", BGrainMachine::UnityToNat_Speed, 0.0f, 1.0f, 1e-6f},
        {"grain speed 1", BGrainMachine::UnityToNat_Speed, 1.0f, 8.0f, 1e-5f},
        {"grain speed normal", BGrainMachine::NatToUnity_Speed, 1.0f, 0.0f, 1e-6f},
        {"attack bottom", BEnvelopeBase::UnityToNat_A, 0.0f, 0.0f, 1e-5f},
        {"attack top", BEnvelopeBase::UnityToNat_A, 1.0f, 15000.0f, 1.0f},
        {"attack middle", BEnvelopeBase::UnityToNat_A, 0.5f, 171.2f, 0.1f},
        {"attack below range", BEnvelopeBase::NatToUnity_A, -1.0f, 0.0f, 0.0f},
        {"attack at -2", BEnvelopeBase::NatToUnity_A, -2.0f, 0.0f, 0.0f},
        {"attack below -2", BEnvelopeBase::NatToUnity_A, -5.0f, 0.0f, 0.0f},
        {"EQ band 20 Hz", BEQBand::UnityToNat_FreqPrecise, 0.0f, 20.0f, 1e-4f},
        {"EQ band 20 kHz", BEQBand::UnityToNat_FreqPrecise, 1.0f, 20000.0f, 0.1f},
        {"EQ band unclamped", BEQBand::NatToUnity_FreqPrecise, 10.0f, -0.100343f, 1e-5f},
        {"IRC EQ clamped", BEffectIRC::NatToUnity_EQFreq, 10.0f, 0.0f, 0.0f},
        {"IRC EQ at 0 Hz", BEffectIRC::NatToUnity_EQFreq, 0.0f, 0.0f, 0.0f},
        {"effect LFO slowest", BEffectBase::UnityToNat_Speed, 0.0f, 0.05f, 1e-6f},
        {"effect LFO fastest", BEffectBase::UnityToNat_Speed, 1.0f, 8.0f, 1e-4f},
        {"effect LFO at 0 Hz", BEffectBase::NatToUnity_Speed, 0.0f, 0.0f, 0.0f},
        {"rotator fast", BEffectRotator::UnityToNat_Speed, 0.51f, 1.0f, 0.0f},
        {"rotator slow", BEffectRotator::UnityToNat_Speed, 0.5f, 0.0f, 0.0f},
        {"bus comp step", BEffectTRVGBusComp::UnityToNat_5Step, 0.4f, 1.0f / 3.0f, 1e-6f},
        {"bus comp last step", BEffectTRVGBusComp::UnityToNat_5Step, 1.0f, 5.0f / 6.0f, 1e-6f},
        {"mirrin time top", BEffectMirrinDelay::UnityToNat_Time, 1.0f, 2000.0f, 0.0f},
        {"mirrin time clamps above", BEffectMirrinDelay::NatToUnity_Time, 3000.0f, 1.0f, 0.0f},
        {"mirrin time no lower clamp", BEffectMirrinDelay::NatToUnity_Time, -1000.0f, -0.5f, 0.0f},
        {"flanger colour", BEffectFlanger::NatToUnity_Colour, 1.5f, 0.3f, 1e-6f},
        {"compressor threshold", BEffectCompressor::NatToUnity_Threshold, -3.0f, 1.0f, 1e-6f},
        {"tune bipolar clamp", BSoundObj::NatToUnity_Tune, 6.0f, 1.0f, 0.0f},
        {"pulse width bottom", BLfoBasePW::UnityToNat_PW, -1.0f, 0.05f, 1e-6f},
        {"sustain negative is silence", BEnvelopeBase::NatToUnity_S, -0.5f, 0.0f, 0.0f},
        {"quadratic negative is silence", BSoundObj::NatToUnity_Quadratic, -0.5f, 0.0f, 0.0f},
        {"cubic keeps sign", BSoundObj::NatToUnity_CubicBi, -8.0f, -2.0f, 1e-5f},
    };
    // Each law is called once, with no inverse involved, so a failure points at that one function.
    // The input is printed because several rows test the same law.
    for (const LawCase& c : cases)
        EXPECT_NEAR(c.f(c.in), c.out, c.tolerance) << c.what << " of " << c.in;
}

// The modulator frequency follows its approximation formulas, not the rounded range figures.
TEST(BParConversions, ModulatorFrequencyApproximation)
{
    // Kept as the reference for the lower end. The checks for -3 and for not-a-number compare with
    // this result exactly, so they hold only if those inputs are moved to the same bottom value
    // before the formula runs.
    const float slowest = BContModWithFreq::UnityToNat_Freq(0.0f);
    EXPECT_NEAR(slowest, 0.010415f, 1e-6f);
    // The formula gives 213.1 Hz at the top, not the rounded 212.6 of the range figures.
    EXPECT_NEAR(BContModWithFreq::UnityToNat_Freq(1.0f), 213.14f, 0.01f);
    EXPECT_EQ(BContModWithFreq::UnityToNat_Freq(-3.0f), slowest);
    // Comparisons with not-a-number are false, so a clamp that merely replaces values found too
    // small or too large lets it through. The law has to catch it on purpose and treat it like the
    // bottom of the range.
    EXPECT_EQ(BContModWithFreq::UnityToNat_Freq(NAN), slowest);
    // Agrees with a logarithmic scale between the two measured ends: ln(1 / 0.010415) / ln(213.14
    // / 0.010415) is 4.5645 / 9.9265, or 0.4598.
    EXPECT_NEAR(BContModWithFreq::NatToUnity_Freq(1.0f), 0.4598f, 1e-4f);
    // Exact equality, because a value far above the range has to land on the end itself and not
    // near it.
    EXPECT_EQ(BContModWithFreq::NatToUnity_Freq(1e9f), 1.0f);
    // Rising across the range, and back within the approximations' mismatch.
    float last = 0.0f;
    // The step is added up in floating point, so rounding decides whether a last pass at 1.0 takes
    // place. The top end does not depend on it, since it has its own check above.
    for (float u = 0.0f; u <= 1.0f; u += 0.05f) {
        const float hz = BContModWithFreq::UnityToNat_Freq(u);
        // Strictly greater, so a flat stretch fails as well as a falling one. Starting the
        // comparison from 0 also requires the slowest frequency to be positive.
        EXPECT_GT(hz, last) << u;
        // The two directions use separate approximations and are not exact inverses, hence a
        // tolerance of 0.01 here against 2e-4 for the pairs in the table below.
        EXPECT_NEAR(BContModWithFreq::NatToUnity_Freq(hz), u, 0.01f) << u;
        last = hz;
    }
}

// Two laws that should undo each other. Both have the same function type, so the compiler cannot
// notice a swapped pair: the order is natural to unity first, then unity to natural.
struct PairCase {
    const char* what;
    Law toUnity;
    Law toNat;
    // Chooses the unity range the pair is tested on: -1..1 when true, 0..1 when false. A bipolar
    // pair marked false would lose the test of its negative half.
    bool bipolar;
    bool clamps = true; // natural values stay at the ends beyond the unity range
};

// Each pair is inverse over its unity range.
TEST(BParConversions, PairsInvertOverTheirRange)
{
    // A false in the last place marks a pair whose unity to natural law carries on beyond the
    // range. Cubic is an example: at -1.5 a plain cube gives -3.375 and not the -1 of the lower
    // end, so the end check below would fail for it.
    const PairCase cases[] = {
        {"pow3 0", BSoundObj::NatToUnity_Gain_Pow3_0, BSoundObj::UnityToNat_Gain_Pow3_0, false},
        {"pow3 12", BSoundObj::NatToUnity_Gain_Pow3_12, BSoundObj::UnityToNat_Gain_Pow3_12, false},
        {"pow3 24", BSoundObj::NatToUnity_Gain_Pow3_24, BSoundObj::UnityToNat_Gain_Pow3_24, false},
        {"pan", BSoundObj::NatToUnity_Pan, BSoundObj::UnityToNat_Pan, true},
        {"tune", BSoundObj::NatToUnity_Tune, BSoundObj::UnityToNat_Tune, true},
        {"quadratic", BSoundObj::NatToUnity_Quadratic, BSoundObj::UnityToNat_Quadratic, false, false},
        {"cubic", BSoundObj::NatToUnity_CubicBi, BSoundObj::UnityToNat_CubicBi, true, false},
        {"formant", BToneMachine::NatToUnity_Formant, BToneMachine::UnityToNat_Formant, true},
        {"grain speed", BGrainMachine::NatToUnity_Speed, BGrainMachine::UnityToNat_Speed, true},
        {"grain size", BTimeMachine::NatToUnity_GrainSize, BTimeMachine::UnityToNat_GrainSize, false},
        {"transient size", BTimeMachine2::NatToUnity_TS, BTimeMachine2::UnityToNat_TS, false},
        {"slice attack", BSlice::NatToUnity_SliceAtk, BSlice::UnityToNat_SliceAtk, false},
        {"slice release", BSlice::NatToUnity_SliceRls, BSlice::UnityToNat_SliceRls, false},
        {"EQ band frequency", BEQBand::NatToUnity_FreqPrecise, BEQBand::UnityToNat_FreqPrecise, false, false},
        {"EQ band width", BEQBand::NatToUnity_BW, BEQBand::UnityToNat_BW, false},
        {"EQ band gain", BEQBand::NatToUnity_Gain, BEQBand::UnityToNat_Gain, true},
        {"cabinet", BEffectCabinet::NatToUnity_TB, BEffectCabinet::UnityToNat_TB, true},
        {"compressor attack", BEffectCompressor::NatToUnity_Atk, BEffectCompressor::UnityToNat_Atk, false},
        {"compressor release", BEffectCompressor::NatToUnity_Dcy, BEffectCompressor::UnityToNat_Dcy, false},
        {"compressor threshold", BEffectCompressor::NatToUnity_Threshold, BEffectCompressor::UnityToNat_Threshold, false},
        {"compressor ratio", BEffectCompressor::NatToUnity_Ratio, BEffectCompressor::UnityToNat_Ratio, false},
        {"limiter gain", BEffectLimiter::NatToUnity_Gain, BEffectLimiter::UnityToNat_Gain, true},
        {"limiter release", BEffectLimiter::NatToUnity_Rls, BEffectLimiter::UnityToNat_Rls, false},
        {"panner size", BEffectSurroundPanner::NatToUnity_Size, BEffectSurroundPanner::UnityToNat_Size, false},
        {"panner gain", BEffectSurroundPanner::NatToUnity_Gain, BEffectSurroundPanner::UnityToNat_Gain, true},
        {"flanger colour", BEffectFlanger::NatToUnity_Colour, BEffectFlanger::UnityToNat_Colour, false},
        {"effect LFO", BEffectBase::NatToUnity_Speed, BEffectBase::UnityToNat_Speed, false},
        {"reverb pre-delay", BEffectReverb::NatToUnity_PD, BEffectReverb::UnityToNat_PD, false},
        {"mirrin time", BEffectMirrinDelay::NatToUnity_Time, BEffectMirrinDelay::UnityToNat_Time, false, false},
        {"delay time", BEffectDelay::NatToUnity_Time, BEffectDelay::UnityToNat_Time, false},
        {"IRC pre-delay", BEffectIRC::NatToUnity_PDl, BEffectIRC::UnityToNat_PDl, false},
        {"IRC length", BEffectIRC::NatToUnity_Len, BEffectIRC::UnityToNat_Len, false},
        {"IRC EQ", BEffectIRC::NatToUnity_EQFreq, BEffectIRC::UnityToNat_EQFreq, false},
        {"curve", BEnvelopeBase::NatToUnity_ACurve, BEnvelopeBase::UnityToNat_ACurve, true},
        {"attack", BEnvelopeBase::NatToUnity_A, BEnvelopeBase::UnityToNat_A, false},
        {"decay", BEnvelopeBase::NatToUnity_D, BEnvelopeBase::UnityToNat_D, false},
        {"sustain", BEnvelopeBase::NatToUnity_S, BEnvelopeBase::UnityToNat_S, false, false},
        {"break", BEnvelopeBase::NatToUnity_B, BEnvelopeBase::UnityToNat_B, true},
        {"glide", BGlide::NatToUnity_Glide, BGlide::UnityToNat_Glide, false},
        {"lfo fade-in", BLfoBase::NatToUnity_Delay, BLfoBase::UnityToNat_Delay, false},
        {"pulse width", BLfoBasePW::NatToUnity_PW, BLfoBasePW::UnityToNat_PW, true},
        {"follower attack", BEnvFollowA::NatToUnity_A, BEnvFollowA::UnityToNat_A, false},
        {"follower decay", BEnvFollowA::NatToUnity_D, BEnvFollowA::UnityToNat_D, false},
        {"follower gain", BEnvFollowA::NatToUnity_Gain, BEnvFollowA::UnityToNat_Gain, false},
        {"follower adaption", BEnvFollowA::NatToUnity_Adaption, BEnvFollowA::UnityToNat_Adaption, false},
    };
    for (const PairCase& c : cases) {
        // Counting in integers gives 21 evenly spaced points including both ends, which adding up
        // a float step would not guarantee. For a bipolar pair i = 0, 10 and 20 give -1, 0 and 1.
        for (int i = 0; i <= 20; ++i) {
            const float u = c.bipolar ? -1.0f + i * 0.1f : i * 0.05f;
            // Goes from unity to natural and back, so the error is measured in unity. That allows
            // one tolerance for pairs whose natural values differ by orders of magnitude, such as
            // gains and times in the thousands.
            EXPECT_NEAR(c.toUnity(c.toNat(u)), u, 2e-4f) << c.what << " at unity " << u;
        }
        // Only the check below the range is left out for these pairs; they have already passed the
        // same round trip as the others.
        if (!c.clamps)
            continue;
        const float low = c.bipolar ? -1.0f : 0.0f;
        // Probes half a unit below the lower end, at -0.5 or -1.5, and expects the natural value
        // of the end itself. The upper end is not probed here. The tolerance grows with that
        // value: an end at 0 allows 0.001 and an end at 20 allows 0.021.
        EXPECT_NEAR(c.toNat(low - 0.5f), c.toNat(low), 1e-3f * (1.0f + std::fabs(c.toNat(low)))) << c.what;
    }
}

// Display and parse agree within the precision the display prints.
TEST(BParConversions, TypingTheShownTextGivesTheValueBack)
{
    struct Case {
        const char* what;
        Display show;
        Parse parse;
        float value;
        // Has to cover what is lost by printing few digits. It is tight where the value prints
        // exactly, like pan -0.25 as "25 L", and wider where the shown number is rounded. A new
        // row with a value that does not print exactly needs a tolerance to match.
        float tolerance;
    };
    // The rate is static state shared by the tests in this process, and the lo-fi rate row both
    // prints and parses with it. Storing it here makes the row independent of which test ran
    // before.
    BEffectLoFi::tmpSampleRate.store(48000.0f);
    const Case cases[] = {
        {"gain", BSoundObj::NatToDisplay_Gain, BSoundObj::DisplayToNat_Gain, 2.0f, 1e-3f},
        {"pan", BSoundObj::NatToDisplay_Pan, BSoundObj::DisplayToNat_Pan, -0.25f, 1e-6f},
        {"real thousands", BSoundObj::NatToDisplay_Real, BSoundObj::DisplayToNat_Real, 12000.0f, 1e-3f},
        {"ratio", BEffectCompressor::NatToDisplay_Ratio, BEffectCompressor::DisplayToNat_Ratio, 0.25f, 1e-6f},
        {"lo-fi rate", BEffectLoFi::NatToDisplay_Freq, BEffectLoFi::DisplayToNat_Freq, 0.25f, 1e-6f},
        {"lo-fi bits", BEffectLoFi::NatToDisplay_Bits, BEffectLoFi::DisplayToNat_Bits, 0.5f, 1e-6f},
        {"stereo", BEffectStereo::NatToDisplay_Stereo, BEffectStereo::DisplayToNat_Stereo, 0.5f, 1e-6f},
        {"versatile shift", BFilterVersatile::NatToDisplay_Shift, BFilterVersatile::DisplayToNat_Shift, 0.15f, 1e-3f},
        {"azimuth", BEffectSurroundPanner::NatToDisplay_Azi, BEffectSurroundPanner::DisplayToNat_Azi, -0.5f, 1e-4f},
        {"shimra rate", BEffectShimra::NatToDisplay_Rate, BEffectShimra::DisplayToNat_Rate, 0.75f, 2e-3f},
        {"shimra voices", BEffectShimra::NatToDisplay_Voices, BEffectShimra::DisplayToNat_Voices, 1.0f, 1e-3f},
        {"ensora rate", BEffectEnsora::NatToDisplay_Rate, BEffectEnsora::DisplayToNat_Rate, 0.5f, 1e-2f},
        {"ensora delay", BEffectEnsora::NatToDisplay_Delay, BEffectEnsora::DisplayToNat_Delay, 0.5f, 1e-3f},
        {"swirlo stereo", BEffectSwirlo::NatToDisplay_Bi100, BEffectSwirlo::DisplayToNat_Bi100, 0.25f, 1e-3f},
        {"swirlo feedback", BEffectSwirlo::NatToDisplay_Fbk, BEffectSwirlo::DisplayToNat_Fbk, 0.5f, 1e-3f},
        {"boostane trim", BEffectBoostane::NatToDisplay_InputTrim, BEffectBoostane::DisplayToNat_InputTrim, 0.75f, 1e-3f},
        {"hilbert ceiling", BEffectHilbertLimiter::NatToDisplay_Ceiling, BEffectHilbertLimiter::DisplayToNat_Ceiling, 0.5f, 2e-3f},
        {"env factor", BTimeMachine3::NatToDisplay_envFactor, BTimeMachine3::DisplayToNat_envFactor, 0.5f, 1e-3f},
        {"curve", BEnvelopeBase::NatToDisplay_ACurve, BEnvelopeBase::DisplayToNat_ACurve, 0.25f, 1e-6f},
        {"sustain", BEnvelopeBase::NatToDisplay_S, BEnvelopeBase::DisplayToNat_S, 0.25f, 1e-3f},
        {"simple low-pass", BFilterSimpleLP::NatToDisplay, BFilterSimpleLP::DisplayToNat, 0.4f, 1e-2f},
        {"simple high-pass", BFilterSimpleHP::NatToDisplay, BFilterSimpleHP::DisplayToNat, 0.7f, 1e-2f},
        {"tape warmth", BEffectTape::UnityToDisplay_Warmth, BEffectTape::DisplayToUnity_Warmth, 0.25f, 1e-3f},
        {"fb comp attack", BEffectFBComp::UnityToDisplay_Attack, BEffectFBComp::DisplayToUnity_Attack, 0.5f, 1e-3f},
        {"console EQ HMF", BEffectTRVGEQ::UnityToDisplay_HMFFreq, BEffectTRVGEQ::DisplayToUnity_HMFFreq, 0.3f, 2e-2f},
        {"bus comp threshold", BEffectTRVGBusComp::UnityToDisplay_Threshold, BEffectTRVGBusComp::DisplayToUnity_Threshold, 0.75f, 1e-3f},
        {"bus comp attack", BEffectTRVGBusComp::UnityToDisplay_Attack, BEffectTRVGBusComp::DisplayToUnity_Attack, 0.5f, 1e-6f},
        {"glarven time", BEffectGlarvenReverb::UnityToDisplay_Time, BEffectGlarvenReverb::DisplayToUnity_Time, 0.5f, 5e-3f},
        {"glarven damping", BEffectGlarvenReverb::UnityToDisplay_HiDamp, BEffectGlarvenReverb::DisplayToUnity_HiDamp, 0.3f, 1e-3f},
        {"plate low shelf", BEffectPlateReverb::UnityToDisplay_LowShelf, BEffectPlateReverb::DisplayToUnity_LowShelf, 0.5f, 2e-3f},
        {"mirrin low cut", BEffectMirrinDelay::UnityToDisplay_Lowcut, BEffectMirrinDelay::DisplayToUnity_Lowcut, 0.5f, 1e-3f},
        {"mirrin rate", BEffectMirrinDelay::UnityToDisplay_Rate, BEffectMirrinDelay::DisplayToUnity_Rate, 0.5f, 1e-3f},
    };
    for (const Case& c : cases) {
        // The text is kept in a variable so that a failure can print it, which tells whether the
        // display or the parser was at fault.
        std::string text = show(c.show, c.value);
        EXPECT_NEAR(parse(c.parse, text.c_str()), c.value, c.tolerance) << c.what << " shown as \"" << text << '"';
    }
}

// The lo-fi rate conversions take the engine rate stored last; without one they use 44100.
TEST(BParConversions, LoFiRateFollowsTheStoredSampleRate)
{
    // With 48000 stored, the natural value is a fraction of the engine rate: 0.25 * 48000 is
    // 12000, shown as " 12.0k", and typing "12k" leads back to 0.25. The two ends do not follow
    // the product: 0 shows 50.0 and 1 shows "off".
    BEffectLoFi::tmpSampleRate.store(48000.0f);
    EXPECT_EQ(show(BEffectLoFi::NatToDisplay_Freq, 0.25f), " 12.0k");
    EXPECT_EQ(show(BEffectLoFi::NatToDisplay_Freq, 0.0f), " 50.0");
    EXPECT_EQ(show(BEffectLoFi::NatToDisplay_Freq, 1.0f), "off");
    EXPECT_FLOAT_EQ(parse(BEffectLoFi::DisplayToNat_Freq, "12k"), 0.25f);
    EXPECT_FLOAT_EQ(parse(BEffectLoFi::DisplayToNat_Freq, " OFF"), 1.0f);
    // A lone k is no thousands mark.
    EXPECT_FLOAT_EQ(parse(BEffectLoFi::DisplayToNat_Freq, "k"), 0.0f);

    // Zero stands for no stored rate and brings in 44100: 22050 / 44100 is 0.5, and 0.5 is shown
    // as 22.05k rounded to one decimal. Without that fallback the parser would divide by zero. The
    // zero stays stored when the test ends, so a later test that needs a rate has to store its
    // own.
    BEffectLoFi::tmpSampleRate.store(0.0f);
    EXPECT_FLOAT_EQ(parse(BEffectLoFi::DisplayToNat_Freq, "22050"), 0.5f);
    EXPECT_EQ(show(BEffectLoFi::NatToDisplay_Freq, 0.5f), " 22.1k");
}

// Typed texts that are no numbers, not-a-number, infinities and extreme values neither crash
// nor overrun (the sanitizer builds check), and parse to a number, never to not-a-number.
TEST(BParConversions, BadInputStaysDefined)
{
    // Six hundred nines are beyond the range of float and of double alike, so the number itself
    // overflows. The length also tests parsers that first clean the text in a buffer of fixed
    // size.
    const std::string longText(600, '9');
    // The list mixes texts without digits, words the C library reads as numbers (nan, inf),
    // exponents that overflow, prefixes with nothing behind them, and note names whose octave does
    // not fit a 32-bit integer. The last entry lies at the very bottom of the float range.
    const char* texts[] = {"", " ", "abc", "nan", "-nan", "inf", "-inf", "1e999", "-1e999", "k", "K", "1:", "1:k",
                           "x", "#", "Cb-99999999999", "G#99999999999", longText.c_str(), "0", "-0", "1e-45"};
    const Parse parses[] = {
        BSoundObj::DisplayToNat_Real, BSoundObj::DisplayToNat_Percent, BSoundObj::DisplayToNat_Pan,
        BSoundObj::DisplayToNat_Tune, BEffectSwirlo::DisplayToNat_Notches, BTimeMachine3::DisplayToNat_envOrder,
        BTimeMachine3::DisplayToNat_envFactor, BEffectShimra::DisplayToNat_Pitch, BEffectShimra::DisplayToNat_Rate,
        BEffectEnsora::DisplayToNat_Delay, BEffectEnsora::DisplayToNat_Rate, BEffectHilbertLimiter::DisplayToNat_Release,
        BFilterSimpleLP::DisplayToNat, BFilterSimpleHP::DisplayToNat, BEffectGlarvenReverb::DisplayToUnity_Time,
        BEffectMirrinDelay::DisplayToUnity_Lowcut, BEffectMirrinDelay::DisplayToUnity_Rate, BEffectTRVGEQ::DisplayToUnity_LFFreq,
        BEffectLoFi::DisplayToNat_Freq, BTimeMachine::DisplayToNat_GrainSize, BFilterMultiSV::DisplayToNat_BW,
    };
    BEffectLoFi::tmpSampleRate.store(48000.0f);
    // Runs each parser on each text, also on texts meant for another one. The result may be a
    // fallback or an end of the range; the one thing checked is that it is a number. The message
    // is cut to 20 characters, which keeps the 600-digit text out of the log.
    for (Parse p : parses)
        for (const char* t : texts)
            EXPECT_FALSE(std::isnan(parse(p, t))) << '"' << std::string(t).substr(0, 20) << '"';
    // Ratio keeps its one infinite answer (1:1) and is otherwise a number.
    for (const char* t : texts)
        EXPECT_FALSE(std::isnan(parse(BEffectCompressor::DisplayToNat_Ratio, t))) << t;

    // The two large values lie just below the float maximum, so scaling them up overflows, and
    // written out in full they need 39 digits. The tiny ones are the smallest floats above and
    // below zero, whose reciprocal is too large for a float.
    const float values[] = {NAN, INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-45f, -1e-45f};
    const Display displays[] = {
        BSoundObj::NatToDisplay_Real, BSoundObj::NatToDisplay_Pan, BSoundObj::NatToDisplay_Gain,
        BSoundObj::NatToDisplay_Percent, BEnvelopeBase::NatToDisplay_ACurve, BEffectSwirlo::NatToDisplay_Notches,
        BEffectShimra::NatToDisplay_Pitch, BEffectShimra::NatToDisplay_Rate, BEffectCompressor::NatToDisplay_Ratio,
        BFilterVersatile::NatToDisplay_Shift, BEffectHilbertLimiter::NatToDisplay_Release, BTimeMachine::NatToDisplay_GrainSize,
        BFilterSimpleLP::NatToDisplay, BEffectGlarvenReverb::UnityToDisplay_Time, BEffectLoFi::NatToDisplay_Freq,
        BEffectTRVGBusComp::UnityToDisplay_Ratio, BEffectEnsora::NatToDisplay_Rate,
    };
    // A length below the buffer size means that the text and its terminator both fit. The wording
    // shown for such values is not checked, so a display function is free to choose it.
    for (Display d : displays)
        for (float v : values)
            EXPECT_LT(show(d, v).size(), static_cast<std::size_t>(BSoundObj::kDisplayTextSize)) << v;

    const Law laws[] = {BContModWithFreq::UnityToNat_Freq, BContModWithFreq::NatToUnity_Freq, BGrainMachine::NatToUnity_Speed,
                        BGrainMachine::UnityToNat_Speed, BEffectTRVGBusComp::UnityToNat_5Step, BEnvelopeBase::NatToUnity_A,
                        BEffectCompressor::NatToUnity_Ratio, BEQBand::NatToUnity_FreqPrecise};
    // The results are dropped on purpose: the calls only have to finish without undefined
    // behaviour. No finite result can be asked for here, as an unclamped law such as
    // NatToUnity_FreqPrecise may well answer infinity for infinity.
    for (Law l : laws)
        for (float v : values)
            (void)l(v);
}

// Parses clean their text in the calling thread's buffer: threads typing at once read their own
// numbers.
TEST(BParConversions, ParsesOnSeveralThreadsReadTheirOwnText)
{
    constexpr int kThreads = 4;
    // One counter per thread, created before the threads start and not resized afterwards. Each
    // thread touches its own element only, so no lock is needed. A vector of bool would not do,
    // because it packs neighbouring flags into shared storage.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. The counters are captured by reference, which is valid because the threads are
        // joined before the vector goes out of scope.
        threads.emplace_back([t, &wrong] {
            // Each thread types a different number, 10k, 20k, 30k or 40k, so a text read from
            // another thread's buffer gives a wrong result and not a right one by chance.
            const std::string typed = std::to_string(10 * (t + 1)) + "k";
            for (int i = 0; i < 2000; ++i) {
                // Copied afresh in each pass, because the parser receives a writable pointer and
                // the same string is then reused for the ratio text.
                std::string copy = typed;
                // Exact comparison is sound here, since 10000 to 40000 and the steps towards them
                // are whole numbers a float holds exactly. Failures are counted rather than
                // asserted, which gives one message per thread instead of up to 4000.
                if (BSoundObj::DisplayToNat_Real(copy.data()) != 10000.0f * (t + 1))
                    ++wrong[t];
                // A second parser with another text follows at once on the same thread, so
                // leftovers of the first text would show too. The texts run from 1:2 to 1:5, and
                // the expected value is the float nearest to 1 / (t + 2), computed with the same
                // single division.
                copy = "1:" + std::to_string(t + 2);
                if (BEffectCompressor::DisplayToNat_Ratio(copy.data()) != 1.0f / (t + 2))
                    ++wrong[t];
                // The label is local to the thread, so the threads share nothing here but what the
                // parser itself uses. The answer is ignored; the call is there to make the threads
                // meet in that shared record.
                char label[] = "Auto";
                (void)BEffectTRVGEQ::DisplayToUnity_LMFQ(label); // shared core record, written by all
            }
        });
    }
    // Joining comes before reading the counters, as it makes the threads' writes visible here. It
    // is also required before the vector is destroyed, because destroying a std::thread that is
    // still joinable ends the program.
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

} // namespace
