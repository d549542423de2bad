#pragma once
// The state-variable filter cores OV::TESSORAFX::FilterSV1, FilterSV2, FilterSV4 and FilterSV6
// (one header each) with their shared cutoff law SVCutoff (pitch 115 u + 20, about 26 Hz to
// 19.9 kHz).

#include "Engine/Filter/IDSPCore/FilterSV1.h"
#include "Engine/Filter/IDSPCore/FilterSV2.h"
#include "Engine/Filter/IDSPCore/FilterSV4.h"
#include "Engine/Filter/IDSPCore/FilterSV6.h"
