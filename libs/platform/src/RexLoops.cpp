/*
 * Opens a shared library at run time, judges its version from its file name, and looks up its
 * entry points into global function pointers that the public wrappers forward to. A non-null
 * pointer is the wrappers' only sign that the library is ready; without it they answer
 * kREXNotLoaded, or do nothing in REXDelete. REXLoadDLL and REXUnloadDLL are counted, so the
 * pointers last until the final matching unload. The globals have no lock, so callers must keep
 * loading and unloading apart from other calls.
 */
#include "platform/RexLoops.h"
#include "platform/RexLoopsTesting.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace platform::rex {
namespace {

using InitializeProc = int (*)();
using UninitializeProc = void (*)();
using CreateProc = int (*)(Handle*, const char*, std::int32_t, REXCreateCallback, void*);
using DeleteProc = void (*)(Handle*);
using GetInfoProc = int (*)(Handle, std::int32_t, void*);
using GetInfoFromBufferProc = int (*)(std::int32_t, const char*, std::int32_t, void*);
using GetCreatorInfoProc = int (*)(Handle, std::int32_t, void*);
using GetSliceInfoProc = int (*)(Handle, std::int32_t, std::int32_t, void*);
using SetOutputSampleRateProc = int (*)(Handle, std::int32_t);
using RenderSliceProc = int (*)(Handle, std::int32_t, std::int32_t, float**);
using StartPreviewProc = int (*)(Handle);
using StopPreviewProc = int (*)(Handle);
using RenderPreviewBatchProc = int (*)(Handle, std::int32_t, float**);
using SetPreviewTempoProc = int (*)(Handle, std::int32_t);

void* gREXMachODLLInstance = nullptr;
// Counts successful loads, including those answered with kREXAlreadyLoaded; each needs its own
// REXUnloadDLL.
std::int32_t gREXLoadCount = 0;
std::string gTestingFolder;

InitializeProc gREXInitializeDLL = nullptr;
UninitializeProc gREXUninitializeDLL = nullptr;
CreateProc gREXCreateProc = nullptr;
DeleteProc gREXDeleteProc = nullptr;
GetInfoProc gREXGetInfoProc = nullptr;
GetInfoFromBufferProc gREXGetInfoFromBufferProc = nullptr;
GetCreatorInfoProc gREXGetCreatorInfoProc = nullptr;
GetSliceInfoProc gREXGetSliceInfoProc = nullptr;
SetOutputSampleRateProc gREXSetOutputSampleRateProc = nullptr;
RenderSliceProc gREXRenderSliceProc = nullptr;
StartPreviewProc gREXStartPreviewProc = nullptr;
StopPreviewProc gREXStopPreviewProc = nullptr;
RenderPreviewBatchProc gREXRenderPreviewBatchProc = nullptr;
SetPreviewTempoProc gREXSetPreviewTempoProc = nullptr;

// Puts the wrappers back in their not-loaded state, so none can call through a pointer into a
// library that was given up.
void clearEntryPoints() noexcept
{
    gREXInitializeDLL = nullptr;
    gREXUninitializeDLL = nullptr;
    gREXCreateProc = nullptr;
    gREXDeleteProc = nullptr;
    gREXGetInfoProc = nullptr;
    gREXGetInfoFromBufferProc = nullptr;
    gREXGetCreatorInfoProc = nullptr;
    gREXGetSliceInfoProc = nullptr;
    gREXSetOutputSampleRateProc = nullptr;
    gREXRenderSliceProc = nullptr;
    gREXStartPreviewProc = nullptr;
    gREXStopPreviewProc = nullptr;
    gREXRenderPreviewBatchProc = nullptr;
    gREXSetPreviewTempoProc = nullptr;
}

// The cast takes its type from the pointer passed in and dlsym knows no signatures, so each alias
// above must match the library's real function exactly. A missing symbol leaves the pointer null.
template <typename Proc>
bool resolve(Proc& proc, const char* name) noexcept
{
    proc = reinterpret_cast<Proc>(dlsym(gREXMachODLLInstance, name));
    return proc != nullptr;
}

// Every entry point must be present, although only some are ever called.
bool resolveEntryPoints() noexcept
{
    bool all = resolve(gREXInitializeDLL, "REXInitializeDLL");
    // The lookup stands left of && so that it still runs after an earlier miss; the other way
    // round, short-circuiting would skip the remaining pointers.
    all = resolve(gREXUninitializeDLL, "REXUninitializeDLL") && all;
    all = resolve(gREXCreateProc, "REXCreate") && all;
    all = resolve(gREXDeleteProc, "REXDelete") && all;
    all = resolve(gREXGetInfoProc, "REXGetInfo") && all;
    all = resolve(gREXGetInfoFromBufferProc, "REXGetInfoFromBuffer") && all;
    all = resolve(gREXGetCreatorInfoProc, "REXGetCreatorInfo") && all;
    all = resolve(gREXGetSliceInfoProc, "REXGetSliceInfo") && all;
    all = resolve(gREXSetOutputSampleRateProc, "REXSetOutputSampleRate") && all;
    all = resolve(gREXRenderSliceProc, "REXRenderSlice") && all;
    all = resolve(gREXStartPreviewProc, "REXStartPreview") && all;
    all = resolve(gREXStopPreviewProc, "REXStopPreview") && all;
    all = resolve(gREXRenderPreviewBatchProc, "REXRenderPreviewBatch") && all;
    all = resolve(gREXSetPreviewTempoProc, "REXSetPreviewTempo") && all;
    return all;
}

// Used only when a load is rejected. A normal unload drops the handle without dlclose.
void forgetLibrary() noexcept
{
    if (gREXMachODLLInstance != nullptr)
        dlclose(gREXMachODLLInstance);
    gREXMachODLLInstance = nullptr;
}

// Opens the named library: by name alone (the dynamic loader's own search) unless a test set a
// folder.
void* openNamed(const char* name) noexcept
{
    // Building the path can throw on allocation, which must not leave a noexcept function; the
    // caller sees null, as for a library that was not found.
    try {
        const std::string target = gTestingFolder.empty() ? std::string(name) : gTestingFolder + "/" + name;
        // RTLD_NOW makes unresolved functions fail here rather than at a later call, and
        // RTLD_LOCAL keeps the library's symbols out of other libraries' lookups.
        return dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    } catch (...) {
        return nullptr;
    }
}

// Saturates instead of masking, so an oversized field neither wraps to a small number nor spills
// into its neighbour: a minor of 20 is stored as 15.
std::uint32_t clampField(unsigned long value, unsigned long max) noexcept
{
    return static_cast<std::uint32_t>(std::min(value, max));
}

// The packed version of the loaded file, from the digits after ".so." in the name the library's
// link resolves to; 0 when it carries none.
std::uint32_t loadedVersion(void* library) noexcept
{
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return 0;
    char resolved[PATH_MAX];
    // Follows symbolic links, since the name used for opening may carry no digits while the file
    // behind it does.
    if (realpath(map->l_name, resolved) == nullptr)
        return 0;
    const std::string path(resolved);
    const std::string base = path.substr(path.rfind('/') + 1);
    const std::size_t at = base.rfind(".so.");
    if (at == std::string::npos)
        return 0;
    // Fields the name does not give stay 0, so "1.7" reads as 1.7.0.
    unsigned long fields[3] = {0, 0, 0};
    const char* p = base.c_str() + at + 4;
    for (int i = 0; i < 3 && *p != '\0'; ++i) {
        char* end = nullptr;
        fields[i] = std::strtoul(p, &end, 10);
        // No digits at this position: parsing ends and the fields read so far stand.
        if (end == p)
            break;
        p = *end == '.' ? end + 1 : end;
    }
    // Major goes in bits 24 to 31, minor in 20 to 23, patch in 16 to 19: 1.7.2 gives 0x01720000.
    return clampField(fields[0], 0xFF) << 24 | clampField(fields[1], 0xF) << 20 | clampField(fields[2], 0xF) << 16;
}

} // namespace

