#pragma once
// The foreign-format conversion library's description of one source object, and the call that
// asks the library to analyse one. The library is an optional external component; it is not
// present on this platform, so getSamplerObject reports that it is unavailable. Plain values,
// any thread.

#include <cstdint>
#include <functional>
#include <string>

class BFileName;

struct SamplerObject {
    // Type codes the sampler relies on.
    static constexpr std::uint32_t kTypeUnconverted = 0;
    static constexpr std::uint32_t kTypeFolder = 254;

    std::uint32_t platform = 0;
    std::uint32_t vendor = 0;
    std::uint32_t location = 0;
    std::uint32_t subType = 0;
    std::uint32_t type = kTypeUnconverted;
    std::uint32_t flags = 0;
    std::int32_t showAsContainer = 0;     // shown like a folder in the browser
    std::int32_t fileSystemContainer = 0; // the path names a container in the file system
    std::int32_t reserved = 0;

    std::string path;        // the source path (POSIX text)
    std::string displayName; // the name shown to the user
    std::string texts[4];

    bool operator==(const SamplerObject&) const = default;

    // Whether the path names a container that holds a file system (its path text is a path).
    bool IsFilesystemContainer() const { return fileSystemContainer != 0; }
};

struct ConvertOptions {
    std::uint32_t flags = 0;
};

struct PrepareInfo {
    std::uint32_t itemCount = 0;
};

struct ProgressInfo {
    std::uint32_t done = 0;
    std::uint32_t total = 0;
};

// Callbacks of a conversion; a return of 1 means continue. The last argument is the caller's
// user pointer.
using PrepareCallback = std::function<int(PrepareInfo*, void*)>;
using ProgressCallback = std::function<int(ProgressInfo*, int, int, void*)>;
// Receives the result and a count; a count of 0 or less means nothing was converted.
using CompletionCallback = std::function<int(SamplerObject*, int count, void*)>;

// Asks the conversion library to analyse source. Returns whether the call succeeded; false
// without calling any callback when the library is not available.
bool getSamplerObject(const SamplerObject& source, const ConvertOptions& options, PrepareCallback prepare,
                      ProgressCallback progress, CompletionCallback completion, void* context);

// The folder conversions write their results into: "Temporary Conversions" in the application's
// data folder (it is not created here).
BFileName TConvertGetTempConvBaseDir();

namespace TConvert {

// What getSamplerObject hands the library as the user pointer of its bridges: the caller's own
// user pointer and its three callbacks. Lives for the duration of the call.
struct CallbackRecord {
    void* user = nullptr;
    PrepareCallback prepare;
    ProgressCallback progress;
    CompletionCallback completion;
};

// The bridges the library calls, in its calling convention; record is a CallbackRecord. Each
// calls the matching callback with the library's arguments and the caller's user pointer and
// returns its result; an empty callback throws std::bad_function_call.
int bridgePrepare(PrepareInfo* info, void* record);
int bridgeProgress(ProgressInfo* info, int done, int total, void* record);
int bridgeSamplerObject(SamplerObject* object, int count, void* record);

// The prepare and progress callbacks of a path conversion: always go on.
int continuePrepare(PrepareInfo*, void*);
int continueProgress(ProgressInfo*, int, int, void*);

} // namespace TConvert
