/*
 * Supplies the neutral behaviour and shared tools behind the filter classes: taken alone it copies
 * input to output, reports a cutoff of 0 and draws no response. The stored filter type selects the
 * law that turns a typed cutoff into a unity value. Two-pole sections can be multiplied out by
 * ConvoluteCoefs and the result given to GetMagnitudeResponse, which expects the same coefficient
 * signs. The SSE copy helpers work as a pair around a four-lane loop: one fills
 * data.auxInterleave, the loop works on it in place, the other writes it back.
 */
#include "Engine/Filter/BFilterBase.h"

#include "Parameters/BParConversionText.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Filter/IDSPCore/FilterDJ.h"
#include "Engine/Filter/IDSPCore/FilterDaft.h"
#include "Engine/Filter/IDSPCore/FilterLadder.h"
#include "Engine/Filter/IDSPCore/FilterMultiSV.h"
#include "Engine/Filter/IDSPCore/FilterSV.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

namespace TFX = OV::TESSORAFX;

bool in(unsigned v, unsigned lo, unsigned hi) noexcept { return v >= lo && v <= hi; }

// Pitch of a frequency less 20 semitones, over 100, limited to 0..1: the law of the legacy
// ladder and the Kelm filter.
float legacyPitchUnity(float hz)
{
    // 440 Hz gives pitch 69 and so unity 0.49; 0 Hz gives minus infinity, which the clamp turns
    // into 0.
    const double pitch = 12.0 * std::log(static_cast<double>(hz)) / std::log(2.0) + 240.0 - 276.376316;
    return ParConv::clamp(static_cast<float>((pitch - 20.0) / 100.0), 0.0f, 1.0f);
}

} // namespace

bool BFilterBase::setTypeFromTessoraEnum(unsigned type) {
    // A number above the limit is refused and the earlier type stays. Numbers inside the limit are
    // stored without checking that a filter exists for them.
    if (type > kMaxFilterType)
        return false;
    m_filterType = type;
    return true;
}

void BFilterBase::CopyCoefficients(BSoundObj* from) {
    BEffectPassThrough::CopyCoefficients(from);
    // The cast yields null for a null source or one that is not a filter, and the type is then
    // kept.
    if (auto* other = dynamic_cast<BFilterBase*>(from); other != nullptr && other != this)
        m_filterType = other->m_filterType;
}

float BFilterBase::GetCutoffFreq() const { return 0.0f; }

float BFilterBase::GetCuttofDisplay2Unity(const char* text) const {
    const char* cleaned = BString::MakeNumInputSafe(text != nullptr ? text : "");
    float hz = static_cast<float>(ParConv::leadingNumber(cleaned));
    const std::size_t length = std::strlen(cleaned);
    // A last character 'k' means thousands: a leading 1.5 becomes 1500 Hz. The length test keeps a
    // lone "k" from counting as a number with a suffix.
    if (length >= 2 && cleaned[length - 1] == 'k')
        hz *= 1000.0f;
    return GetCuttofDisplay2UnityInt(hz);
}

