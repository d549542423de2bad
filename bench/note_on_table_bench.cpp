// Rebuilding an instrument's note-on lookup table after a mapping edit, for 10,000 zones, beside
// the least any rebuild does: one pass that copies the zones' key ranges. The table build is
// bound to stay within 3x of the copy for zones of one key (about 80 zones a key, all within the
// per-key lists' inline room); zones of three keys overflow that room and show its cost.
#include "BenchPool.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "gp/SharedAudioObjectSync.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr int kZones = 10000;

// kZones zones of keysPerZone keys each, their low keys spread over the keyboard in zone order as
// an instrument's layers and round robins would be.
BProgram* MakeInstrument(OV::GP::SharedAudioObjectSync& sync, int keysPerZone)
{
    tessora::bench::EnsureGlobalPool();
    BProgram* program = BProgram::Create(nullptr, &sync, 0);
    if (program == nullptr)
        return nullptr;
    for (int i = 0; i < kZones; ++i) {
        const int idx = program->AddZone(0, nullptr);
        if (idx < 0)
            break;
        BZone& zone = *program->zones[static_cast<std::size_t>(idx)];
        const int low = (i * 37) % 128;
        zone.lowKey = static_cast<std::int16_t>(low);
        zone.highKey = static_cast<std::int16_t>(low + keysPerZone - 1 > 127 ? 127 : low + keysPerZone - 1);
    }
    return program;
}

void BM_CopyZoneKeyRanges(benchmark::State& state)
{
    OV::GP::SharedAudioObjectSync sync;
    BProgram* program = MakeInstrument(sync, static_cast<int>(state.range(0)));
    if (program == nullptr || program->GetNumZones() != kZones) {
        state.SkipWithError("no instrument of 10,000 zones");
        return;
    }
    std::vector<std::pair<std::int16_t, std::int16_t>> ranges(kZones);
    for (auto _ : state) {
        for (int i = 0; i < kZones; ++i) {
            const BZone* zone = program->zones[static_cast<std::size_t>(i)];
            ranges[static_cast<std::size_t>(i)] = {zone->lowKey, zone->highKey};
        }
        benchmark::DoNotOptimize(ranges.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kZones);
    BProgram::Destroy(program);
}
BENCHMARK(BM_CopyZoneKeyRanges)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_CalculateNoteOnLookupTable(benchmark::State& state)
{
    OV::GP::SharedAudioObjectSync sync;
    BProgram* program = MakeInstrument(sync, static_cast<int>(state.range(0)));
    if (program == nullptr || program->GetNumZones() != kZones) {
        state.SkipWithError("no instrument of 10,000 zones");
        return;
    }
    for (auto _ : state) {
        program->CalculateNoteOnLookupTable();
        benchmark::DoNotOptimize(program->noteOnLookupTable.peek());
    }
    state.SetItemsProcessed(state.iterations() * kZones);
    BProgram::Destroy(program);
}
BENCHMARK(BM_CalculateNoteOnLookupTable)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
