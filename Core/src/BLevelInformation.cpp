#include "Core/BLevelInformation.h"

#include <bit>
#include <cmath>
#include <cstring>

float BLevelInformation::MapToLevel54(float value) noexcept
{
    if (!(value >= 0.001953125f)) // below 2^-9 (and NaN)
        return 0.0f;
    const float x = value < 1.0f ? value : 1.0f;
    // The exponent and mantissa bits read as an integer are a piecewise-linear log2, exact at
    // powers of two; the parabola corrects it to within a few thousandths.
    const auto bits = std::bit_cast<std::int32_t>(x);
    const float l = static_cast<float>(bits) * (1.0f / 8388608.0f) - 127.0f;
    const float f = l - std::floor(l);
    const float l2 = l + (f - f * f) * 0.346607f;
    return l2 / 9.0f + 1.0f;
}

void BLevelInformation::Collect(const float* samples, int count, int blockFrames, float gain, bool advance) noexcept
{
    m_collected = false;
    const int delay = (blockFrames >= -1023 && blockFrames <= 1023) ? 1 : blockFrames / 1024;
    const float delayed = m_ring[(m_writeIndex - static_cast<std::uint32_t>(delay)) % kRingSize];
    if (delayed > m_peak) {
        m_peak = delayed;
        m_falling = false;
    }
    if (count > 0 && samples) {
        float& entry = m_ring[m_writeIndex % kRingSize];
        for (int i = 0; i < count; ++i) {
            const float a = std::fabs(samples[i]) * gain;
            if (a > entry) // a NaN never raises the entry
                entry = a;
        }
    }
    if (advance)
        AdvanceRing();
}

void BLevelInformation::AdvanceRing() noexcept
{
    m_writeIndex = (m_writeIndex + 1) % kRingSize;
    m_ring[m_writeIndex] = 0.0f;
}

float BLevelInformation::GetLevelDB_54Smooth() noexcept
{
    float value;
    if (m_falling) {
        value = m_fallingValue;
        m_fallingValue -= 0.01f;
    } else {
        value = m_peak;
        m_fallingValue = m_peak;
        m_peak = 0.0f;
        m_falling = true;
    }
    return MapToLevel54(value);
}

LevelInformation::LevelInformation() noexcept
{
    std::memset(m_history, 0, sizeof m_history);
    m_writeIndex = 0;
    m_blocksPerCall = 0;
    m_cleared = true;
}

void LevelInformation::collectAt(std::uint32_t blockCounter, const float* samples, int count, int frames,
                                 float gain) noexcept
{
    float peak = 0.0f;
    if (samples) {
        const bool unity = gain == 1.0f;
        for (int i = 0; i < count; ++i) {
            const float a = unity ? std::fabs(samples[i]) : std::fabs(samples[i]) * gain;
            if (a > peak) {
                peak = a;
                if (peak >= 1.0f) {
                    peak = 1.0f;
                    break;
                }
            }
        }
    }
    m_history[m_writeIndex % kHistorySize] = Entry{peak, blockCounter};
    // A count of 0 would divide by zero; callers pass the block length.
    m_blocksPerCall = count > 0 ? frames / count : 0;
    m_writeIndex = (m_writeIndex + 1) % kHistorySize;
}

float LevelInformation::getLevelAt(std::uint32_t blockCounter) noexcept
{
    const std::int64_t sum = static_cast<std::int64_t>(m_blocksPerCall) + 1;
    const std::uint32_t n = (sum >= 0 && sum <= 29) ? static_cast<std::uint32_t>(sum) : 30u;
    if (n >= 1) {
        const std::uint32_t oldestRecent = blockCounter - n - 1;
        for (std::uint32_t k = n; k >= 1; --k) {
            const Entry& entry = m_history[(m_writeIndex - k) % kHistorySize];
            if (entry.stamp > oldestRecent) {
                m_cleared = false;
                return BLevelInformation::MapToLevel54(entry.level);
            }
        }
    }
    if (!m_cleared) {
        for (Entry& entry : m_history)
            entry.level = 0.0f;
        m_cleared = true;
    }
    return 0.0f;
}