float BFilterBase::GetCuttofDisplay2UnityInt(float hz) const {
    // The ranges follow those in BEffectFactory::CreateFilter, so a renumbering must touch both. A
    // type with no branch here leaves u at 0.
    const unsigned t = m_filterType;
    float u = 0.0f;
    if (in(t, 13, 15))
        u = hz / 100.0f; // phaser and vowels: the cutoff is shown as a percentage
    else if (t == 16 || t == 17)
        u = legacyPitchUnity(hz);
    else if (t == 19)
        u = static_cast<float>((12.0 * std::log2(static_cast<double>(hz) / 440.0) + 69.0 - 20.0) / 111.0);
    else if (in(t, 22, 33))
        u = TFX::FilterLadder::NatToUnity(TFX::FilterLadder::kCutoff, hz);
    else if (in(t, 36, 37))
        u = TFX::FilterSV1::NatToUnity(TFX::FilterSV1::kCutoff, hz);
    else if (in(t, 40, 42))
        u = TFX::FilterSV2::NatToUnity(TFX::FilterSV2::kCutoff, hz);
    else if (in(t, 45, 48))
        u = TFX::FilterSV4::NatToUnity(TFX::FilterSV4::kCutoff, hz);
    else if (in(t, 51, 54))
        u = TFX::FilterSV6::NatToUnity(TFX::FilterSV6::kCutoff, hz);
    else if (in(t, 57, 59))
        u = TFX::FilterMultiSV::NatToUnity(TFX::FilterMultiSV::kCutoff, hz);
    else if (in(t, 62, 63))
        u = TFX::FilterDaft::NatToUnity(TFX::FilterDaft::kCutoff, hz);
    else if (in(t, 70, 78))
        u = TFX::FilterDJ::NatToUnity(TFX::FilterDJ::kCutoff, hz);
    else if (t == 82)
        u = TFX::FilterLadderExtRange::NatToUnity(TFX::FilterLadderExtRange::kCutoff, hz);
    return ParConv::finiteUnity(u);
}

void BFilterBase::ProcessInt(BProcessData&, int first, int count, bool write) {
    // A bad range leaves the output untouched rather than partly written.
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
    for (int c = 0; c < numChannelsIn && c < kMaxChannels; ++c) {
        const float* src = srcBuf[c];
        float* dst = dstBuf[c];
        if (src == nullptr || dst == nullptr)
            continue;
        // With write false the input is added to what the buffer already holds.
        for (int n = first; n < first + count; ++n)
            dst[n] = write ? src[n] : dst[n] + src[n];
    }
}

void BFilterBase::GetMagnitudeResponse(double*, int) {}

// Coefficients are indexed by delay: num[0] applies to the current sample, and den[k] is the
// feedback gain of the output k samples back, with a plus sign in the difference equation. With
// write false the curve is added to out.
void BFilterBase::GetMagnitudeResponse(double* num, double* den, int order, double* out, int count, float gain,
                                       bool write, bool zPlane) {
    if (!zPlane || num == nullptr || den == nullptr || out == nullptr || order < 0 || order > kMaxResponseOrder)
        return;
    std::complex<double> zn[kMaxResponseOrder + 1];
    std::complex<double> zd[kMaxResponseOrder + 1];
    for (int n = 0; n <= order; ++n) {
        // Reversed, so that index n goes with the nth power of z. Numerator and denominator are
        // both scaled by z to the order, which leaves their ratio unchanged.
        zn[n] = num[order - n];
        // The feedback gains change sign on moving to the denominator; its leading term is always
        // 1, so den[0] is never read.
        zd[n] = n < order ? -den[order - n] : 1.0;
    }
    for (int i = 0; i < count; ++i) {
        // Ten octaves, spaced evenly in pitch: 21.5 Hz at i = 0, about 689 Hz halfway, just under
        // 22050 Hz at the end.
        const double f = std::exp2(10.0 * i / count + 4.4285);
        const double w = kPi * f / kDisplayNyquist;
        std::complex<double> x(std::cos(w), std::sin(w));
        const std::complex<double> h = EvalResponse(zn, zd, order, x);
        const double value = std::hypot(h.real(), h.imag()) * gain;
        out[i] = write ? value : out[i] + value;
    }
}

std::complex<double> BFilterBase::EvalResponse(std::complex<double>* num, std::complex<double>* den, int order,
                                               std::complex<double>& x) {
    // Horner's scheme from the highest power down; for order 2 it forms (num[2] x + num[1]) x +
    // num[0]. Both arrays need order + 1 entries.
    std::complex<double> n = num[order];
    std::complex<double> d = den[order];
    for (int k = order - 1; k >= 0; --k) {
        n = n * x + num[k];
        d = d * x + den[k];
    }
    return n / d;
}

