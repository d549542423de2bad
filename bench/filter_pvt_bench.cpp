// Channel-frames per second of the phaser, the two vowel filters and the Kelm filter: 2 channels
// (and 4, where one vector pass fills every lane), 512-frame blocks, the cutoff moving every block
// through a modulation buffer (one value per 32-frame step), so each step redesigns. The vowel
// filters run once on the scalar loop and once on the four-lane pass; the phaser and the Kelm
// filter have only a scalar loop.
#include "PoleFilterBench.h"

#include "Engine/Filter/BFilterPhaser.h"
#include "Engine/Filter/BFilterTarvo.h"
#include "Engine/Filter/BFilterVowel.h"

namespace {

using tessora::bench::ModulatedCutoff;

void phaser(benchmark::State& s) { ModulatedCutoff<BFilterPhaser>(s, false); }
void tarvo(benchmark::State& s) { ModulatedCutoff<BFilterTarvo>(s, false); }
void vowelA(benchmark::State& s, bool sse) { ModulatedCutoff<BFilterVowelA>(s, sse); }
void vowelB(benchmark::State& s, bool sse) { ModulatedCutoff<BFilterVowelB>(s, sse); }

} // namespace

BENCHMARK(phaser)->Arg(2)->Arg(4);
BENCHMARK(tarvo)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(vowelA, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(vowelA, sse, true)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(vowelB, scalar, false)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(vowelB, sse, true)->Arg(2)->Arg(4);
