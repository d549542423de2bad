#pragma once
// Helpers shared by the converter's set-up and processing sources.

#include <cstddef>

namespace OV::AB::SRC {

// Tables, histories and the scratch row are aligned for four-float vectors.
constexpr std::size_t kAlignment = 16;

// Zeroed, 16-byte aligned floats; null for 0. Throws std::bad_alloc.
float* allocateAligned(std::size_t floats);
void freeAligned(float* p);

// Frame pos of a channel's input; a missing channel reads as silence.
inline float readFrame(const float* in, unsigned int pos)
{
    return in ? in[pos] : 0.0f;
}

} // namespace OV::AB::SRC
