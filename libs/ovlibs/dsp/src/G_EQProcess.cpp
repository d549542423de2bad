// The console equaliser's 64 processing variants, one per switch combination: 0..31 run fixed
// coefficients two channels and two sections at a time, 32..63 glide the smoothed parameters and
// redesign the moving bands at every sample. Each variant knows its cascade at compile time, so
// no switch is tested inside a sample loop.
#include "dsp/G_EQ.h"

#include <array>
#include <cstddef>
#include <utility>

namespace OV::DSP::CSL {

namespace {

struct Cascade {
    int rows[11] = {};
    int count = 0;
};

// HP1, HP2; LP1, LP2; the HF band; HMF; LMF; the LF band (companions only in G mode).
constexpr Cascade cascadeOf(unsigned mode) noexcept
{
    Cascade c;
    auto add = [&c](int row) { c.rows[c.count++] = row; };
    const bool eMode = (mode & 16u) != 0;
    if (mode & 1u) {
        add(G_EQ::HP1);
        add(G_EQ::HP2);
    }
    if (mode & 2u) {
        add(G_EQ::LP1);
        add(G_EQ::LP2);
    }
    if (mode & 4u) {
        add(G_EQ::HFBell);
    } else {
        add(G_EQ::HShelf1);
        if (!eMode)
            add(G_EQ::HShelf2);
    }
    add(G_EQ::HMFBell);
    add(G_EQ::LMFBell);
    if (mode & 8u) {
        add(G_EQ::LFBell);
    } else {
        add(G_EQ::LShelf1);
        if (!eMode) {
            add(G_EQ::LShelf2);
            add(G_EQ::LShelf3);
        }
    }
    return c;
}

// Ramp order of the slots: the filters first, then the bands from the top.
constexpr int kRampSlotOrder[G_EQ::kNumSlots] = {10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

} // namespace

template <G_EQ::Modes M>
void G_EQ::processAudio(const float* const* in, float* const* out, unsigned frames) noexcept
{
    if constexpr ((M & kRampBit) != 0)
        processRamp<M>(in, out, frames);
    else
        processBlock<M>(in, out, frames);
}

template <G_EQ::Modes M>
void G_EQ::processBlock(const float* const* in, float* const* out, unsigned frames) noexcept
{
    static constexpr Cascade kCascade = cascadeOf(M);
    if (frames == 0)
        return;
    unsigned channels = m_numInputChannels < m_numOutputChannels ? m_numInputChannels : m_numOutputChannels;
    if (channels > kMaxChannels)
        channels = kMaxChannels;
    for (unsigned c = 0; c + 1 < channels; c += 2) {
        const float* in1 = in[c];
        const float* in2 = in[c + 1];
        float* const out1 = out[c];
        float* const out2 = out[c + 1];
        int r = 0;
        // Pairs of rows from the start of the cascade, a lone row at the end of an odd one; the
        // first group reads the inputs, the others work in place on the outputs.
        for (; r + 1 < kCascade.count; r += 2) {
            Biquad::applyBiquads(in1, in2, out1, out2, mSections[kCascade.rows[r]][c], mSections[kCascade.rows[r]][c + 1],
                                 mSections[kCascade.rows[r + 1]][c], mSections[kCascade.rows[r + 1]][c + 1], frames);
            in1 = out1;
            in2 = out2;
        }
        if (r < kCascade.count)
            Biquad::applyBiquads(in1, in2, out1, out2, mSections[kCascade.rows[r]][c],
                                 mSections[kCascade.rows[r]][c + 1], frames);
    }
    if ((channels & 1u) != 0) {
        // The last channel alone, double precision through the whole cascade.
        const unsigned c = channels - 1;
        Biquad local[kCascade.count];
        for (int r = 0; r < kCascade.count; ++r)
            local[r] = mSections[kCascade.rows[r]][c];
        const float* src = in[c];
        float* const dst = out[c];
        for (unsigned i = 0; i < frames; ++i) {
            double x = static_cast<double>(src[i]);
            for (int r = 0; r < kCascade.count; ++r)
                x = local[r].tick(x);
            dst[i] = static_cast<float>(x);
        }
        for (int r = 0; r < kCascade.count; ++r) {
            Biquad& s = mSections[kCascade.rows[r]][c];
            s.x1 = local[r].x1;
            s.x2 = local[r].x2;
            s.y1 = local[r].y1;
            s.y2 = local[r].y2;
        }
    }
}

template <G_EQ::Modes M>
void G_EQ::processRamp(const float* const* in, float* const* out, unsigned frames) noexcept
{
    static constexpr Cascade kCascade = cascadeOf(M);
    unsigned channels = m_numInputChannels < m_numOutputChannels ? m_numInputChannels : m_numOutputChannels;
    if (channels > kMaxChannels)
        channels = kMaxChannels;
    for (unsigned i = 0; i < frames; ++i) {
        mSmoother.advance();
        if (mRecomputeAll) {
            calcAllFilters();
            mRecomputeAll = false;
        } else if (mSmoother.active) {
            for (const int slot : kRampSlotOrder)
                if (mSmoother.increments[slot] != 0.0f)
                    calcFilters(kSlotParameter[slot], mSmoother.current[slot]);
        }
        for (unsigned c = 0; c < channels; ++c) {
            double x = static_cast<double>(in[c][i]);
            for (int r = 0; r < kCascade.count; ++r)
                x = mSections[kCascade.rows[r]][c].tick(x);
            out[c][i] = static_cast<float>(x);
        }
    }
}

namespace {

using Variant = void (G_EQ::*)(const float* const*, float* const*, unsigned) noexcept;

template <std::size_t... I>
constexpr std::array<Variant, sizeof...(I)> variants(std::index_sequence<I...>) noexcept
{
    return {&G_EQ::processAudio<static_cast<G_EQ::Modes>(I)>...};
}

constexpr std::array<Variant, 64> kVariants = variants(std::make_index_sequence<64>{});

} // namespace

void G_EQ::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    if (in == nullptr || out == nullptr) {
        // No buffers: nothing is filtered, but a glide still moves with the frames.
        const std::uint32_t ins = m_numInputChannels;
        m_numInputChannels = 0;
        (this->*kVariants[currentMode()])(in, out, frames);
        m_numInputChannels = ins;
        return;
    }
    (this->*kVariants[currentMode()])(in, out, frames);
}

void G_EQ::getActiveBiquadCoeffs(unsigned channel, Biquad (&sections)[kMaxSections], unsigned& count) const noexcept
{
    count = 0;
    if (channel >= kMaxChannels)
        return;
    const Cascade c = cascadeOf(currentMode() & (kRampBit - 1));
    for (int r = 0; r < c.count; ++r) {
        const Biquad& s = mSections[c.rows[r]][channel];
        Biquad& d = sections[count++];
        d.b0 = s.b0;
        d.b1 = s.b1;
        d.b2 = s.b2;
        d.a1 = s.a1;
        d.a2 = s.a2;
    }
}

} // namespace OV::DSP::CSL
