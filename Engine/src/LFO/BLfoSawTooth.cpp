/*
 * Sawtooth output, read from the shared saw table by GenerateFromTable.
 */
#include "Engine/LFO/BLfoSawTooth.h"

void BLfoSawTooth::Generate(float* values, int count) { GenerateFromTable(wfTable_saw, values, count); }
