#include "dsp/ExpTable.h"

#include <cmath>
#include <mutex>

namespace OV::AB {

float ExpTable::m_fExpTable[kNumEntries][2] = {};

void ExpTable::init()
{
    static std::once_flag filled;
    std::call_once(filled, [] {
        for (int i = 0; i < kNumEntries; ++i)
            m_fExpTable[i][0] = static_cast<float>(std::exp2(i / 60.0 - 20.0));
        for (int i = 0; i + 1 < kNumEntries; ++i)
            m_fExpTable[i][1] = m_fExpTable[i + 1][0] - m_fExpTable[i][0];
        m_fExpTable[kNumEntries - 1][1] = 0.0f;
    });
}

float ExpTable::lookup(double position)
{
    init();
    if (!(position >= 0.0))
        return 0.0f;
    if (position >= kNumEntries - 1)
        return m_fExpTable[kNumEntries - 1][0];
    const int i = static_cast<int>(position);
    return m_fExpTable[i][0] + static_cast<float>(position - i) * m_fExpTable[i][1];
}

} // namespace OV::AB
