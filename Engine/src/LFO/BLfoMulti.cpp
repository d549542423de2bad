/*
 * Mixes four table waveforms by level, the triangle added and the others subtracted.
 */
#include "Engine/LFO/BLfoMulti.h"

void BLfoMulti::Generate(float* values, int count)
{
    GenerateMix(*this, values, count, [this](double x) {
        float y = -ReadLTable(wfTable_sin, x) * levelSine;
        y -= ReadLTable(wfTable_saw, 2.0 * x) * levelSawtooth;
        // The 0.75 offset starts the triangle at its trough.
        y += ReadLTable(wfTable_tri, x + 0.75) * levelTriangle;
        return y - ReadLTable_rect(x, pulseWidth) * levelRectangle;
    });
}
