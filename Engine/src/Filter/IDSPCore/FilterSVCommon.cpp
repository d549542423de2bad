/*
 * Evaluates one second-order stage on the imaginary axis for the response curves; w is an angular
 * frequency, as displayOmega returns, while hz is in plain hertz.
 */
#include "Engine/Filter/IDSPCore/FilterSVCommon.h"

#include "Engine/Filter/BFilterBase.h"

namespace OV::TESSORAFX::SV {

double stageMagnitude(double w, double d, const Modes& m, double hz)
{
    std::complex<double> num[3], den[3];
    stagePrototype(w, d, m, num, den);
    std::complex<double> s(0.0, 2.0 * BFilterBase::kPi * hz);
    return std::abs(BFilterBase::EvalResponse(num, den, 2, s));
}

double displayOmega(float cutoffUnity) { return 2.0 * BFilterBase::kPi * SVCutoff::hz(unitClamp(cutoffUnity)); }

} // namespace OV::TESSORAFX::SV
