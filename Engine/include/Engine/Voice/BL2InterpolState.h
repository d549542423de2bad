#pragma once
// BL2InterpolState: where the linear interpolation of one control-rate quantity of a voice
// (volume, pan, pitch, a send level) stands between two blocks: the control value being moved
// to, the one moved from, and whether the first value was taken yet. Belongs to one voice;
// touched only by the thread that renders it.

struct BL2InterpolState {
    float current = 0.0f;
    float previous = 0.0f;
    bool initialised = false;

    void Clear() noexcept { *this = BL2InterpolState{}; }
};
