#pragma once
// BFXDataCollFromFX<N>: a collector that reads N floats of an effect's state per block (the
// gain reduction of a limiter or compressor, the two values of the stereo shaper). It keeps two
// halves and a half index: collection writes the half the index does not name; DoStart, once per
// block, zeroes the named half and flips the index, so the half just filled becomes the one the
// editor reads. Both halves are written and flipped on the audio thread; the editor's reads may
// see a value of the previous or the current block, never a torn float.

#include "Engine/Effect/BFXDataCollector.h"

#include <atomic>
#include <bit>
#include <cstdint>

template <int N>
class BFXDataCollFromFX : public BFXDataCollector {
public:
    static_assert(N == 1 || N == 2);
    static constexpr int kNumValues = N;

    explicit BFXDataCollFromFX(Kind kind = Kind::kOther) noexcept : BFXDataCollector(kind) {}

    int GetType() const override { return kCollectsFromEffect; }
    void Reset() override
    {
        for (auto& half : m_halves)
            for (auto& v : half)
                v.store(0.0f, std::memory_order_relaxed);
        m_index.store(0, std::memory_order_relaxed);
    }
    // [audio]
    void DoStart() override
    {
        const int named = m_index.load(std::memory_order_relaxed);
        for (auto& v : m_halves[named])
            v.store(0.0f, std::memory_order_relaxed);
        m_index.store(1 - named, std::memory_order_release);
    }
    // [audio] The effect's values of this block; the effect calls it from its DoCollect reader.
    void Collect(int i, float value) noexcept
    {
        if (i >= 0 && i < N)
            m_halves[1 - m_index.load(std::memory_order_relaxed)][i].store(value, std::memory_order_relaxed);
    }
    // [audio] Combines value i of this block with what the block collected so far: the lowest or
    // the highest (the half starts at 0).
    void CollectMin(int i, float value) noexcept
    {
        if (i >= 0 && i < N) {
            auto& v = m_halves[1 - m_index.load(std::memory_order_relaxed)][i];
            if (value < v.load(std::memory_order_relaxed))
                v.store(value, std::memory_order_relaxed);
        }
    }
    void CollectMax(int i, float value) noexcept
    {
        if (i >= 0 && i < N) {
            auto& v = m_halves[1 - m_index.load(std::memory_order_relaxed)][i];
            if (value > v.load(std::memory_order_relaxed))
                v.store(value, std::memory_order_relaxed);
        }
    }
    // [any] The last finished block's value i (0 outside 0..N-1).
    float Get(int i) const noexcept
    {
        if (i < 0 || i >= N)
            return 0.0f;
        return m_halves[m_index.load(std::memory_order_acquire)][i].load(std::memory_order_relaxed);
    }
    int HalfIndex() const noexcept { return m_index.load(std::memory_order_relaxed); }
    // [audio] Both halves hold +0 (bit for bit): a start would flip between two empty halves and
    // change nothing Get reads, so it may be left out.
    bool AtRest() const noexcept
    {
        for (const auto& half : m_halves)
            for (const auto& v : half)
                if (std::bit_cast<std::uint32_t>(v.load(std::memory_order_relaxed)) != 0)
                    return false;
        return true;
    }

private:
    std::atomic<float> m_halves[2][N] = {};
    std::atomic<int> m_index{0};
};

// Each reads its effect's state after the effect's Process: the limiter its gain in dB (the
// block's lowest), the compressors their gain reduction (the block's highest).
class BFXDataCollLimiter final : public BFXDataCollFromFX<1> {
public:
    BFXDataCollLimiter() noexcept : BFXDataCollFromFX(Kind::kLimiter) {}
    using BFXDataCollector::DoCollect;
    void DoCollect(BEffectBase* effect) override;
};
class BFXDataCollLegacyComp final : public BFXDataCollFromFX<1> {
public:
    BFXDataCollLegacyComp() noexcept : BFXDataCollFromFX(Kind::kLegacyComp) {}
    using BFXDataCollector::DoCollect;
    void DoCollect(BEffectBase* effect) override;
};
class BFXDataCollHilbertLimiter final : public BFXDataCollFromFX<1> {
public:
    BFXDataCollHilbertLimiter() noexcept : BFXDataCollFromFX(Kind::kHilbertLimiter) {}
    using BFXDataCollector::DoCollect;
    void DoCollect(BEffectBase* effect) override;
};
class BFXDataCollBusComp final : public BFXDataCollFromFX<1> {
public:
    BFXDataCollBusComp() noexcept : BFXDataCollFromFX(Kind::kBusComp) {}
    using BFXDataCollector::DoCollect;
    void DoCollect(BEffectBase* effect) override;
};
class BFXDataCollFBComp final : public BFXDataCollFromFX<1> {
public:
    BFXDataCollFBComp() noexcept : BFXDataCollFromFX(Kind::kFBComp) {}
    using BFXDataCollector::DoCollect;
    void DoCollect(BEffectBase* effect) override;
};
// Value 0 the gain reduction (the block's highest); value 1 the input level in dB plus 100 while
// the effect sounds or its tail runs, else 0 (the last call's).
class BFXDataCollBoostane final : public BFXDataCollFromFX<2> {
public:
    BFXDataCollBoostane() noexcept : BFXDataCollFromFX(Kind::kBoostane) {}
    using BFXDataCollector::DoCollect;
    void DoCollect(BEffectBase* effect) override;
};
