// The Ferrox amplifier model beside Debian's amp plugins, in one run: two channels of noise at 44.1
// and 96 kHz in blocks of 256 frames. Ferrox runs beside caps' AmpVTS (LADSPA, one instance per
// channel, oversampling control "over" = 1, its four-times setting) and beside guitarix's
// gx_amp_stereo (LV2, one stereo instance, its default model, tone stack and cabinet). The time
// is ours in stereo; the counters give each side's nanoseconds per channel frame, x_peer = ours /
// peer and x_mono = our mono-switch cost / our stereo cost. Without a plugin the benchmark skips
// with the host's reason.
// Both sides run in the engine's block environment (denormals flushed).

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectFerrox.h"
#include "Engine/Parameters/BParFX.h"

#include "AmpPeerBench.h"
// Named here as well: the build links liblilv into the benches that name its host.
#include "Lv2Host.h"

#include <functional>

namespace {

std::function<void(BParFX&)> ferroxValues(bool mono)
{
    return [mono](BParFX& b) {
        b.ferrox.channelSwitch = true;
        b.ferrox.fe_prenormal = 0.5f;
        b.ferrox.fe_preoverdrive = 0.5f;
        b.ferrox.fe_master = 0.5f;
        b.ferrox.fe_presence = 0.5f;
        b.ferrox.fe_depth = 0.5f;
        b.ferrox.fe_treble = 0.5f;
        b.ferrox.fe_mid = 0.5f;
        b.ferrox.fe_bass = 0.5f;
        b.ferrox.mono = mono;
    };
}

const tessora::bench::AmpMaker kFerrox =
    tessora::bench::AmpMakerOf<BEffectFerrox>(BParFX::typeFerrox, ferroxValues);

void BM_FerroxVsAmpVTS(benchmark::State& state)
{
    tessora::bench::RunAmpVsAmpVTS(state, kFerrox);
}

void BM_FerroxVsGxAmpStereo(benchmark::State& state)
{
    tessora::bench::RunAmpVsGxAmpStereo(state, kFerrox);
}

} // namespace

BENCHMARK(BM_FerroxVsAmpVTS)->Arg(44100)->Arg(96000)->UseManualTime();
BENCHMARK(BM_FerroxVsGxAmpStereo)->Arg(44100)->Arg(96000)->UseManualTime();
