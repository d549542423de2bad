// Channel-frames per second of the four-pole filters and the band reject: 2 channels (and 4,
// where one vector pass fills every lane), 512-frame blocks, the cutoff moving every block through
// a modulation buffer (one value per 32-frame step), so each step redesigns the coefficients.
// Each class runs once on the scalar loop and once on the four-lane pass; the band reject's
// scalar loop sums in double.
#include "PoleFilterBench.h"

#include "Engine/Filter/BFilter4Pole.h"
#include "Engine/Filter/BFilter4PoleBR.h"

namespace {

using tessora::bench::ModulatedCutoff;

void fourPoleLP(benchmark::State& s, bool sse) { ModulatedCutoff<BFilter4PoleLP>(s, sse); }
void fourPoleHP(benchmark::State& s, bool sse) { ModulatedCutoff<BFilter4PoleHP>(s, sse); }
void fourPoleBP(benchmark::State& s, bool sse) { ModulatedCutoff<BFilter4PoleBP>(s, sse); }
void fourPoleBR(benchmark::State& s, bool sse) { ModulatedCutoff<BFilter4PoleBR>(s, sse); }

} // namespace

BENCHMARK_CAPTURE(fourPoleLP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleLP, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleHP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleHP, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleBP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleBP, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleBR, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(fourPoleBR, sse, true)->Arg(2)->Arg(4);
