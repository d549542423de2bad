/*
 * Triangle output, read from the shared triangle table by GenerateFromTable.
 */
#include "Engine/LFO/BLfoTriangle.h"

void BLfoTriangle::Generate(float* values, int count) { GenerateFromTable(wfTable_tri, values, count); }
