#pragma once
// WaveformCache: the cached overview of a waveform display, keyed by the three values of the
// display's request to the engine's waveform overview (the zone and the overview's sizes).
// Owned by the display; main thread only.

#include <cstdint>
#include <utility>
#include <vector>

class WaveformCache {
public:
    bool isValid(std::int32_t a, std::int32_t b, std::int32_t c) const noexcept
    {
        return !m_data.empty() && m_keys[0] == a && m_keys[1] == b && m_keys[2] == c;
    }
    const std::vector<float>& get() const noexcept { return m_data; }
    void set(std::int32_t a, std::int32_t b, std::int32_t c, std::vector<float> data)
    {
        m_keys[0] = a;
        m_keys[1] = b;
        m_keys[2] = c;
        m_data = std::move(data);
    }
    void clear() noexcept
    {
        m_keys[0] = -1;
        m_keys[1] = m_keys[2] = 0;
        m_data.clear();
    }

private:
    std::int32_t m_keys[3] = {-1, 0, 0};
    std::vector<float> m_data;
};
