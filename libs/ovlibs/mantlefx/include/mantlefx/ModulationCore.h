#pragma once
// ov::mantlefx::dsp::ModulationCore: the parameter store and tempo of a modulation-effect core.
// Parameters are values 0..1 by id. Without delegation a value takes effect at once; with it, a
// value set on the editing side waits as pending until the audio side applies it at the start of
// its next block. The tempo feeds the core's tempo-synchronised LFO. Owned by value by its
// effect object; setParameter/onBPMChanged on the editing thread, applyPendingParameters on the
// audio thread, both without locks or allocation.

#include <atomic>
#include <cstdint>

namespace ov::mantlefx::dsp {

template <unsigned NumParameters>
class ModulationCore {
    static_assert(NumParameters <= 32, "pending parameters are one bit each in a 32-bit mask");

public:
    static constexpr unsigned kNumParameters = NumParameters;

    ModulationCore() noexcept = default;
    ModulationCore(const ModulationCore& other) noexcept { copyFrom(other); }
    ModulationCore& operator=(const ModulationCore& other) noexcept {
        if (this != &other)
            copyFrom(other);
        return *this;
    }

    // Ids past the core's parameters are ignored.
    void setParameter(unsigned id, float value) noexcept {
        if (id >= NumParameters)
            return;
        if (!m_delegation.load(std::memory_order_relaxed)) {
            m_values[id].store(value, std::memory_order_relaxed);
            return;
        }
        m_pendingValues[id].store(value, std::memory_order_relaxed);
        m_pending.fetch_or(1u << id, std::memory_order_release);
    }
    // The value in effect; 0 for an unknown id.
    float getParameter(unsigned id) const noexcept {
        return id < NumParameters ? m_values[id].load(std::memory_order_relaxed) : 0.0f;
    }
    bool isParameterPending(unsigned id) const noexcept {
        return id < NumParameters && (m_pending.load(std::memory_order_acquire) & (1u << id)) != 0;
    }
    void setParameterDelegation(bool on) noexcept { m_delegation.store(on, std::memory_order_relaxed); }

    // [audio] Takes the pending values into effect.
    void applyPendingParameters() noexcept {
        std::uint32_t pending = m_pending.exchange(0, std::memory_order_acquire);
        for (unsigned id = 0; pending != 0; ++id, pending >>= 1)
            if (pending & 1u)
                m_values[id].store(m_pendingValues[id].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }

    // Stores the tempo of the synchronised LFO and flags its rate for recomputation.
    void onBPMChanged(double bpm) noexcept {
        m_bpm.store(bpm, std::memory_order_relaxed);
        m_lfoRateStale.store(true, std::memory_order_release);
    }
    double bpm() const noexcept { return m_bpm.load(std::memory_order_relaxed); }
    // [audio] Whether the LFO rate must be recomputed; clears the flag.
    bool takeLFORateStale() noexcept { return m_lfoRateStale.exchange(false, std::memory_order_acquire); }

private:
    void copyFrom(const ModulationCore& other) noexcept {
        for (unsigned id = 0; id < NumParameters; ++id) {
            m_values[id].store(other.m_values[id].load(std::memory_order_relaxed), std::memory_order_relaxed);
            m_pendingValues[id].store(other.m_pendingValues[id].load(std::memory_order_relaxed),
                                      std::memory_order_relaxed);
        }
        m_pending.store(other.m_pending.load(std::memory_order_acquire), std::memory_order_release);
        m_delegation.store(other.m_delegation.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_bpm.store(other.m_bpm.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_lfoRateStale.store(other.m_lfoRateStale.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }

    std::atomic<float> m_values[NumParameters] = {};
    std::atomic<float> m_pendingValues[NumParameters] = {};
    std::atomic<std::uint32_t> m_pending{0};
    std::atomic<bool> m_delegation{false};
    std::atomic<double> m_bpm{120.0};
    std::atomic<bool> m_lfoRateStale{true};
};

} // namespace ov::mantlefx::dsp
