// The benchmarks' main. The processor probe runs first, as the program's start-up runs it: the
// engine picks its vector paths by the flags it fills, which read false until then. Every
// benchmark runs in the render threads' float environment (flush-to-zero, denormals-are-zero),
// whatever libraries its executable happens to load.

#include "Core/BSIMDFeatures.h"
#include "gp/FloatEnv.h"
#include "gp/SystemInfo.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    OV::GP::SystemInfo::init();
    BSIMDFeatures::Check();
    OV::GP::FloatEnvFlushDenormals();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
