#include "gp/FloatEnv.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace OV::GP {

void FloatEnvReset() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ __volatile__("fninit");
    _mm_setcsr(0x9FC0);
#endif
}

void FloatEnvFlushDenormals() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

} // namespace OV::GP
