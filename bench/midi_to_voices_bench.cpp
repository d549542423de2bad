// From MIDI to started voices, one host block at a time: a chord of 8 note-ons received at
// separate frames, committed, and run through the MIDI-in and timed-event runs of one 256-frame
// sub-block, which dispatch every note into the zones of its key (zones per key as the argument)
// and start their voices from the pool. Between blocks the voices are stopped and the notes
// dropped (untimed), since nothing renders or releases them yet.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kChord = 8;
constexpr int kFrames = 256;

void ensurePool()
{
    tessora::bench::EnsureGlobalPool();
    BOptions::numCPUsUsed = 1;
    BOptions::masterTune = 1.0f;
}

void dropVoicesAndNotes(BEngine& engine, BProgram& program)
{
    // Stopped one by one, so the playing counts the voice limits read start from 0 again.
    while (BVoice* voice = engine.voices.First())
        engine.StopVoice(voice);
    engine.voices.Clear();
    engine.noteEvents.Clear();
    program.heldNotesHead = nullptr;
    program.numHeldNotes = 0;
    program.firstVoice = nullptr;
    program.numVoices = 0;
    for (BGroup* group : program.groups) {
        group->firstVoice = nullptr;
        group->numVoices = 0;
    }
}

void BM_MIDIChordToVoices(benchmark::State& state)
{
    ensurePool();
    const int zonesPerKey = static_cast<int>(state.range(0));
    auto engine = std::make_unique<BEngine>();
    BBank* bank = engine->GetBank();
    if (bank->NewProgram(0) != BBank::Result::ok) {
        state.SkipWithError("no instrument");
        return;
    }
    BProgram* program = engine->GetProgram(0);
    bank->midiChannels[0] = 0;
    while (program->GetNumGroups() < zonesPerKey)
        program->AddGroup(-1, nullptr, false);
    auto sample = std::make_unique<BSample>(BFileName());
    const std::vector<float> audio(1000, 0.25f);
    sample->SetAudioF32(audio.data(), 1000, 1, 44100);
    for (int g = 0; g < zonesPerKey; ++g) {
        BZone* zone = program->GetZone(program->AddZone(g, nullptr));
        zone->lowKey = 36;
        zone->highKey = 96;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = 60;
        zone->SetSampleRef(sample.get());
    }
    program->CalculateNoteOnLookupTable();
    engine->maxNumVoices = kChord * zonesPerKey;
    engine->MaxNumVoicesChanged();
    // Every voice of the chord plays: no limit steals here.
    program->voiceLimits[0].maxNumVoices = kChord * zonesPerKey;

    for (auto _ : state) {
        for (int n = 0; n < kChord; ++n)
            engine->ReceiveMIDI(0x90, 48 + 3 * n, 100, 0, std::int64_t{n} * 16 * 1024, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
        engine->RunMIDIInEvents(kFrames);
        engine->RunEvents(kFrames);
        state.PauseTiming();
        if (engine->voices.Count() != kChord * zonesPerKey)
            state.SkipWithError("not every zone started a voice");
        dropVoicesAndNotes(*engine, *program);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChord * zonesPerKey);
    for (BZone* zone : program->zones)
        zone->SetSampleRef(nullptr);
}
BENCHMARK(BM_MIDIChordToVoices)->Arg(1)->Arg(4)->Arg(16);

} // namespace
