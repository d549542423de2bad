#pragma once
// The REX loop library: an outside component loaded at run time where it is installed. It is not
// installed on this platform, so the layer reports it absent and every call fails; callers take
// their "library not available" path. Any thread.

#include <cstddef>
#include <cstdint>

namespace platform::rex {

// An opaque handle of the library; null when none.
using Handle = void*;

// Result of the library calls: 1 is success, anything else a failure.
constexpr int kOk = 1;

// Loads the library once; true when it is present.
bool loadLibrary() noexcept;
bool libraryAvailable() noexcept;

// Creates a handle over the whole file image in `buffer` (kept alive by the caller while the
// handle lives).
int create(Handle* handle, const void* buffer, std::size_t size) noexcept;
void destroy(Handle* handle) noexcept;
// The 36-byte information record: nine int32 (channels, rate, slices, tempo, loop tempo x 1000,
// PPQ length, time signature numerator and denominator, bit depth).
int getInfo(Handle handle, int recordSize, std::int32_t* record) noexcept;
// The 8-byte slice record: PPQ position and rendered length in frames.
int getSliceInfo(Handle handle, int slice, int recordSize, std::int32_t* record) noexcept;
int setOutputSampleRate(Handle handle, int rate) noexcept;
// Renders `frames` frames of `slice` into one float buffer per channel (the second null for mono).
int renderSlice(Handle handle, int slice, int frames, float* channels[2]) noexcept;

} // namespace platform::rex
