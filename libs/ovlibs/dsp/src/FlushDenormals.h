#pragma once
// Denormal arithmetic in a decaying tail costs many times the signal: a core's processing call
// holds one of these to flush denormals and treat them as zero for its duration, then restores
// the caller's mode. Audio thread; no state beyond the saved control word.

#include <xmmintrin.h>

namespace OV::DSP::DETAIL {

class FlushDenormals {
public:
    // The control word is written only where the mode changes: a write is costly, and hosts
    // that already flush need none.
    FlushDenormals() noexcept : m_saved(_mm_getcsr())
    {
        if ((m_saved & kFlush) != kFlush)
            _mm_setcsr(m_saved | kFlush);
    }
    ~FlushDenormals()
    {
        if ((m_saved & kFlush) != kFlush)
            _mm_setcsr(m_saved);
    }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    static constexpr unsigned kFlush = 0x8040u;
    unsigned m_saved;
};

} // namespace OV::DSP::DETAIL
