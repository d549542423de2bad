#pragma once
// OV::DSP::WowFlutterLFO: the Tape style's modulation source. wow is two slow sinusoids plus
// low-passed noise; flutter a periodic pulse between 0 and 1 (decay, then charge). The owner
// (the multi-mode delay, one per chain) sets the rates, lengths and coefficients, seeds the noise
// and phases the rotators; the delay units of the chain read wow and flutter. A plain value run
// on the owner's audio thread; process allocates nothing.

#include "dsp/ComplexResonator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP {

struct WowFlutterLFO {
    float wow = 0.0f;
    float flutter = 0.0f;
    float wowBaseRate1 = 3.5f;
    float wowBaseRate2 = 22.0f;
    std::int32_t decayLength = 0; // samples
    std::int32_t counter = 0;
    std::int32_t chargeLength = 0; // samples
    float noiseLowpass = 0.0f;
    float noiseCoefficient = 0.0f;
    float flutterState = 0.0f;
    float flutterCoefficient = 0.0f;
    ComplexResonator rotator1;
    ComplexResonator rotator2;
    std::uint32_t noiseState = 0;

    // [audio] Next value of the 32-bit linear congruential generator, as uniform noise in
    // [-0.8, 0.8): the top 23 bits fill the mantissa of a float in [2, 4).
    float nextNoise() noexcept
    {
        noiseState = noiseState * 435898247u + 382842987u;
        const std::uint32_t bits = 0x40000000u | (noiseState >> 9);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return (f - 3.0f) * 0.8f;
    }

    // [audio] One sample: flutter repeats every decay + charge + 2 samples.
    void process() noexcept
    {
        if (counter <= decayLength) {
            flutterState = flutterCoefficient * flutterState;
            ++counter;
        } else if (counter <= decayLength + chargeLength) {
            flutterState = flutterCoefficient * (flutterState - 1.0f) + 1.0f;
            ++counter;
        } else {
            flutterState = flutterCoefficient * (flutterState - 1.0f) + 1.0f;
            counter = 0;
        }
        flutter = flutterState;

        const float u = nextNoise();
        noiseLowpass = (noiseLowpass - u) * noiseCoefficient + u;

        rotate(rotator1);
        rotate(rotator2);
        wow = static_cast<float>(rotator1.im + rotator2.im) + noiseLowpass;
    }

private:
    // ComplexResonator::tick with [re, im] in one register: cos re + (-sin) im is
    // cos re - sin im exactly, so the same phasor.
    static void rotate(ComplexResonator& z) noexcept
    {
#if defined(__SSE2__)
        static_assert(offsetof(ComplexResonator, im) == offsetof(ComplexResonator, re) + sizeof(double) &&
                      offsetof(ComplexResonator, sin) == offsetof(ComplexResonator, cos) + sizeof(double));
        const __m128d v = _mm_loadu_pd(&z.re);
        const __m128d cs = _mm_loadu_pd(&z.cos);
        const __m128d sines = _mm_xor_pd(_mm_unpackhi_pd(cs, cs), _mm_set_pd(0.0, -0.0));
        _mm_storeu_pd(&z.re,
                      _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(cs, cs), v), _mm_mul_pd(sines, _mm_shuffle_pd(v, v, 1))));
#else
        z.tick();
#endif
    }
};

} // namespace OV::DSP
