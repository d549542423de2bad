// The three convolvers over arbitrary responses and call patterns: setImpulseResponse with any
// length, channel count and block size or latency (served or not), into a caller's block of
// exactly the size asked for, then processBuffer in calls of any size. Nothing is read or written
// outside the buffers and the block; the output stays finite; an impulse through a short
// response returns the response after the convolver's latency.
//
// Input: byte 0 the convolver (mod 3); byte 1 the channel count (mod 3: 0, 1 or 2); byte 2 the
// block size or latency (an index into a list that also holds unserved values); bytes 3-5 the
// response length (24 bits, limited to 300000); then call sizes, one byte each (0 meaning none,
// 255 meaning 4096); the bytes after a 0xFE marker give the response's first samples.

#include "FuzzSupport.h"

#include "dsp/Convolver.h"
#include "dsp/Convolver_FFTW.h"
#include "dsp/Convolver_with_Latency.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using OV::DSP::Convolver;
using OV::DSP::Convolver_FFTW;
using OV::DSP::Convolver_with_Latency;

constexpr int kBlocks[] = {0, 64, 128, 256, 512, 1024, 2048, 4096, 100, -1, 8192};
constexpr int kMaxLength = 300000;
constexpr int kMaxFrames = 20000;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    auto seed = [&](std::uint8_t kind, std::uint8_t channels, std::uint8_t block, int length,
                    std::vector<std::uint8_t> calls) {
        fuzz::Bytes b{kind, channels, block, std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
        b.insert(b.end(), calls.begin(), calls.end());
        b.push_back(0xFE);
        for (int i = 0; i < 16; ++i)
            b.push_back(std::uint8_t(i * 37));
        out.emplace_back("s" + std::to_string(out.size()), b);
    };
    seed(0, 1, 0, 300, {64, 1, 63, 65, 255});
    seed(0, 2, 0, 5000, {17, 255, 3});
    seed(1, 1, 0, 777, {5, 128});
    seed(1, 2, 3, 2049, {255, 1});
    seed(1, 1, 8, 100, {64});
    seed(2, 1, 6, 1000, {255, 255});
    seed(2, 2, 2, 3000, {100, 28});
    seed(2, 1, 8, 100, {10});
    seed(0, 1, 0, 0, {64});
    return out;
}

struct Subject {
    int kind, block;
    Convolver plain;
    Convolver_FFTW fftw;
    Convolver_with_Latency latency;

    OV::DSP::EffectBase& base()
    {
        return kind == 0 ? static_cast<OV::DSP::EffectBase&>(plain)
               : kind == 1 ? static_cast<OV::DSP::EffectBase&>(fftw)
                           : static_cast<OV::DSP::EffectBase&>(latency);
    }
    int64_t size(int length, int channels) const
    {
        return kind == 0   ? plain.getConvolverMemorySize(length, channels)
               : kind == 1 ? fftw.getConvolverMemorySize(length, channels, block)
                           : latency.getConvolverMemorySize(length, channels, block);
    }
    void set(const float* const* ir, int channels, int length, void* memory)
    {
        if (kind == 0)
            plain.setImpulseResponse(ir, channels, length, memory);
        else if (kind == 1)
            fftw.setImpulseResponse(ir, channels, length, block, memory);
        else
            latency.setImpulseResponse(ir, channels, length, block, memory);
    }
    void process(const float* const* in, float* const* out, int frames)
    {
        if (kind == 0)
            plain.processBuffer(in, out, frames);
        else if (kind == 1)
            fftw.processBuffer(in, out, frames);
        else
            latency.processBuffer(in, out, frames);
    }
    int delay() const { return kind == 0 ? 0 : kind == 1 ? fftw.getLatency() : latency.getLatency(); }
};

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    auto s = std::make_unique<Subject>();
    s->kind = data[0] % 3;
    const int channels = data[1] % 3; // 0 is sized and installed as mono
    s->block = kBlocks[data[2] % std::size(kBlocks)];
    const int length = std::min(kMaxLength, (data[3] << 16) | (data[4] << 8) | data[5]);

    std::vector<int> calls;
    std::size_t at = 6;
    for (; at < size && data[at] != 0xFE && calls.size() < 64; ++at)
        calls.push_back(data[at] == 255 ? 4096 : data[at]);
    if (calls.empty())
        calls.push_back(64);
    std::vector<std::vector<float>> ir(2, std::vector<float>(std::size_t(length), 0.0f));
    for (std::size_t k = at + 1, n = 0; k < size && n < std::size_t(length); ++k, ++n)
        for (auto& ch : ir)
            ch[n] = (float(data[k]) - 128.0f) / 128.0f;
    if (length > 0)
        ir[1][std::size_t(length) - 1] += 0.5f;
    const float* irs[2] = {ir[0].data(), ir[1].data()};

    check(s->base().init());
    const int64_t bytes = s->size(length, channels);
    check(bytes >= 0);
    // Exactly as many bytes as asked (none for an unserved setting: the convolver then allocates
    // or refuses), in a block of its own so that the address sanitizer sees any overrun.
    std::unique_ptr<float[]> block;
    if (bytes > 0)
        block.reset(new float[std::size_t((bytes + 3) / 4)]);
    s->set(irs, channels, length, block.get());
    s->base().setSampleRate(48000.0f, 0, 1);
    s->base().resume(false);

    // An impulse, then silence; frames sized exactly per call.
    const bool stereo = channels == 2;
    const int delay = s->delay();
    int pos = 0;
    for (std::size_t k = 0; pos < kMaxFrames; ++k) {
        const int n = std::min(calls[k % calls.size()], kMaxFrames - pos);
        if (n == 0 && k > calls.size())
            break;
        const auto frames = static_cast<std::size_t>(n);
        std::vector<float> in0(frames, 0.0f), in1(frames, 0.0f), out0(frames), out1(frames);
        if (pos == 0 && n > 0)
            in0[0] = in1[0] = 1.0f;
        const float* in[2] = {in0.data(), stereo ? in1.data() : nullptr};
        float* out[2] = {out0.data(), out1.data()};
        s->process(in, out, n);
        for (int i = 0; i < n; ++i) {
            check(std::isfinite(out0[std::size_t(i)]) && std::isfinite(out1[std::size_t(i)]));
            // A served setting returns the response after its latency.
            if (bytes > 0 && length <= 4096) {
                const int t = pos + i - delay;
                const float want = t >= 0 && t < length ? ir[0][std::size_t(t)] : 0.0f;
                check(std::fabs(out0[std::size_t(i)] - want) < 1e-3f);
                if (!stereo)
                    check(out1[std::size_t(i)] == out0[std::size_t(i)]);
            }
        }
        pos += n;
    }
    s->base().suspend(false);
    s->base().deInit();
    return 0;
}
