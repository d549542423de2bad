#include "Engine/Model/BZoneLevelEnv.h"

#include "Core/BPoolMem.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <utility>

void BZoneLevelEnv::Clear() noexcept {
    if (segments != nullptr && BPoolMem::globalPoolMem != nullptr)
        BPoolMem::globalPoolMem->Free(segments);
    segments = nullptr;
    numSegments = 0;
    extModIdx = -1;
    target = 0;
    speedLock = true;
    loopActive = false;
    loopStart = 0;
    loopLength = 0;
    releaseSegment = -1;
    targetIdx = -1;
    notePresence();
}

void BZoneLevelEnv::AttachPresence(std::uint16_t* mask, std::uint16_t bit) noexcept {
    m_presence = mask;
    m_presenceBit = bit;
    notePresence();
}

void BZoneLevelEnv::SetExtModIdx(std::int16_t slot) noexcept {
    extModIdx = slot;
    notePresence();
}

void BZoneLevelEnv::SwapContent(BZoneLevelEnv& other) noexcept {
    std::swap(segments, other.segments);
    std::swap(numSegments, other.numSegments);
    std::swap(extModIdx, other.extModIdx);
    std::swap(target, other.target);
    std::swap(speedLock, other.speedLock);
    std::swap(loopActive, other.loopActive);
    std::swap(loopStart, other.loopStart);
    std::swap(loopLength, other.loopLength);
    std::swap(releaseSegment, other.releaseSegment);
    std::swap(targetIdx, other.targetIdx);
    notePresence();
    other.notePresence();
}

bool BZoneLevelEnv::SetEnv(const BZoneLevelEnvSegment* list, int count) noexcept {
    releaseSegment = -1;
    int n = list == nullptr || count < 0 ? 0 : count;
    if (n > kMaxSegments)
        n = kMaxSegments;
    BZoneLevelEnvSegment* dest = segments;
    if (n != numSegments) {
        dest = nullptr;
        BPoolMem* pool = BPoolMem::globalPoolMem;
        if (n > 0) {
            const std::size_t bytes = sizeof(BZoneLevelEnvSegment) * static_cast<std::size_t>(n);
            void* block = pool != nullptr ? pool->Alloc(bytes) : nullptr;
            if (block == nullptr) {
                // Never leave a count that claims storage which is not there.
                if (segments != nullptr && pool != nullptr)
                    pool->Free(segments);
                segments = nullptr;
                numSegments = 0;
                notePresence();
                return false;
            }
            std::memset(block, 0, bytes);
            dest = static_cast<BZoneLevelEnvSegment*>(block);
        }
    }
    // Copy before the old array goes: callers may pass a part of this envelope's own list.
    for (int i = 0; i < n; ++i) {
        dest[i] = list[i];
        if (i > 0) {
            // 64-bit: positions near the int32 limit must not overflow when pushed on.
            const std::int64_t minPos = std::int64_t{dest[i - 1].position} + kMinSpacing;
            if (dest[i].position < minPos)
                dest[i].position = static_cast<std::int32_t>(std::min<std::int64_t>(minPos, INT32_MAX));
        }
    }
    if (dest != segments) {
        if (segments != nullptr && BPoolMem::globalPoolMem != nullptr)
            BPoolMem::globalPoolMem->Free(segments);
        segments = dest;
        numSegments = static_cast<std::int16_t>(n);
        notePresence();
    }
    return true;
}

namespace {

// e^y as 2^(y log2 e) built directly in the float's bit pattern: the mantissa bits carry a
// quadratic correction of the fractional part. Within a few tenths of a percent, far cheaper
// than expf.
float FastExp(float y) noexcept
{
    float z = y * 1.442695f;
    // Keep the exponent field inside the float range: curves from files may be anything, and
    // converting an out-of-range value to an integer is undefined.
    z = std::clamp(z, -126.0f, 127.99f);
    const float f = z - std::floor(z);
    const float bits = (z + 127.0f - 0.33971f * (f - f * f)) * 8388608.0f;
    const std::int32_t i = static_cast<std::int32_t>(bits);
    float out;
    std::memcpy(&out, &i, sizeof(out));
    return out;
}

} // namespace

float BZoneLevelEnv::RenderValue(double x, BCurveRenderCache* cache) const noexcept
{
    const int n = numSegments;
    if (n <= 0 || segments == nullptr)
        return 0.0f;
    int next = 0;
    while (next < n && !(segments[next].position > x))
        ++next;
    if (next == 0)
        return 0.0f;
    const int g = next - 1;
    const BZoneLevelEnvSegment& seg = segments[g];

    float c = seg.curve * 16.0f;
    const float a = std::fabs(c);
    float e;
    if (cache != nullptr && cache->curve == a && cache->exponential >= 0.0f) {
        e = cache->exponential;
    } else {
        e = FastExp(a);
        if (cache != nullptr) {
            cache->curve = a;
            cache->exponential = e;
        }
    }
    if (g == n - 1)
        return seg.level;

    const BZoneLevelEnvSegment& end = segments[g + 1];
    const float l0 = seg.level;
    const float d = end.level - l0;
    const float t = static_cast<float>((x - seg.position) / static_cast<double>(end.position - seg.position));
    // A falling segment is the time-reversed image of a rising one with the same curve.
    if (d < 0.0f)
        c = -c;
    if (c > 0.01f)
        return l0 + d * (FastExp(c * t) - 1.0f) / (e - 1.0f);
    if (c < -0.01f)
        return l0 + d * (1.0f - (FastExp(a * (1.0f - t)) - 1.0f) / (e - 1.0f));
    return l0 + d * t;
}
