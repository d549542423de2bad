// The main-thread work of the zone, loop, sample and detection built-ins of scripts.

#include "Engine/EngineCore/BEngine.h"

bool BEngine::AsyncHelpers::SetZonePar(BEngine&, int, int, int, const BParVal&)
{
    return false;
}

bool BEngine::AsyncHelpers::SetLoopPar(BEngine&, int, int, int, int, const BParVal&)
{
    return false;
}

bool BEngine::AsyncHelpers::SetSample(BEngine&, int, int, const char*)
{
    return false;
}

bool BEngine::AsyncHelpers::RunMIRDetection(BEngine&, int, int, int, int, int, int, int)
{
    return false;
}