void REXSetLibraryFolderForTesting(const std::string& folder) { gTestingFolder = folder; }

// Accepts major version 1 from 1.7.0 up. A version of 0, which loadedVersion gives for a file name
// without digits, counts as too old.
int REXCheckVersion(std::uint32_t version) noexcept
{
    const std::uint32_t major = version >> 24;
    const std::uint32_t minor = (version >> 20) & 0xF;
    const std::uint32_t patch = (version >> 16) & 0xF;
    if (major == 0)
        return kREXVersionTooOld;
    if (major > 1)
        return kREXVersionTooNew;
    // Three decimal digits per field keep the order: 1.7.0 becomes 1007000 and passes, while
    // 1.6.15 becomes 1006015 and is too old.
    return major * 1000000 + minor * 1000 + patch > 1006999 ? kOk : kREXVersionTooOld;
}

int REXLoadDLL() noexcept
{
    if (gREXMachODLLInstance != nullptr) {
        ++gREXLoadCount;
        return kREXAlreadyLoaded;
    }
    // The testing file name wins over the deployment one when both can be opened.
    gREXMachODLLInstance = openNamed(kREXTestingLibraryFileName);
    if (gREXMachODLLInstance == nullptr)
        gREXMachODLLInstance = openNamed(kREXDeploymentLibraryFileName);
    if (gREXMachODLLInstance == nullptr)
        return kREXLibraryMissing;

    // The version is judged before any entry point is looked up or called, so a rejected library
    // is never initialised.
    if (const int verdict = REXCheckVersion(loadedVersion(gREXMachODLLInstance)); verdict != kOk) {
        forgetLibrary();
        return verdict;
    }

    gREXLoadCount = 1;
    // The initialiser reports success with a nonzero value, and it runs only if every lookup
    // succeeded.
    if (resolveEntryPoints() && gREXInitializeDLL() != 0)
        return kOk;
    // A missing symbol and a failed initialisation end alike: pointers cleared, library closed,
    // count back to 0, and kREXLibraryMissing returned.
    clearEntryPoints();
    forgetLibrary();
    gREXLoadCount = 0;
    return kREXLibraryMissing;
}

