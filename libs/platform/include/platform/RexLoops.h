#pragma once
// The REX loop library: an outside shared library installed separately and loaded at run time
// with dlopen, by name only, so that the dynamic loader looks for it in the system's library
// folders and never in a folder a user can write to. Where it is not installed (as on a plain
// system) REXLoadDLL reports it missing, every wrapper returns kREXNotLoaded and callers take
// their "library not available" path.
//
// Threads: REXLoadDLL and REXUnloadDLL run on the main thread at start-up and shut-down. The
// wrappers may be called from any thread and take no lock: the entry points do not change
// between a load and the final unload.

#include <cstdint>

namespace platform::rex {

// An opaque handle of the library; null when none.
using Handle = void*;

// Result codes. kOk is also the library's own success code, which callers compare against.
constexpr int kOk = 1;
// Not found, loading it failed, an entry point is missing, or its initialisation failed.
constexpr int kREXLibraryMissing = 101;
constexpr int kREXVersionTooOld = 102;
constexpr int kREXVersionTooNew = 104;
// A wrapper was called while the library is not loaded.
constexpr int kREXNotLoaded = 200;
// The library was already loaded; the load count was raised.
constexpr int kREXAlreadyLoaded = 201;

// Folder names of the machine-wide support location, and the library names tried in order:
// the testing build first, then the deployment build.
constexpr const char* kOrvaneFolderName = "Orvane";
constexpr const char* kTessoraSupportSubFolderName = "Tessora";
constexpr const char* kMacREXTestingMachODLLFileName = "REX Shared Library Testing.framework";
constexpr const char* kMacREXDeploymentMachODLLFileName = "REX Shared Library.framework";
// The shared objects that stand for those bundles here. Their installed file name carries the
// version ("REX Shared Library.so.1.7.0", reached through the unversioned name); a file without
// one counts as version 0 and is refused as too old.
constexpr const char* kREXTestingLibraryFileName = "REX Shared Library Testing.so";
constexpr const char* kREXDeploymentLibraryFileName = "REX Shared Library.so";

// Progress callback of REXCreate: percent done and the user data; the system passes none.
using REXCreateCallback = int (*)(int percent, void* userData);

// Loads the library, or raises the load count when it is loaded: kOk, kREXAlreadyLoaded,
// kREXLibraryMissing, kREXVersionTooOld or kREXVersionTooNew.
int REXLoadDLL() noexcept;
// Lowers the load count; the last unload uninitialises the library and clears the entry points
// (the shared object stays mapped). Nothing when not loaded.
void REXUnloadDLL() noexcept;
bool REXLibraryLoaded() noexcept;
// The verdict on a packed version number: major in the top 8 bits, minor in bits 20-23, patch in
// bits 16-19. Only 1.x above 1.6.999 is accepted.
int REXCheckVersion(std::uint32_t version) noexcept;

// Wrappers: each forwards its arguments unchanged and returns the library's result, or
// kREXNotLoaded when the library is not loaded.
// Creates a handle over the whole file image in `buffer` (kept alive by the caller while the
// handle lives).
int REXCreate(Handle* handle, const char* buffer, std::int32_t size, REXCreateCallback callback,
              void* userData) noexcept;
// Deletes the handle and clears it; does nothing when the library is not loaded.
void REXDelete(Handle* handle) noexcept;
// The 36-byte information record: nine int32 (channels, rate, slices, tempo, loop tempo x 1000,
// PPQ length, time signature numerator and denominator, bit depth).
int REXGetInfo(Handle handle, std::int32_t recordSize, void* record) noexcept;
// The 8-byte slice record: PPQ position and rendered length in frames.
int REXGetSliceInfo(Handle handle, std::int32_t slice, std::int32_t recordSize, void* record) noexcept;
int REXSetOutputSampleRate(Handle handle, std::int32_t rate) noexcept;
// Renders `frames` 32-bit float frames of `slice` into one buffer per channel (the second null
// for mono).
int REXRenderSlice(Handle handle, std::int32_t slice, std::int32_t frames, float* channels[2]) noexcept;

} // namespace platform::rex
