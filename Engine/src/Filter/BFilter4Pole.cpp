#include "Engine/Filter/BFilter4Pole.h"

#include <cstring>

template <typename T>
void BFilter4Pole<T>::Initialize(float sampleRate)
{
    rate = sampleRate;
    Reset();
    rateFactor = static_cast<float>(44100.0 / sampleRate * 0.998003991921352);
    // Fourth-order Butterworth low-pass, -3 dB at 1 radian per sample, as two sections.
    prototype[0] = {0.12931616604328156f, 0.2586323320865631f, 0.12931616604328156f, 0.6079632043838501f,
                    -0.12522783875465393f};
    prototype[1] = {0.1738622486591339f, 0.3477244973182678f, 0.1738622486591339f, 0.8173908591270447f,
                    -0.5128398537635803f};
    sections[0] = prototype[0];
    sections[1] = prototype[1];
    outputGain = 1.0f;
}

template <typename T>
void BFilter4Pole<T>::Reset() noexcept
{
    ClearMemory();
    lastCutoff = -1.0f;
    lastResonance = -1.0f;
    updateCoefficients = true;
}

template <typename T>
void BFilter4Pole<T>::ClearMemory() noexcept
{
    std::memset(memory, 0, sizeof(memory));
}

template <typename T>
void BFilter4Pole<T>::Process() noexcept
{
    const BFilterSection s1 = sections[0];
    const BFilterSection s2 = sections[1];
    for (int c = 0; c < numChannels; ++c) {
        const T* in = src[c];
        T* out = dst[c];
        if (in == nullptr || out == nullptr)
            continue;
        // Accumulated in double: with poles this close to 1 (a low cut-off) single-precision
        // rounding of the feedback sums adds audible error.
        double* m = memory[c];
        double x1 = m[0], x2 = m[1], y1 = m[2], y2 = m[3], z1 = m[4], z2 = m[5];
        for (int i = 0; i < blockSize; ++i) {
            const double x = in[i];
            const double y = double(s1.b0) * x + double(s1.b1) * x1 + double(s1.b2) * x2 + double(s1.a1) * y1 +
                             double(s1.a2) * y2;
            const double z = double(s2.b0) * y + double(s2.b1) * y1 + double(s2.b2) * y2 + double(s2.a1) * z1 +
                             double(s2.a2) * z2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            z2 = z1;
            z1 = z;
            out[i] = static_cast<T>(z * outputGain);
        }
        m[0] = x1;
        m[1] = x2;
        m[2] = y1;
        m[3] = y2;
        m[4] = z1;
        m[5] = z2;
    }
}

template class BFilter4Pole<float>;

namespace {

// cos by its Taylor series to the sixth power, in single precision as the coefficients were tuned.
float cosine6(float y) noexcept
{
    if (y > -0.0001f && y < 0.0001f)
        return 1.0f;
    const float y2 = y * y;
    return 1.0f - y2 / 2.0f + y2 * y2 / 24.0f - y2 * y2 * y2 / 720.0f;
}

} // namespace

void BFilter4PoleHP::SetFilter_direct(float cutoffHz) noexcept
{
    direct = true;
    // Low-pass to high-pass: z^-1 -> -(z^-1 + alpha) / (1 + alpha z^-1).
    const float x = static_cast<float>(
        static_cast<float>(cutoffHz / (rate * 0.5) * 1.5707963267948966) * 0.99713317384107);
    const double alpha = -double(cosine6(0.5f + x)) / double(cosine6(x - 0.5f));
    const double a = alpha;
    const double aa = alpha * alpha;
    float n0[2], n1[2], n2[2], fb1[2], fb2[2];
    for (int s = 0; s < 2; ++s) {
        const double e0 = prototype[s].b0, e1 = prototype[s].b1, e2 = prototype[s].b2;
        const double d1 = prototype[s].a1, d2 = prototype[s].a2;
        const double w = 1.0 / (d1 * a + 1.0 - d2 * aa);
        fb2[s] = static_cast<float>((d2 - aa - d1 * a) * w);
        fb1[s] = static_cast<float>(-(aa * d1 + 2.0 * a + d1 - 2.0 * d2 * a) * w);
        n0[s] = static_cast<float>((aa * e2 + e0 - a * e1) * w);
        n1[s] = static_cast<float>((e1 * aa - 2.0 * e0 * a + e1 - 2.0 * e2 * a) * w);
        n2[s] = static_cast<float>((aa * e0 - a * e1 + e2) * w);
    }
    // Unity gain at Nyquist for the cascade.
    const double z = (2.0 - (double(fb2[1]) - fb1[1] + double(fb2[0]) - fb1[0])) /
                     (double(n0[1]) + n1[1] + n2[1] + n0[0] + n1[0] + n2[0]);
    for (int s = 0; s < 2; ++s) {
        sections[s].b0 = static_cast<float>(n0[s] * z);
        sections[s].b1 = static_cast<float>(-n1[s] * z);
        sections[s].b2 = static_cast<float>(n2[s] * z);
        sections[s].a1 = fb1[s];
        sections[s].a2 = fb2[s];
    }
    outputGain = 1.0f;
}
