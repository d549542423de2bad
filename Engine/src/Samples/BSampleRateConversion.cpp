/*
 * Resamples by cubic Lagrange interpolation through four neighbouring frames, one output per call,
 * with history standing in for frames before the input and zero for those past its end.
 */
#include "Engine/Samples/BSampleRateConversion.h"

float BSampleRateConversion::ProcessOneStep() noexcept
{
    auto at = [&](int i) -> double {
        if (i >= 0)
            return i < inputLength ? input[i] : 0.0;
        return i >= -4 ? history[4 + i] : 0.0;
    };
    const double y0 = at(inputPosition - 3);
    const double y1 = at(inputPosition - 2);
    const double y2 = at(inputPosition - 1);
    const double y3 = at(inputPosition);
    // The nodes sit at x = 0 to 3, so the output lies between y1 and y2.
    const double x = fraction + 1.0;
    const double out = -y0 * (x - 1) * (x - 2) * (x - 3) / 6 + y1 * x * (x - 2) * (x - 3) / 2 -
                       y2 * x * (x - 1) * (x - 3) / 2 + y3 * x * (x - 1) * (x - 2) / 6;
    fraction += step;
    const double whole = static_cast<double>(static_cast<long long>(fraction));
    inputPosition += static_cast<int>(whole);
    fraction -= whole;
    return static_cast<float>(out);
}
