// Channel-frames per second of the one-, two- and six-pole filters: 2 channels, 512-frame blocks,
// the cutoff moving every block through a modulation buffer (one value per 32-frame step), so each
// step redesigns the coefficients. The two- and six-pole classes run once on the scalar loop
// and once on the four-lane pass, also with four channels, where one pass fills every lane.
#include "PoleFilterBench.h"

#include "Engine/Filter/BFilter1Pole.h"
#include "Engine/Filter/BFilter2Pole.h"
#include "Engine/Filter/BFilter6Pole.h"

namespace {

using tessora::bench::ModulatedCutoff;

void onePoleLP(benchmark::State& s, bool sse) { ModulatedCutoff<BFilter1PoleLP>(s, sse); }
void onePoleHP(benchmark::State& s, bool sse) { ModulatedCutoff<BFilter1PoleHP>(s, sse); }
void twoPoleBP(benchmark::State& s, bool sse) { ModulatedCutoff<BFilter2PoleBP>(s, sse); }
void twoPoleLP(benchmark::State& s, bool sse) { ModulatedCutoff<BFilter2PoleLP>(s, sse); }
void twoPoleHP(benchmark::State& s, bool sse) { ModulatedCutoff<BFilter2PoleHP>(s, sse); }
void sixPoleLP(benchmark::State& s, bool sse) { ModulatedCutoff<BFilter6PoleLP>(s, sse); }

} // namespace

BENCHMARK_CAPTURE(onePoleLP, scalar, false)->Arg(2);
BENCHMARK_CAPTURE(onePoleHP, scalar, false)->Arg(2);
BENCHMARK_CAPTURE(twoPoleBP, scalar, false)->Arg(2);
BENCHMARK_CAPTURE(twoPoleLP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(twoPoleLP, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(twoPoleHP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(twoPoleHP, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(sixPoleLP, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(sixPoleLP, sse, true)->Arg(2)->Arg(4);
