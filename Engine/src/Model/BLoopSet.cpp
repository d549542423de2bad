#include "Engine/Model/BLoopSet.h"

#include <utility>

void BLoop::CopyData(const BLoop& other) noexcept {
    const std::uint16_t own = version;
    *this = other;
    version = own;
}

void BLoopSet::ResetParameters() noexcept {
    for (auto& loop : loops)
        loop.ResetParameters();
}

void BLoopSet::CopyData(const BLoopSet& other) noexcept {
    for (int i = 0; i < kNumRecords; ++i)
        loops[i].CopyData(other.loops[i]);
}

void BLoopSet::ExchangeData(BLoopSet& other) noexcept {
    for (int i = 0; i < kNumRecords; ++i) {
        BLoop mine = loops[i];
        loops[i].CopyData(other.loops[i]);
        other.loops[i].CopyData(mine);
    }
}

bool BLoopSet::CheckLoopBoundaries(int frames) noexcept {
    bool changed = false;
    for (int i = 0; i < kNumLoops; ++i) {
        BLoop& loop = loops[i];
        if (loop.loopMode < 2)
            continue;
        if (frames <= 3) {
            loop.loopMode = BLoop::eLoopOff;
            changed = true;
            continue;
        }
        // 64-bit sums: stored starts and lengths come from files.
        if (static_cast<long long>(loop.loopStart) + 4 > frames) {
            loop.loopStart = frames - 4;
            changed = true;
        }
        if (loop.loopLength < 4) {
            loop.loopLength = 4;
            changed = true;
        }
        if (static_cast<long long>(loop.loopStart) + loop.loopLength > frames) {
            loop.loopLength = frames - loop.loopStart;
            changed = true;
        }
    }
    return changed;
}
