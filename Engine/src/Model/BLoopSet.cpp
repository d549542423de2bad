/*
 * Copies, swaps and resets loop records and fits active loops to a sample's length. A record's own
 * version stays in place through CopyData, on which the set's copy and exchange are built, while
 * plain assignment takes the version over too.
 */
#include "Engine/Model/BLoopSet.h"

#include <utility>

// Going through the assignment also runs notePresence() for the new object.
BLoop::BLoop(const BLoop& other) noexcept : SER::BSerializable(other) { *this = other; }

// Every field is listed: the record's size, checked here, tells when one is added.
static_assert(sizeof(BLoop) == 56);

BLoop& BLoop::operator=(const BLoop& other) noexcept {
    loopStart = other.loopStart;
    loopLength = other.loopLength;
    loopStart2 = other.loopStart2;
    loopLength2 = other.loopLength2;
    loopCount = other.loopCount;
    loopMode = other.loopMode;
    loopTuning = other.loopTuning;
    xfadeLength = other.xfadeLength;
    xfadeLength2 = other.xfadeLength2;
    alternating = other.alternating;
    version = other.version;
    notePresence();
    return *this;
}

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
        // The full copy keeps this side's values while they are overwritten; both records still
        // keep their own version.
        BLoop mine = loops[i];
        loops[i].CopyData(other.loops[i]);
        other.loops[i].CopyData(mine);
    }
}

bool BLoopSet::CheckLoopBoundaries(int frames) noexcept {
    bool changed = false;
    for (int i = 0; i < kNumLoops; ++i) {
        BLoop& loop = loops[i];
        if (loop.GetLoopMode() < 2)
            continue;
        // An active loop needs at least 4 frames, so a shorter sample switches it off.
        if (frames <= 3) {
            loop.SetLoopMode(BLoop::eLoopOff);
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
        // Must follow the start check: with 100 frames, start 98 and length 50, the start becomes
        // 96 and the length then 4. As the start is at most frames - 4 here, the shortened length
        // never falls below 4.
        if (static_cast<long long>(loop.loopStart) + loop.loopLength > frames) {
            loop.loopLength = frames - loop.loopStart;
            changed = true;
        }
    }
    return changed;
}
