#include "Engine/Misc/BContMod.h"

void BContMod::Initialize(float rate)
{
    BSoundObj::Initialize(rate);
    runState = 0;
}

void BContMod::Retrigger() { value = initialValue; }

void BContMod::Reset(int) { coefficientsCopied = false; }

void BContMod::CopyCoefficients(BSoundObj* from)
{
    BSoundObj::CopyCoefficients(from);
    if (auto* other = dynamic_cast<BContMod*>(from))
        bypass = other->bypass;
    coefficientsCopied = true;
}

void BContMod::Process(BProcessData&, bool) {}

void BContMod::Generate(float* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = value;
}

void BContMod::RunForAllTargetsInt(BDsp*, BVoice*, float*, const BDSPTimeStamp&, BModBufferManager*, int,
                                   const std::int16_t*, int, bool, BVisualModFeedback*)
{
}
