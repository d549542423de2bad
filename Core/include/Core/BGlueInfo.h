#pragma once
// BGlueInfo: the process-wide description of how this build is bound to its host. The
// application module may adjust it at start-up, before any engine exists; afterwards it is only
// read, from any thread.

#include <cstdint>

struct BGlueInfo {
    // Host kind; 1 is the stand-alone application, whose master volume and tune come from the
    // options rather than from stored multis.
    std::int32_t hostKind = 1;
    // Whether instruments keep undo histories.
    bool undoActive = true;
};

extern BGlueInfo glueInfo;
