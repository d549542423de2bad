// An engine-parameter write from a script side by side with the same write made directly, in one
// run: (a) a note callback of a compiled script whose one statement is
// set_engine_par($ENGINE_PAR_VOLUME, 500000, -1, -1, -1), run through RunCallback; (b) the
// instrument volume written through BEngine::IO_SetEnginePar with the address and value the
// statement produces, and the changed-by-script mark the statement leaves. Both run on the thread
// the engine takes for its audio thread, as a playing instrument runs its callbacks. The "write"
// counter is the time per write; the run ends with the script's fastest repetition over the
// direct one's (target: at most 1.5), and two references that show where the difference lies: the
// callback run alone and DoSetEnginePar without the interpreter.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParTag.h"
#include "Engine/Parameters/BParVal.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "Core/BSIMDFeatures.h"
#include "gp/SystemInfo.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWritesPerBatch = 256;
constexpr int kProgramIdx = 0;
constexpr int kScriptSlot = 1;
constexpr float kVolume = 0.5f;

const char kScript[] = R"(
on init
end on

on note
    set_engine_par($ENGINE_PAR_VOLUME, 500000, -1, -1, -1)
end on
)";

void perWrite(benchmark::State& state)
{
    state.counters["write"] = benchmark::Counter(kWritesPerBatch, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
}

// An engine whose slot 0 holds one instrument, with this thread as its audio thread.
struct Instrument {
    Instrument()
    {
        tessora::bench::EnsureGlobalPool();
        engine = std::make_unique<BEngine>();
        if (engine->GetBank()->NewProgram(kProgramIdx) != BBank::Result::ok)
            return;
        program = engine->GetProgram(kProgramIdx);
        // The system scripts exist, so that the MIDI update at the end of init does not recompile
        // the instrument.
        if (program != nullptr)
            engine->GenerateSysScript(kProgramIdx, false);
    }
    ~Instrument()
    {
        if (engine != nullptr)
            engine->GetJobManager()->AudioProcessingWasStopped();
    }
    // The timed region runs inside one block of the audio thread.
    void enterBlock() { engine->GetJobManager()->EnterProcess(); }
    void leaveBlock() { engine->GetJobManager()->LeaveProcess(); }
    float volume() const
    {
        return engine->IO_GetEnginePar(kProgramIdx, parVolume, BParProperties::repUnity, -1, -1, -1).GetF();
    }

    std::unique_ptr<BEngine> engine;
    BProgram* program = nullptr;
};

void BM_ScriptSetEnginePar(benchmark::State& state)
{
    Instrument instrument;
    if (instrument.program == nullptr) {
        state.SkipWithError("no instrument");
        return;
    }
    auto parser = std::make_unique<BScriptParser>(instrument.engine.get());
    parser->SetEnvironment(kProgramIdx, kScriptSlot);
    parser->ReadScript(kScript, false, false);
    if (parser->GetNumErrors() != 0 || parser->GetFirstCallback(MPrsCallback::kNote) == nullptr) {
        state.SkipWithError(("the script does not compile: " + parser->GetFirstErrorText()).c_str());
        return;
    }
    parser->RunCallback(MPrsCallback::kInit, nullptr);
    instrument.enterBlock();
    for (auto _ : state)
        for (int n = 0; n < kWritesPerBatch; ++n)
            benchmark::DoNotOptimize(parser->RunCallback(MPrsCallback::kNote, nullptr));
    instrument.leaveBlock();
    if (std::fabs(instrument.volume() - kVolume) > 1e-6f ||
        !instrument.engine->IO_ScriptChangedPar(kProgramIdx, parVolume))
        state.SkipWithError("the script did not set the instrument volume");
    perWrite(state);
}
BENCHMARK(BM_ScriptSetEnginePar)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// For reading the gap: the callback run alone (one assignment instead of the write), and the
// parser's set_engine_par member called directly with the statement's operands.
void BM_ScriptCallbackOnly(benchmark::State& state)
{
    Instrument instrument;
    auto parser = std::make_unique<BScriptParser>(instrument.engine.get());
    parser->SetEnvironment(kProgramIdx, kScriptSlot);
    parser->ReadScript("on init\n    declare $x\nend on\non note\n    $x := 1\nend on\n", false, false);
    if (parser->GetNumErrors() != 0) {
        state.SkipWithError("the script does not compile");
        return;
    }
    parser->RunCallback(MPrsCallback::kInit, nullptr);
    instrument.enterBlock();
    for (auto _ : state)
        for (int n = 0; n < kWritesPerBatch; ++n)
            benchmark::DoNotOptimize(parser->RunCallback(MPrsCallback::kNote, nullptr));
    instrument.leaveBlock();
    perWrite(state);
}
BENCHMARK(BM_ScriptCallbackOnly)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_DoSetEnginePar(benchmark::State& state)
{
    constexpr int kVolumeConstant = 138; // $ENGINE_PAR_VOLUME
    Instrument instrument;
    if (instrument.program == nullptr) {
        state.SkipWithError("no instrument");
        return;
    }
    auto parser = std::make_unique<BScriptParser>(instrument.engine.get());
    parser->SetEnvironment(kProgramIdx, kScriptSlot);
    instrument.enterBlock();
    for (auto _ : state)
        for (int n = 0; n < kWritesPerBatch; ++n)
            benchmark::DoNotOptimize(parser->DoSetEnginePar(kVolumeConstant, 500000, -1, -1, -1, false));
    instrument.leaveBlock();
    perWrite(state);
}
BENCHMARK(BM_DoSetEnginePar)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_IOSetEnginePar(benchmark::State& state)
{
    Instrument instrument;
    if (instrument.program == nullptr) {
        state.SkipWithError("no instrument");
        return;
    }
    BEngine& engine = *instrument.engine;
    instrument.enterBlock();
    for (auto _ : state) {
        for (int n = 0; n < kWritesPerBatch; ++n) {
            const BParVal value(static_cast<float>(500000) * 1.0e-6f);
            benchmark::DoNotOptimize(engine.IO_SetEnginePar(kProgramIdx, parVolume, BParProperties::repUnity, value,
                                                            -1, -1, -1, true, true, true));
            engine.ScriptChangedPar(kProgramIdx, parVolume);
        }
    }
    instrument.leaveBlock();
    if (std::fabs(instrument.volume() - kVolume) > 1e-6f)
        state.SkipWithError("the write did not set the instrument volume");
    perWrite(state);
}
BENCHMARK(BM_IOSetEnginePar)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Keeps each benchmark's fastest time per write for the closing line.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const auto counter = run.counters.find("write");
            if (counter == run.counters.end())
                continue;
            // The fastest repetition: the machine's other load only ever adds time.
            const double ns = counter->second.value * 1e9;
            const auto [it, inserted] = nsPerWrite.try_emplace(run.run_name.function_name, ns);
            if (!inserted && ns < it->second)
                it->second = ns;
        }
    }
    std::map<std::string, double> nsPerWrite;
};

} // namespace

// A main of its own, so that one run prints the ratio; the processor probe runs first, as in the
// shared main.
int main(int argc, char** argv)
{
    OV::GP::SystemInfo::init();
    BSIMDFeatures::Check();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& t = reporter.nsPerWrite;
    const auto script = t.find("BM_ScriptSetEnginePar");
    const auto direct = t.find("BM_IOSetEnginePar");
    if (script != t.end() && direct != t.end() && direct->second > 0.0) {
        const double ratio = script->second / direct->second;
        std::printf("\nper write: script %.1f ns, IO_SetEnginePar %.1f ns; script / direct = %.2f (target at most "
                    "1.50: %s)\n",
                    script->second, direct->second, ratio, ratio <= 1.5 ? "met" : "MISSED");
    }
    const auto callback = t.find("BM_ScriptCallbackOnly");
    const auto member = t.find("BM_DoSetEnginePar");
    if (callback != t.end() && member != t.end())
        std::printf("of which: callback run alone %.1f ns; DoSetEnginePar called directly %.1f ns\n", callback->second,
                    member->second);
    return 0;
}
