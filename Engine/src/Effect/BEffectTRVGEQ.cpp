/*
 * Converts ten equaliser parameters between their unity value and display text, computes the
 * magnitude curve for a display, and routes modulation buffers to parameters. Each text converter
 * holds only a G_EQ parameter index; the mapping between unity and natural values is left to G_EQ.
 * The curve is built from the biquad coefficients that m_core reports at the time of the call.
 */
#include "Engine/Effect/BEffectTRVGEQ.h"

#include "Parameters/BParConversionText.h"
#include "dsp/G_EQ.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>

using namespace ParConv;

void BEffectTRVGEQ::UnityToDisplay_HFGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(0, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_HFGain(char* text)
{
    // The steps run inside out: text to natural value, natural to unity, then finiteUnity last, so
    // that it sees the result of both conversions. The index must match the one in
    // UnityToDisplay_HFGain, or displayed text would not read back as the same setting.
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(0, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_HFFreq(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(1, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_HFFreq(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(1, BSoundObj::DisplayToNat_Real(text)));
}

// The index jumps from 1 to 3 here; 2 has no converter in this group, so an index cannot be found
// by counting methods.
void BEffectTRVGEQ::UnityToDisplay_HMFGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(3, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_HMFGain(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(3, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_HMFFreq(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(4, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_HMFFreq(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(4, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_HMFQ(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(5, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_HMFQ(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(5, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_LMFGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(6, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_LMFGain(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(6, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_LMFFreq(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(7, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_LMFFreq(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(7, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_LMFQ(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(8, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_LMFQ(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(8, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_LFGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(9, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_LFGain(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(9, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::UnityToDisplay_LFFreq(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::DSP::CSL::G_EQ::UnityToNat(10, u), text);
}
float BEffectTRVGEQ::DisplayToUnity_LFFreq(char* text)
{
    return finiteUnity(OV::DSP::CSL::G_EQ::NatToUnity(10, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTRVGEQ::GetMagnitudeResponse(double* values, int count)
{
    // On a null buffer or a count below 1 nothing is written and the stored display biquads stay
    // as they were.
    if (values == nullptr || count <= 0)
        return;
    // One is the neutral start for the product below, so with no active sections the curve stays
    // flat at 1.0.
    for (int j = 0; j < count; ++j)
        values[j] = 1.0;
    m_core.getActiveBiquadCoeffs(0, displayBiquads, numDisplayBiquads);
    constexpr double kTwoPi = 6.283185307179586;
    for (unsigned int s = 0; s < numDisplayBiquads; ++s) {
        const OV::DSP::CSL::Biquad& q = displayBiquads[s];
        for (int j = 0; j < count; ++j) {
            // Points are spaced evenly in octaves: j = 0 gives 2^4.4285, about 21.5 Hz, and the
            // ten octaves end just short of 22050 Hz. With count = 10 each point is one octave
            // above the last.
            const double f = std::exp2(10.0 * j / count + 4.4285);
            const double omega = kTwoPi * f / sampleRate;
            // The negative angle makes z the one-sample delay, so b1 and a1 multiply z, and b2 and
            // a2 its square.
            const std::complex<double> z = std::polar(1.0, -omega);
            const std::complex<double> h = (q.b0 + q.b1 * z + q.b2 * z * z) / (1.0 + q.a1 * z + q.a2 * z * z);
            // Cascaded sections multiply, so the result is a linear gain, not decibels.
            values[j] *= std::abs(h);
        }
    }
}

int BEffectTRVGEQ::ModulationTargetIndex(int target) noexcept
{
    using E = OV::DSP::CSL::G_EQ;
    // Targets run from the LF band up to HF, while the converters above start at HF, so a target
    // number is not a parameter index. A target added without an entry here would read as index 0,
    // not -1.
    constexpr int kIndexes[kNumModulationTargets] = {E::kLFGain,  E::kLFFreq,  E::kLMFGain, E::kLMFFreq, E::kLMFQ,
                                                     E::kHMFGain, E::kHMFFreq, E::kHMFQ,    E::kHFGain,  E::kHFFreq};
    return target >= 0 && target < kNumModulationTargets ? kIndexes[target] : -1;
}

void BEffectTRVGEQ::SetModulationTarget(int target, const float* buffer, bool constant) noexcept
{
    const int index = ModulationTargetIndex(target);
    // The -1 for an unknown target must be caught before the cast, which would turn it into a huge
    // unsigned index.
    if (index >= 0)
        attachModulation(static_cast<unsigned>(index), buffer, constant);
}