// Multiplies two or three two-pole sections into one polynomial pair, for order 4 or 6; another
// order leaves num and den unwritten. Both outputs need order + 1 entries.
template <typename T>
void BFilterBase::ConvoluteCoefs(BZCoef2Pole<T>* sections, int order, double* num, double* den) {
    if (sections == nullptr || num == nullptr || den == nullptr || (order != 4 && order != 6))
        return;
    // The products start as the constant 1 and grow by two coefficients per section: 1, 3, 5, then
    // 7, which is the array size.
    long double pn[7] = {1.0L};
    long double pd[7] = {1.0L};
    int len = 1;
    for (int s = 0; s < order / 2; ++s) {
        const long double bn[3] = {sections[s].b0, sections[s].b1, sections[s].b2};
        const long double bd[3] = {1.0L, -static_cast<long double>(sections[s].c1),
                                   -static_cast<long double>(sections[s].c2)};
        long double qn[7] = {};
        long double qd[7] = {};
        for (int i = 0; i < len; ++i)
            for (int j = 0; j < 3; ++j) {
                qn[i + j] += pn[i] * bn[j];
                qd[i + j] += pd[i] * bd[j];
            }
        len += 2;
        for (int i = 0; i < len; ++i) {
            pn[i] = qn[i];
            pd[i] = qd[i];
        }
    }
    for (int i = 0; i <= order; ++i) {
        num[i] = static_cast<double>(pn[i]);
        // Negated back to feedback gains, the form GetMagnitudeResponse takes. Two sections with
        // c1 = 0.5 and c2 = 0 multiply to 1, -1, 0.25, so den becomes -1, 1, -0.25, 0, 0.
        den[i] = static_cast<double>(-pd[i]);
    }
}

// The template body lives in this source file, so each sample type used elsewhere needs its
// instantiation here.
template void BFilterBase::ConvoluteCoefs<float>(BZCoef2Pole<float>*, int, double*, double*);
template void BFilterBase::ConvoluteCoefs<double>(BZCoef2Pole<double>*, int, double*, double*);

void BFilterBase::CopySrcToAuxBuf_SSE(BProcessData& data, int firstChannel, int channels, int frames,
                                      int firstFrame) const {
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    channels = std::clamp(channels, 0, 4);
    float* scratch = data.auxInterleave;
    // Clears all four lanes before the range test, so that missing channels, null buffers and a
    // refused range read as silence instead of old scratch data.
    std::fill(scratch, scratch + 4 * frames, 0.0f);
    if (firstFrame < 0 || firstFrame + frames > EngineConfig::kMaxBlockFrames)
        return;
    // Frame n of lane c lands at 4n + c: frame 5 of lane 2 is element 22.
    for (int c = 0; c < channels; ++c) {
        const int ch = firstChannel + c;
        const float* src = ch >= 0 && ch < kMaxChannels ? srcBuf[ch] : nullptr;
        if (src == nullptr)
            continue;
        for (int n = 0; n < frames; ++n)
            scratch[4 * n + c] = src[firstFrame + n];
    }
}

void BFilterBase::CopyAuxToDestBuf_SSE(BProcessData& data, int firstChannel, int channels, int frames,
                                       int firstFrame, bool write) const {
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    channels = std::clamp(channels, 0, 4);
    // Here a refused range leaves the destination as it was.
    if (firstFrame < 0 || firstFrame + frames > EngineConfig::kMaxBlockFrames)
        return;
    const float* scratch = data.auxInterleave;
    for (int c = 0; c < channels; ++c) {
        const int ch = firstChannel + c;
        float* dst = ch >= 0 && ch < kMaxChannels ? dstBuf[ch] : nullptr;
        if (dst == nullptr)
            continue;
        for (int n = 0; n < frames; ++n)
            dst[firstFrame + n] = write ? scratch[4 * n + c] : dst[firstFrame + n] + scratch[4 * n + c];
    }
}

// The comparison is strict and by magnitude; an empty array, or one holding not-a-number values
// alone, counts as silent.
bool BFilterBase::HistoryHasSignal(const float* values, int count) noexcept {
    for (int i = 0; i < count; ++i)
        if (std::fabs(values[i]) > kSignalThreshold)
            return true;
    return false;
}
