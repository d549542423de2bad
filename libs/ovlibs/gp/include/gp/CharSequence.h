#pragma once
// Non-owning views shared by the whole platform library: a text view (pointer and byte count)
// and a view of elements. Neither owns what it points to; callers keep the data alive.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace OV::GP {

template <typename CharT>
class CharSequence {
public:
    constexpr CharSequence() noexcept = default;
    constexpr CharSequence(const CharT* data, std::size_t count) noexcept : m_data(data), m_count(count) {}
    // Zero-terminated text; a null pointer is the empty view.
    CharSequence(const CharT* text) noexcept
        : m_data(text), m_count(text ? std::char_traits<CharT>::length(text) : 0) {}
    CharSequence(const std::basic_string<CharT>& s) noexcept : m_data(s.data()), m_count(s.size()) {}
    constexpr CharSequence(std::basic_string_view<CharT> s) noexcept : m_data(s.data()), m_count(s.size()) {}

    constexpr const CharT* data() const noexcept { return m_data; }
    constexpr std::size_t size() const noexcept { return m_count; }
    constexpr bool empty() const noexcept { return m_count == 0; }
    constexpr const CharT* begin() const noexcept { return m_data; }
    constexpr const CharT* end() const noexcept { return m_data + m_count; }
    constexpr CharT operator[](std::size_t i) const noexcept { return m_data[i]; }

    constexpr std::basic_string_view<CharT> view() const noexcept
    {
        return m_data ? std::basic_string_view<CharT>(m_data, m_count) : std::basic_string_view<CharT>();
    }
    std::basic_string<CharT> str() const { return std::basic_string<CharT>(view()); }

private:
    const CharT* m_data = nullptr;
    std::size_t m_count = 0;
};

} // namespace OV::GP

namespace ov {

template <typename T>
class array_ref {
public:
    constexpr array_ref() noexcept = default;
    constexpr array_ref(T* data, std::size_t count) noexcept : m_data(data), m_count(count) {}
    template <typename U>
    array_ref(const std::vector<U>& v) noexcept : m_data(v.data()), m_count(v.size()) {}

    constexpr T* data() const noexcept { return m_data; }
    constexpr std::size_t size() const noexcept { return m_count; }
    constexpr bool empty() const noexcept { return m_count == 0; }
    constexpr T* begin() const noexcept { return m_data; }
    constexpr T* end() const noexcept { return m_data + m_count; }
    constexpr T& operator[](std::size_t i) const noexcept { return m_data[i]; }

private:
    T* m_data = nullptr;
    std::size_t m_count = 0;
};

} // namespace ov
