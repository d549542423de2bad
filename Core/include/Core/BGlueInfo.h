#pragma once
// BGlueInfo: the process-wide description of how this build is bound to its host. The
// application module may adjust it at start-up, before any engine exists; afterwards it is only
// read, from any thread.

#include <cstdint>

struct BGlueInfo {
    // Host kind; 1 is the stand-alone application, whose master volume and tune come from the
    // options rather than from stored multis.
    std::int32_t hostKind = 1;
    // Whether the engine turns script UI-update requests into UI-update events.
    bool uiUpdateEvents = true;
    // Whether instruments keep undo histories.
    bool undoActive = true;
    // How an engine plans its FFTs while it is constructed: kFFTPlanningNone, kFFTPlanningPatient
    // (the program sets it at start-up: seconds on the first run, fast transforms) or
    // kFFTPlanningEstimate (quick plans, for tools and tests). Engines of tools and tests plan none.
    enum FFTPlanning : std::int32_t { kFFTPlanningNone = 0, kFFTPlanningPatient = 1, kFFTPlanningEstimate = 2 };
    std::int32_t fftPlanningAtEngineConstruction = kFFTPlanningNone;
};

extern BGlueInfo glueInfo;
