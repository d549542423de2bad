#include "uia/Picture.h"

#include <algorithm>
#include <new>

namespace OV::UIA {

Picture::~Picture()
{
    delete[] m_buffer;
}

bool Picture::pixelBytesFit(std::int64_t width, std::int64_t height) noexcept
{
    if (width < 0 || height < 0)
        return false;
    // Both factors are below 2^31, so the product of the two with 4 cannot overflow 64 bits.
    return std::uint64_t(width) * std::uint64_t(height) * 4u <= kMaxPixelBytes;
}

bool Picture::reallocData(std::int32_t width, std::int32_t height, bool force)
{
    // The byte count is formed in 64 bits and capped, so no size can wrap into a small buffer.
    if (!pixelBytesFit(width, height))
        return false;
    const auto required = std::uint32_t(std::uint64_t(width) * std::uint64_t(height) * 4u + m_dataOffset);
    if (required != m_capacity && (force || required > m_capacity)) {
        delete[] m_buffer;
        m_buffer = nullptr;
        m_data = nullptr;
        m_width = 0;
        m_height = 0;
        m_capacity = 0;
        const std::uint32_t size = required == 0 ? 16u : required;
        m_buffer = new (std::nothrow) std::uint8_t[size];
        if (m_buffer == nullptr)
            return false;
        m_capacity = size;
    } else if (m_buffer == nullptr) {
        m_capacity = 0;
        return false;
    }
    m_data = reinterpret_cast<std::uint32_t*>(m_buffer + m_dataOffset);
    return true;
}

bool Picture::setSize(std::int32_t width, std::int32_t height, bool force)
{
    if (!reallocData(width, height, force))
        return false;
    m_width = width;
    m_height = height;
    m_originX = 0;
    m_originY = 0;
    m_clipping = false;
    m_clip = {0, 0, width, height};
    return true;
}

std::uint32_t Picture::getAnimationWidth() const noexcept
{
    const std::uint32_t count = m_numAnimations == 0 ? 1u : m_numAnimations;
    return m_orientation == eVertical ? std::uint32_t(m_width) : std::uint32_t(m_width) / count;
}

std::uint32_t Picture::getAnimationHeight() const noexcept
{
    const std::uint32_t count = m_numAnimations == 0 ? 1u : m_numAnimations;
    return m_orientation == eVertical ? std::uint32_t(m_height) / count : std::uint32_t(m_height);
}

void Picture::setClipRect(const GP::Rect& rect) noexcept
{
    m_clipping = true;
    GP::Rect area{-m_originX, -m_originY, m_width - m_originX, m_height - m_originY};
    if (m_width <= 0 || m_height <= 0 || area.right <= 0 || area.bottom <= 0) {
        m_clip = {};
        return;
    }
    // Origin-relative coordinates below 0 are never drawable.
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    const GP::Rect cut{std::max(area.left, rect.left), std::max(area.top, rect.top), std::min(area.right, rect.right),
                       std::min(area.bottom, rect.bottom)};
    if (rect.isEmpty() || cut.isEmpty())
        m_clip = {};
    else
        m_clip = cut;
}

void Picture::resetClipRect() noexcept
{
    m_clipping = false;
    m_clip = {0, 0, m_width, m_height};
}

void Picture::setOrigin(GP::Point origin) noexcept
{
    if (!m_clipping) {
        m_originX = origin.x;
        m_originY = origin.y;
        return;
    }
    // Keep the clip over the same pixels.
    const std::int32_t dx = m_originX - origin.x;
    const std::int32_t dy = m_originY - origin.y;
    const GP::Rect moved{m_clip.left + dx, m_clip.top + dy, m_clip.right + dx, m_clip.bottom + dy};
    m_originX = origin.x;
    m_originY = origin.y;
    setClipRect(moved);
}

void Picture::clear(std::uint32_t colour) noexcept
{
    if (m_data != nullptr)
        std::fill_n(m_data, std::size_t(m_width) * std::size_t(m_height), colour);
}

} // namespace OV::UIA