// Only the call that brings the count to 0 shuts the library down. Handles should be deleted
// before that, because REXDelete does nothing afterwards.
void REXUnloadDLL() noexcept
{
    // The guard keeps a surplus unload from driving the count negative, which would upset later
    // pairs.
    if (gREXLoadCount > 0)
        --gREXLoadCount;
    if (gREXLoadCount > 0 || gREXMachODLLInstance == nullptr)
        return;
    // Must run before clearEntryPoints, which wipes this very pointer.
    if (gREXUninitializeDLL != nullptr)
        gREXUninitializeDLL();
    clearEntryPoints();
    // The shared object stays mapped: the library may have left callbacks or threads behind.
    gREXMachODLLInstance = nullptr;
}

bool REXLibraryLoaded() noexcept { return gREXMachODLLInstance != nullptr; }

int REXCreate(Handle* handle, const char* buffer, std::int32_t size, REXCreateCallback callback,
              void* userData) noexcept
{
    return gREXCreateProc != nullptr ? gREXCreateProc(handle, buffer, size, callback, userData) : kREXNotLoaded;
}

void REXDelete(Handle* handle) noexcept
{
    if (gREXDeleteProc != nullptr)
        gREXDeleteProc(handle);
}

int REXGetInfo(Handle handle, std::int32_t recordSize, void* record) noexcept
{
    return gREXGetInfoProc != nullptr ? gREXGetInfoProc(handle, recordSize, record) : kREXNotLoaded;
}

int REXGetSliceInfo(Handle handle, std::int32_t slice, std::int32_t recordSize, void* record) noexcept
{
    return gREXGetSliceInfoProc != nullptr ? gREXGetSliceInfoProc(handle, slice, recordSize, record)
                                           : kREXNotLoaded;
}

int REXSetOutputSampleRate(Handle handle, std::int32_t rate) noexcept
{
    return gREXSetOutputSampleRateProc != nullptr ? gREXSetOutputSampleRateProc(handle, rate) : kREXNotLoaded;
}

int REXRenderSlice(Handle handle, std::int32_t slice, std::int32_t frames, float* channels[2]) noexcept
{
    return gREXRenderSliceProc != nullptr ? gREXRenderSliceProc(handle, slice, frames, channels) : kREXNotLoaded;
}

} // namespace platform::rex
