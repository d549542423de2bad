// A small stand-in for the REX loop library, built by the tests and loaded through the test-only
// folder override. It exports every entry point the binding resolves and keeps count of what it
// was asked, so that tests can see the binding's and the handles' lifetimes. Variants:
// FAKE_REX_INIT_FAILS refuses its initialisation, FAKE_REX_MISSING_ENTRY lacks one entry point.
//
// An image it accepts starts with "FAKEREX" and a channel count byte; each handle keeps a pointer
// into the caller's image, as the real library may.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct FakeHandle {
    const char* image;
    std::int32_t size;
};

std::atomic<int> gInitializeCalls{0};
std::atomic<int> gUninitializeCalls{0};
std::atomic<int> gLiveHandles{0};
std::atomic<std::int32_t> gOutputRate{0};

constexpr int kFakeOk = 1;
constexpr int kFakeBadImage = 7;
constexpr int kFakeBadArgument = 8;

} // namespace

extern "C" {

__attribute__((visibility("default"))) int REXInitializeDLL()
{
    ++gInitializeCalls;
#ifdef FAKE_REX_INIT_FAILS
    return 0;
#else
    return 1;
#endif
}

__attribute__((visibility("default"))) void REXUninitializeDLL() { ++gUninitializeCalls; }

__attribute__((visibility("default"))) int REXCreate(void** handle, const char* buffer, std::int32_t size,
                                                     int (*)(int, void*), void*)
{
    if (handle == nullptr || buffer == nullptr || size < 8 || std::memcmp(buffer, "FAKEREX", 7) != 0)
        return kFakeBadImage;
    auto* made = static_cast<FakeHandle*>(std::malloc(sizeof(FakeHandle)));
    if (made == nullptr)
        return kFakeBadImage;
    made->image = buffer;
    made->size = size;
    *handle = made;
    ++gLiveHandles;
    return kFakeOk;
}

__attribute__((visibility("default"))) void REXDelete(void** handle)
{
    if (handle == nullptr || *handle == nullptr)
        return;
    std::free(*handle);
    *handle = nullptr;
    --gLiveHandles;
}

// Record: channels (from the image), the last output rate set, the live handle count, the
// initialisation and uninitialisation calls so far, the image size; the rest zero.
__attribute__((visibility("default"))) int REXGetInfo(void* handle, std::int32_t size, void* record)
{
    if (handle == nullptr || size != 36 || record == nullptr)
        return kFakeBadArgument;
    const auto* fake = static_cast<const FakeHandle*>(handle);
    std::int32_t fields[9] = {fake->image[7], gOutputRate.load(), gLiveHandles.load(), gInitializeCalls.load(), gUninitializeCalls.load(),
                              fake->size, 0, 0, 0};
    std::memcpy(record, fields, sizeof fields);
    return kFakeOk;
}

__attribute__((visibility("default"))) int REXGetInfoFromBuffer(std::int32_t, const char*, std::int32_t, void*)
{
    return kFakeBadArgument;
}

__attribute__((visibility("default"))) int REXGetCreatorInfo(void*, std::int32_t, void*) { return kFakeBadArgument; }

// Slice i is 10 * (i + 1) frames long.
__attribute__((visibility("default"))) int REXGetSliceInfo(void* handle, std::int32_t slice, std::int32_t size,
                                                           void* record)
{
    if (handle == nullptr || size != 8 || record == nullptr || slice < 0)
        return kFakeBadArgument;
    const std::int32_t fields[2] = {slice * 100, 10 * (slice + 1)};
    std::memcpy(record, fields, sizeof fields);
    return kFakeOk;
}

__attribute__((visibility("default"))) int REXSetOutputSampleRate(void* handle, std::int32_t rate)
{
    if (handle == nullptr)
        return kFakeBadArgument;
    gOutputRate = rate;
    return kFakeOk;
}

// Frame f of slice s is s + f / 1000 on the first channel and its negative on the second.
__attribute__((visibility("default"))) int REXRenderSlice(void* handle, std::int32_t slice, std::int32_t frames,
                                                          float* channels[2])
{
    if (handle == nullptr || channels == nullptr || channels[0] == nullptr)
        return kFakeBadArgument;
    for (std::int32_t f = 0; f < frames; ++f) {
        channels[0][f] = static_cast<float>(slice) + static_cast<float>(f) / 1000.0f;
        if (channels[1] != nullptr)
            channels[1][f] = -channels[0][f];
    }
    return kFakeOk;
}

__attribute__((visibility("default"))) int REXStartPreview(void*) { return kFakeOk; }
__attribute__((visibility("default"))) int REXStopPreview(void*) { return kFakeOk; }
__attribute__((visibility("default"))) int REXRenderPreviewBatch(void*, std::int32_t, float**) { return kFakeOk; }

#ifndef FAKE_REX_MISSING_ENTRY
__attribute__((visibility("default"))) int REXSetPreviewTempo(void*, std::int32_t) { return kFakeOk; }
#endif

} // extern "C"
