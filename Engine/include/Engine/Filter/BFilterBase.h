#pragma once
// BFilterBase: base of the filter and equaliser family (effect type 8). A filter object knows
// its filter kind; multi-type filter classes are told it through setTypeFromTessoraEnum. Until
// the filter algorithms come, the signal passes through unchanged. Pool-allocated, owned by a
// BSoundObjContainer or a voice template; threads as BEffectBase.

#include "Engine/Effect/BEffectPassThrough.h"

#include <complex>

struct BProcessData;

// One-pole section: y = b0 x + b1 x1 + c1 y1.
struct BZCoef1Pole {
    float b0 = 0.0f, b1 = 0.0f, c1 = 0.0f;
};

// Two-pole section: y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2; the denominator is
// 1 - c1 z^-1 - c2 z^-2. The member order is the one the section loops load.
template <typename T>
struct BZCoef2Pole {
    T b1 = 0, b2 = 0, c1 = 0, c2 = 0, b0 = 0;
};

class BFilterBase : public BEffectPassThrough {
public:
    // Highest filter kind a block may name.
    static constexpr unsigned kMaxFilterType = 127;

    // Filter states count as signal while any value exceeds this in magnitude.
    static constexpr float kSignalThreshold = 1.0f / 1048576.0f;
    // The display grid is evaluated as if the sample rate were 44100.27 Hz, whatever fs is.
    static constexpr double kDisplayNyquist = 22050.13701546934;
    static constexpr double kPi = 3.14159265358979323846;
    // Highest order GetMagnitudeResponse evaluates (three two-pole sections).
    static constexpr int kMaxResponseOrder = 6;

    BFilterBase() noexcept = default;

    // [audio] Filters frames [first, first + count) of every input channel from the source into
    // the destination buffers; write true writes, false adds. The kinds whose processing is not
    // built yet pass the range through (Process of the pass-through base stays their driver).
    virtual void ProcessInt(BProcessData& data, int first, int count, bool write);
    virtual bool IsEQ() const { return false; }
    virtual bool IsVFilter() const { return false; }
    // [control] The filter's magnitude response on the display grid; untouched here.
    virtual void GetMagnitudeResponse(double* out, int count);

    // [control] num/den on the display grid times gain: num[0..order] are the coefficients of
    // z^0, z^-1, ...; the denominator is 1 - den[1] z^-1 - ... - den[order] z^-order (den[0]
    // unread). write false adds to out. zPlane false is not used by any filter and leaves out
    // untouched.
    static void GetMagnitudeResponse(double* num, double* den, int order, double* out, int count, float gain,
                                     bool write, bool zPlane);
    // (sum num[n] x^n) / (sum den[n] x^n), n = 0..order, both by Horner's scheme.
    static std::complex<double> EvalResponse(std::complex<double>* num, std::complex<double>* den, int order,
                                             std::complex<double>& x);
    // Expands order / 2 cascaded sections (order 4 or 6) into num (z^0..z^-order) and den, the
    // negated denominator product (den[0] = -1, den[n] feedback coefficients as above). Products
    // accumulate in long double. Other orders leave num and den untouched.
    template <typename T>
    static void ConvoluteCoefs(BZCoef2Pole<T>* sections, int order, double* num, double* den);
    // [audio] SIMD staging of a group of 1..4 channels: lane c holds channel firstChannel + c.
    // The source copy zeroes frames x 4 floats first, so lanes the group lacks stay 0; a null
    // channel pointer reads as 0 and is not written. Frames are limited to the block maximum.
    // They read this object's channel pointers, so they are members rather than static.
    void CopySrcToAuxBuf_SSE(BProcessData& data, int firstChannel, int channels, int frames, int firstFrame) const;
    void CopyAuxToDestBuf_SSE(BProcessData& data, int firstChannel, int channels, int frames, int firstFrame,
                              bool write) const;
    // Whether any of the values exceeds kSignalThreshold in magnitude.
    static bool HistoryHasSignal(const float* values, int count) noexcept;

    // [control] The filter kind; kinds above kMaxFilterType are refused (false, kind unchanged).
    virtual bool setTypeFromTessoraEnum(unsigned type);
    unsigned GetFilterType() const noexcept { return m_filterType; }
    void CopyCoefficients(BSoundObj* from) override;

    // [control] The cutoff in Hz the filter is designed for. The pass-through kinds design no
    // cutoff and report 0.
    virtual float GetCutoffFreq() const;
    // [control] The unity cutoff of a typed frequency: the text made safe for numbers, its
    // leading number times 1000 when it ends in k ("1,5k" is 1500 Hz), through
    // GetCuttofDisplay2UnityInt. Never allocates.
    virtual float GetCuttofDisplay2Unity(const char* text) const;
    // The unity cutoff of a frequency in Hz for the filter's kind, always finite: a frequency the
    // kind's law cannot map (0 Hz, negative) reads as the nearer end of its range. 0 for kinds
    // whose cutoff law comes with their processing (the pole and formant filters, the EQs).
    virtual float GetCuttofDisplay2UnityInt(float hz) const;

private:
    unsigned m_filterType = 0;
};
