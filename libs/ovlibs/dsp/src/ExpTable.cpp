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

namespace {
// Any unit that reads the table references m_fExpTable, which links this unit and so runs this.
const struct Filler {
    Filler() { ExpTable::init(); }
} s_filler;
} // namespace

} // namespace OV::AB
