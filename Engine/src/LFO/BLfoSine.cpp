/*
 * Sine output, read from the shared sine table by GenerateFromTable.
 */
#include "Engine/LFO/BLfoSine.h"

void BLfoSine::Generate(float* values, int count) { GenerateFromTable(wfTable_sin, values, count); }
