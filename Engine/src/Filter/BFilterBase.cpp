#include "Engine/Filter/BFilterBase.h"

#include "BParConversionText.h"
#include "Engine/Filter/IDSPCore/FilterDJ.h"
#include "Engine/Filter/IDSPCore/FilterDaft.h"
#include "Engine/Filter/IDSPCore/FilterExtRangeCutoff.h"
#include "Engine/Filter/IDSPCore/FilterLadder.h"
#include "Engine/Filter/IDSPCore/FilterMultiSV.h"
#include "Engine/Filter/IDSPCore/FilterSV.h"

#include <cmath>
#include <cstring>

namespace {

namespace TFX = OV::TESSORAFX;

bool in(unsigned v, unsigned lo, unsigned hi) noexcept { return v >= lo && v <= hi; }

// Pitch of a frequency less 20 semitones, over 100, limited to 0..1: the law of the legacy
// ladder and the Kelm filter.
float legacyPitchUnity(float hz)
{
    const double pitch = 12.0 * std::log(static_cast<double>(hz)) / std::log(2.0) + 240.0 - 276.376316;
    return ParConv::clamp(static_cast<float>((pitch - 20.0) / 100.0), 0.0f, 1.0f);
}

} // namespace

bool BFilterBase::setTypeFromTessoraEnum(unsigned type) {
    if (type > kMaxFilterType)
        return false;
    m_filterType = type;
    return true;
}

void BFilterBase::CopyCoefficients(BSoundObj* from) {
    BEffectPassThrough::CopyCoefficients(from);
    if (auto* other = dynamic_cast<BFilterBase*>(from); other != nullptr && other != this)
        m_filterType = other->m_filterType;
}

float BFilterBase::GetCutoffFreq() const { return 0.0f; }

float BFilterBase::GetCuttofDisplay2Unity(const char* text) const {
    const char* cleaned = BString::MakeNumInputSafe(text != nullptr ? text : "");
    float hz = static_cast<float>(ParConv::leadingNumber(cleaned));
    const std::size_t length = std::strlen(cleaned);
    if (length >= 2 && cleaned[length - 1] == 'k')
        hz *= 1000.0f;
    return GetCuttofDisplay2UnityInt(hz);
}

float BFilterBase::GetCuttofDisplay2UnityInt(float hz) const {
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
