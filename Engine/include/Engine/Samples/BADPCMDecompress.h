#pragma once
// BADPCMDecompress: decodes one compressed-wave block (512 frames of one channel) into 512
// floats. Delta widths 2 to 23 have SSE2 code, since the PCM caches decode in the audio path;
// every vector routine gives the scalar reference results bit for bit. Static operations, no
// state, no allocation, no locks: any thread ([audio] included), each call into its own output.

#include "Engine/Samples/BOCWFormat.h"

#include <cstdint>

class BADPCMDecompress {
public:
    // [audio] Decodes the block whose header is `header` and whose payload (64 x abs(width)
    // bytes) is at `payload` into out[0..511], 16-byte aligned. `scale` is the file's 2^-(B-1)
    // (BOCW::ScaleForBitDepth); float blocks ignore it and restore the stored bit patterns. The
    // caller has checked the magic. A width no writer of ours produces (0, 1, 32 and above,
    // negative widths other than -16, -24, -32; for float blocks anything but 2..31 and -32)
    // leaves the output as it was. Reads BSIMDFeatures::sse2Present on every call.
    static void DecompressInt(const BADPCMBlockHeader& header, const void* payload, float* out, float scale) noexcept;

    // [audio] Mid/side pair to left and right, in place: left = M + S, right = M - S.
    static void MidSideToLeftRight(float* mid, float* side) noexcept;

private:
    // The scalar reference bit reader: out[0] = base, then the running 32-bit sum of values
    // 0..510 of width `width` (2..31). Integers are scaled; with `asBits` the sums are float
    // bit patterns and are stored unchanged.
    static void DecompressReference(const void* payload, int width, std::int32_t base, float* out, float scale,
                                    bool asBits) noexcept;

    // One routine per delta width; 8 and 16 are handled inline by DecompressInt. Each reads
    // exactly 64 x W payload bytes and writes out[0..511] with aligned stores.
    static void Decompress2_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress3_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress4_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress5_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress6_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress7_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress9_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress10_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress11_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress12_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress13_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress14_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress15_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress17_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress18_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress19_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress20_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress21_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress22_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
    static void Decompress23_SSE2(const void* payload, std::int32_t base, float* out, float scale) noexcept;
};
