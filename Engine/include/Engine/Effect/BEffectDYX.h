#pragma once
// BEffectDYX<N>: the spectral morph filter (effect type 5, "Dyrn Filter") for N channels, one
// class per channel count (1 to 10 and 12 to 16; an 11-channel group runs the 12-channel one).
// Until its processing comes it passes the signal through (BEffectPassThrough) and holds the
// settings the parameter application gives it and the engine's FFT resources the builder hands
// it after construction; voice copies and processing objects take the settings over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. Written on the control
// thread into a template or edit object that the audio thread does not run.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BFFTW_Engine;
struct BComplex;

// What every channel count shares, so that the parameter application needs no channel count.
class BEffectDYXBase : public BEffectPassThrough {
public:
    // [control] The engine's FFT resources (not owned; they outlive every effect of the engine).
    void SetFFTEngine(BFFTW_Engine* engine) noexcept { m_fftEngine = engine; }
    BFFTW_Engine* GetFFTEngine() const noexcept { return m_fftEngine; }
    // The channel count the class is built for.
    virtual int GetDYXChannels() const noexcept = 0;
    // Whether a group of `channels` channels runs this class (1 for 0 or 1, 12 for 11), so that
    // a template that no longer fits its group is rebuilt.
    bool CanHandleNumChannels(int channels) const override;

    // [audio] The filter's inner kernels, on 16-byte aligned arrays in groups of 4 floats.
    // destination[i] = source[i] x gain, over count rounded up to a multiple of 4 (the arrays are
    // sized to that multiple); nothing for a count of 0 or less.
    static void CopySIMDAligned(float* destination, const float* source, float gain, std::int32_t count) noexcept;
    // destination[i] += source[i] x gain, with the same count rule.
    static void MixSIMDAligned(float* destination, const float* source, float gain, std::int32_t count) noexcept;
    // Multiplies spectrum `channel` (0 or 1) of set `set`'s complex work buffer by the responses
    // a and b (1601 or more values each): bins 0 to 1599 as complex numbers, the Nyquist bin 1600
    // part by part. Nothing without FFT resources or for a set or channel they do not have.
    void DoConvolveInt(std::int32_t set, std::int32_t channel, const BComplex* a, const BComplex* b) noexcept;
    // The spectral product of DoConvolveInt on one spectrum x.
    static void ConvolveSpectrum(BComplex* x, const BComplex* a, const BComplex* b) noexcept;

    float morph = 0.0f;             // 0..1
    float wet = 1.0f;               // 1 - dry, 0..1
    std::int32_t morphMapIdx = -1;  // the instrument's morph map, -1 none
    bool linearPhase = false;

protected:
    BEffectDYXBase() noexcept = default;
    // [audio] The settings above from another object of the same class.
    void CopySettings(const BEffectDYXBase& other) noexcept;

private:
    BFFTW_Engine* m_fftEngine = nullptr;
};

template <int N>
class BEffectDYX final : public BEffectDYXBase {
    static_assert(N >= 1 && N <= 16 && N != 11, "no morph filter for this channel count");

public:
    static constexpr int kChannels = N;

    BEffectDYX() noexcept = default;

    int GetDYXChannels() const noexcept override { return N; }
    // [audio] The bases' levels and bypass, then the settings.
    void CopyCoefficients(BSoundObj* from) override;
};

extern template class BEffectDYX<1>;
extern template class BEffectDYX<2>;
extern template class BEffectDYX<3>;
extern template class BEffectDYX<4>;
extern template class BEffectDYX<5>;
extern template class BEffectDYX<6>;
extern template class BEffectDYX<7>;
extern template class BEffectDYX<8>;
extern template class BEffectDYX<9>;
extern template class BEffectDYX<10>;
extern template class BEffectDYX<12>;
extern template class BEffectDYX<13>;
extern template class BEffectDYX<14>;
extern template class BEffectDYX<15>;
extern template class BEffectDYX<16>;
