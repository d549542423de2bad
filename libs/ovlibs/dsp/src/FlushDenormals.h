#pragma once
// Denormal arithmetic in a decaying tail costs many times the signal: a core's processing call
// holds one of these to flush denormals and treat them as zero for its duration, then restores
// the caller's mode. Audio thread; no state beyond the saved control word.

#include <xmmintrin.h>

namespace OV::DSP::DETAIL {

class FlushDenormals {
public:
    FlushDenormals() noexcept : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(m_saved); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned m_saved;
};

} // namespace OV::DSP::DETAIL
