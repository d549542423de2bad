/*
 * Keeps an envelope's segments in a block from the global pool, replaced only when the segment
 * count changes.
 */
#include "Engine/BZoneLevelEnv.h"

#include "Core/BPoolMem.h"

#include <cstring>

void BZoneLevelEnv::Clear() noexcept {
    if (segments != nullptr && BPoolMem::globalPoolMem != nullptr)
        BPoolMem::globalPoolMem->Free(segments);
    segments = nullptr;
    numSegments = 0;
    extModIdx = -1;
    target = 0;
    speedLock = true;
    loopActive = false;
    loopStart = 0;
    loopLength = 0;
    releaseSegment = -1;
    targetIdx = -1;
}

bool BZoneLevelEnv::SetEnv(const BZoneLevelEnvSegment* list, int count) noexcept {
    releaseSegment = -1;
    // A null list or negative count means no segments, and a count above kMaxSegments is cut to
    // it.
    int n = list == nullptr || count < 0 ? 0 : count;
    if (n > kMaxSegments)
        n = kMaxSegments;
    if (n != numSegments) {
        BPoolMem* pool = BPoolMem::globalPoolMem;
        // The old block is freed before list is read, so list must not point into segments when
        // the count changes.
        if (segments != nullptr && pool != nullptr)
            pool->Free(segments);
        segments = nullptr;
        numSegments = 0;
        if (n > 0) {
            void* block = pool != nullptr ? pool->Alloc(sizeof(BZoneLevelEnvSegment) * static_cast<std::size_t>(n)) : nullptr;
            // A failed allocation leaves the envelope empty, not with its former segments.
            if (block == nullptr)
                return false;
            std::memset(block, 0, sizeof(BZoneLevelEnvSegment) * static_cast<std::size_t>(n));
            segments = static_cast<BZoneLevelEnvSegment*>(block);
        }
        numSegments = static_cast<std::int16_t>(n);
    }
    for (int i = 0; i < n; ++i) {
        segments[i] = list[i];
        // Compares with the predecessor as already corrected, so shifts add up: positions 0, 0, 0
        // become 0, kMinSpacing and twice kMinSpacing.
        if (i > 0 && segments[i].position < segments[i - 1].position + kMinSpacing)
            segments[i].position = segments[i - 1].position + kMinSpacing;
    }
    return true;
}
