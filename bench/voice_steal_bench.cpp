// Choosing the voice a limit takes away: FindAndKillVoice walks the whole voice pool once per
// exceeded limit, on the audio thread, for every voice start over a limit. Pools of 16 to 1024
// playing voices of one instrument with distinct ages, kill oldest with prefer released (the
// default limit); a quarter of the keys released, so the released search finds its victim. The
// victim is put back to playing after each search (a few stores, timed with it).

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Voice/BVoiceLimit.h"
#include "Engine/Model/BZone.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void BM_FindAndKillVoice(benchmark::State& state)
{
    tessora::bench::EnsureGlobalPool();
    BOptions::numCPUsUsed = 1;
    const int numVoices = static_cast<int>(state.range(0));
    auto engine = std::make_unique<BEngine>();
    BBank* bank = engine->GetBank();
    if (bank->NewProgram(0) != BBank::Result::ok) {
        state.SkipWithError("no instrument");
        return;
    }
    BProgram* program = engine->GetProgram(0);
    bank->midiChannels[0] = 0;
    auto sample = std::make_unique<BSample>(BFileName());
    const std::vector<float> audio(1000, 0.25f);
    sample->SetAudioF32(audio.data(), 1000, 1, 44100);
    BZone* zone = program->GetZone(program->AddZone(0, nullptr));
    zone->lowKey = 0;
    zone->highKey = 127;
    zone->lowVelocity = 1;
    zone->highVelocity = 127;
    zone->rootKey = 60;
    zone->SetSampleRef(sample.get());
    program->CalculateNoteOnLookupTable();
    engine->maxNumVoices = numVoices;
    engine->MaxNumVoicesChanged();
    program->voiceLimits[0].maxNumVoices = numVoices;

    // Notes of one sub-block each, so the note pool never fills.
    for (int i = 0; i < numVoices; ++i) {
        engine->ReceiveMIDI(0x90, i % 128, 100, 0, 0, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
        engine->RunMIDIInEvents(64);
        engine->RunEvents(64);
    }
    if (engine->voices.Count() != numVoices) {
        state.SkipWithError("not every note started a voice");
        return;
    }
    std::uint32_t age = static_cast<std::uint32_t>(numVoices);
    for (BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v)) {
        v->age = 64 * age--;
        v->keyDown = age % 4 != 0;
    }

    const BVoiceLimit limit; // kill oldest, prefer released, 10 ms
    for (auto _ : state) {
        const bool killed = engine->FindAndKillVoice(nullptr, limit);
        benchmark::DoNotOptimize(killed);
        for (BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v)) {
            if (v->state == BVoice::kFadingOut) {
                v->state = BVoice::kPlaying;
                v->endAfterFade = false;
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * numVoices);
    zone->SetSampleRef(nullptr);
}
BENCHMARK(BM_FindAndKillVoice)->RangeMultiplier(4)->Range(16, 1024);

} // namespace
