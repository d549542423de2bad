#pragma once
// Runs of serial float sums without waiting on their chain of additions.

// out[0 .. n - 1] = first, first + step, (first + step) + step, ... bit for bit as the serial
// additions give them, in the thread's rounding and denormal modes.
void sumSerially(float* out, int n, float first, float step) noexcept;
