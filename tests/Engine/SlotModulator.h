#pragma once
// A modulator with N target slots and no source of its own: enough for what the modulator base
// does through GetTarget and GetNumTargets. Byte copies (a voice's) reach their own slots.

#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Misc/BContMod.h"

namespace tessora::test {

template <int N>
class SlotModulator : public BContMod {
public:
    BModTargetWithParser* GetTarget(int index) noexcept override { return &slots[index]; }
    int GetNumTargets() const noexcept override { return N; }

    BModTargetWithParser slots[N];
};

} // namespace tessora::test
