#pragma once
// BPCMCache: two 512-frame blocks of one sample converted to floats per channel, so a reader
// that walks a sample frame by frame converts each block once. Each voice embeds one; the
// process-wide auxiliary cache serves frame reads outside voices (BSample::auxPCMCache). One
// reader at a time: a voice's cache belongs to its render thread, the auxiliary one to whoever
// holds BSample::auxPCMCacheCritSect.

#include <cstdint>

class BEngine;
struct BVoice;

struct BPCMCache {
    static constexpr int kMaxChannels = 16;
    static constexpr int kFrames = 512;

    // Both slots empty.
    void Invalidate() noexcept
    {
        firstFrame[0] = firstFrame[1] = -1;
        reversed[0] = reversed[1] = false;
    }

    BEngine* engine = nullptr;
    BVoice* voice = nullptr; // null for the auxiliary cache
    // First frame of the block in each slot (-1 empty) and the direction it was cached for.
    std::int32_t firstFrame[2] = {-1, -1};
    bool reversed[2] = {false, false};
    int current = 0;
    // Set while a voice advances without producing sound: nothing is cached, frames read 0.
    bool simulation = false;
    // Frame at which the latest block fill started, in playing and in file order, and the
    // previous values of both, in two sets chosen by positionSet.
    int positionSet = 0;
    std::int32_t fillStart[2] = {0, 0};
    std::int32_t fillStartFileOrder[2] = {0, 0};
    std::int32_t previousFillStart[2] = {0, 0};
    std::int32_t previousFillStartFileOrder[2] = {0, 0};
    alignas(16) float data[2][kMaxChannels][kFrames] = {};
};
