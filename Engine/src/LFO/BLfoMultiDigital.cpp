/*
 * Computes the mix arithmetically, apart from the sine table, so edges are hard.
 */
#include "Engine/LFO/BLfoMultiDigital.h"

void BLfoMultiDigital::Generate(float* values, int count)
{
    GenerateMix(*this, values, count, [this](double x) {
        double s = 2.0 * x;
        // Folds the doubled phase: x = 0.75 gives s = 0.5.
        if (s > 1.0)
            s -= 1.0;
        float y = -ReadLTable(wfTable_sin, x) * levelSine;
        y -= static_cast<float>(1.0 - 2.0 * s) * levelSawtooth;
        y += static_cast<float>(4.0 * (x < 0.5 ? x - 0.25 : 0.75 - x)) * levelTriangle;
        return y - (pulseWidth > x ? 1.0f : -1.0f) * levelRectangle;
    });
}
