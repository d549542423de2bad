#pragma once
// The grain machines' shared kernels, for the machines built on the grain base.

struct BProcessData;
struct BVoice;

// out[0 .. n - 1] = first, first + step, (first + step) + step, ... bit for bit as the serial
// additions give them, in the thread's rounding and denormal modes.
void sumSerially(float* out, int n, float first, float step) noexcept;

// BGrainMachine::CrossfadeTail with the grain read from grains (which may be outs).
float crossfadeTailFrom(float* const* outs, const float* const* grains, const float* const* tails, int channels,
                        int frames, float phase, float step, float w, bool cubic, BProcessData* runs) noexcept;

// The float channels of the voice's sample when every unit-ratio read through its cache gives
// their values; false otherwise.
bool grainSourceInPlace(const BVoice& voice, const float** channels) noexcept;
