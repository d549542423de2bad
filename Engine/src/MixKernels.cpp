#include "MixKernels.h"

#include <cstddef>
#include <cstring>
#include <utility>

// Each loop is built for AVX2 and for the SSE2 baseline, and the loader picks one for the
// machine, so the binaries still run on any x86-64. On channels in cache the AVX2 loops mix
// twice as fast (a gain-and-add of 512 frames: 9.2 against 4.3 G frames/s); the multi's whole
// audio path is bound by memory and by its objects and gains nothing measurable from them yet.
// (Neither compiler clones templates: the bodies below are templates inlined into plain
// functions that are cloned.)
//
// The sanitizer builds take the baseline loops only: the loader runs the clones' resolvers
// before any sanitizer runtime exists, and ThreadSanitizer's entry hook in them crashes there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSORA_MIX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSORA_MIX_SANITIZED 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(TESSORA_MIX_SANITIZED)
#define TESSORA_MIX_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TESSORA_MIX_CLONES
#endif

namespace audio_path {

namespace {

// The factor kinds of a loop, so that every loop is one plain loop the compiler vectorises.
struct Const {
    float v;
    float operator()(float x, int) const noexcept { return x * v; }
};
struct Ramp {
    const float* r;
    float operator()(float x, int i) const noexcept { return x * r[i]; }
};
struct One {
    float operator()(float x, int) const noexcept { return x; }
};

template <bool Add, class A, class B>
[[gnu::always_inline]] inline void loop(float* dst, const float* src, int n, A a, B b) noexcept
{
    for (int i = 0; i < n; ++i) {
        const float v = b(a(src[i], i), i);
        dst[i] = Add ? dst[i] + v : v;
    }
}

TESSORA_MIX_CLONES void addPlain(float* d, const float* s, int n) noexcept { loop<true>(d, s, n, One{}, One{}); }

TESSORA_MIX_CLONES void toC(float* d, const float* s, int n, float a) noexcept { loop<false>(d, s, n, Const{a}, One{}); }
TESSORA_MIX_CLONES void addC(float* d, const float* s, int n, float a) noexcept { loop<true>(d, s, n, Const{a}, One{}); }
TESSORA_MIX_CLONES void toR(float* d, const float* s, int n, const float* a) noexcept
{
    loop<false>(d, s, n, Ramp{a}, One{});
}
TESSORA_MIX_CLONES void addR(float* d, const float* s, int n, const float* a) noexcept
{
    loop<true>(d, s, n, Ramp{a}, One{});
}
TESSORA_MIX_CLONES void toCC(float* d, const float* s, int n, float a, float b) noexcept
{
    loop<false>(d, s, n, Const{a}, Const{b});
}
TESSORA_MIX_CLONES void addCC(float* d, const float* s, int n, float a, float b) noexcept
{
    loop<true>(d, s, n, Const{a}, Const{b});
}
TESSORA_MIX_CLONES void toRC(float* d, const float* s, int n, const float* a, float b) noexcept
{
    loop<false>(d, s, n, Ramp{a}, Const{b});
}
TESSORA_MIX_CLONES void addRC(float* d, const float* s, int n, const float* a, float b) noexcept
{
    loop<true>(d, s, n, Ramp{a}, Const{b});
}
TESSORA_MIX_CLONES void toCR(float* d, const float* s, int n, float a, const float* b) noexcept
{
    loop<false>(d, s, n, Const{a}, Ramp{b});
}
TESSORA_MIX_CLONES void addCR(float* d, const float* s, int n, float a, const float* b) noexcept
{
    loop<true>(d, s, n, Const{a}, Ramp{b});
}
TESSORA_MIX_CLONES void toRR(float* d, const float* s, int n, const float* a, const float* b) noexcept
{
    loop<false>(d, s, n, Ramp{a}, Ramp{b});
}
TESSORA_MIX_CLONES void addRR(float* d, const float* s, int n, const float* a, const float* b) noexcept
{
    loop<true>(d, s, n, Ramp{a}, Ramp{b});
}

TESSORA_MIX_CLONES void swapTo(float* line, float* io, int n, float gain) noexcept
{
    for (int i = 0; i < n; ++i) {
        const float delayed = line[i];
        line[i] = io[i];
        io[i] = delayed * gain;
    }
}

TESSORA_MIX_CLONES void swapAdd(float* line, float* io, int n, float gain) noexcept
{
    for (int i = 0; i < n; ++i) {
        const float delayed = line[i];
        const float x = io[i];
        line[i] = x;
        io[i] = x + delayed * gain;
    }
}

TESSORA_MIX_CLONES void takeTo(float* dst, float* line, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        dst[i] = line[i];
        line[i] = 0.0f;
    }
}

TESSORA_MIX_CLONES void takeAdd(float* dst, float* line, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        dst[i] += line[i];
        line[i] = 0.0f;
    }
}

void mix(float* dst, const float* src, int n, Gain first, Gain second, bool add) noexcept
{
    // A unity factor drops out (x * 1 is x), which leaves the result as it was.
    if (first.IsUnity())
        std::swap(first, second);
    if (first.IsUnity()) {
        if (add)
            addPlain(dst, src, n);
        else if (dst != src)
            std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float));
        return;
    }
    if (second.IsUnity()) {
        if (first.ramp != nullptr)
            add ? addR(dst, src, n, first.ramp) : toR(dst, src, n, first.ramp);
        else
            add ? addC(dst, src, n, first.value) : toC(dst, src, n, first.value);
    } else if (first.ramp == nullptr && second.ramp == nullptr) {
        add ? addCC(dst, src, n, first.value, second.value) : toCC(dst, src, n, first.value, second.value);
    } else if (second.ramp == nullptr) {
        add ? addRC(dst, src, n, first.ramp, second.value) : toRC(dst, src, n, first.ramp, second.value);
    } else if (first.ramp == nullptr) {
        add ? addCR(dst, src, n, first.value, second.ramp) : toCR(dst, src, n, first.value, second.ramp);
    } else {
        add ? addRR(dst, src, n, first.ramp, second.ramp) : toRR(dst, src, n, first.ramp, second.ramp);
    }
}

} // namespace

void MixChannel(float* dst, const float* src, int frames, Gain first, Gain second, bool replace) noexcept
{
    if (frames > 0 && dst != nullptr && src != nullptr)
        mix(dst, src, frames, first, second, !replace);
}

void ScaleChannel(float* x, int frames, Gain first, Gain second) noexcept
{
    if (frames > 0 && x != nullptr && !(first.IsUnity() && second.IsUnity()))
        mix(x, x, frames, first, second, false);
}

void SwapChannel(float* line, float* io, int frames, float gain, bool replace) noexcept
{
    if (frames <= 0 || line == nullptr || io == nullptr)
        return;
    if (replace)
        swapTo(line, io, frames, gain);
    else
        swapAdd(line, io, frames, gain);
}

void TakeChannel(float* dst, float* line, int frames, bool replace) noexcept
{
    if (frames <= 0 || dst == nullptr || line == nullptr)
        return;
    if (replace)
        takeTo(dst, line, frames);
    else
        takeAdd(dst, line, frames);
}

} // namespace audio_path
