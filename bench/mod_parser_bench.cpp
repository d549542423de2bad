// One "modulate" run of a compiled modulation program per iteration, as the modulator-with-targets
// template runs it once per control value of a target: the plain combination of a generated
// program, $out := $in + $signal * $intensity, and the same with a transformation table,
// $out := $in + ftable($c, $signal) * $intensity. Built through the builders (as the grammar
// would build them); the source value moves every run. Counters report runs per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "Engine/Modulation/BModParser.h"

#include "BenchPool.h"

namespace {

std::unique_ptr<BModParser> Compile(bool withTable)
{
    tessora::bench::EnsureGlobalPool();
    auto parser = std::make_unique<BModParser>();
    BModParser* p = parser.get();
    ModPExpression* source = ModPMakeFromRegister(p, BModParser::kRegSignal);
    if (withTable) {
        // on init: make_table($c), then a curve in every entry
        ModPStatement* init = ModPMakeTable(p, BModParser::kRegC);
        for (int i = 0; i < BModParser::kTableEntries; ++i) {
            const float x = static_cast<float>(i) / 128.0f;
            init = ModPAppendStatement(
                p, init,
                ModPMakeTableAssignment(p, BModParser::kRegC, ModPMakeFromValue(p, static_cast<float>(i)),
                                        ModPMakeFromValue(p, x * x)));
        }
        ModPSetCallback(p, init, 'i');
        source = ModPMakeFromTable(p, BModParser::kRegC, source);
    }
    ModPExpression* sum = ModPMakeBinary(
        p, ModPMakeFromRegister(p, BModParser::kRegIn),
        ModPMakeBinary(p, source, ModPMakeFromRegister(p, BModParser::kRegIntensity), '*'), '+');
    ModPSetCallback(p, ModPMakeAssignment(p, BModParser::kRegOut, sum), 'm');
    parser->Reset();
    parser->Run(parser->initStatements);
    parser->registers[BModParser::kRegIn].value.f = 0.25f;
    parser->registers[BModParser::kRegIntensity].value.f = 0.5f;
    return parser;
}

void BM_Modulate(benchmark::State& state)
{
    const std::unique_ptr<BModParser> parser = Compile(state.range(0) != 0);
    float signal = 0.0f;
    for (auto _ : state) {
        signal += 0.0078125f;
        if (signal > 1.0f)
            signal = 0.0f;
        parser->registers[BModParser::kRegSignal].value.f = signal;
        parser->Run(parser->modulateStatements);
        benchmark::DoNotOptimize(parser->registers[BModParser::kRegOut].value.f);
    }
    state.counters["runs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Modulate)->ArgName("ftable")->Arg(0)->Arg(1);
