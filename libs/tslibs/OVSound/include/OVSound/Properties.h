#pragma once
// OV::SOUND::Properties: an ordered list of (name, text) pairs through which items export their
// fields as text and take them back. Keeps duplicates; lookups find the first. A plain value.

#include <charconv>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace OV::SOUND {

class Properties {
public:
    // Adds (name, text of value): decimal for integers and enumerations, "true"/"false" for
    // Booleans, the shortest round-trip form of the value as double for floats, texts unchanged.
    template <typename T>
    void append(const char* name, const T& value)
    {
        m_pairs.emplace_back(name, toText(value));
    }

    // The value of the first pair named `name` (byte for byte) into `value`; false, `value`
    // untouched, without one.
    bool getValue(const char* name, std::string& value) const;

    const std::vector<std::pair<std::string, std::string>>& pairs() const noexcept { return m_pairs; }

private:
    template <typename T>
    static std::string toText(const T& value)
    {
        if constexpr (std::is_same_v<T, bool>) {
            return value ? "true" : "false";
        } else if constexpr (std::is_enum_v<T>) {
            return std::to_string(static_cast<std::underlying_type_t<T>>(value));
        } else if constexpr (std::is_integral_v<T>) {
            return std::to_string(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            char text[64];
            const auto made = std::to_chars(text, text + sizeof text, static_cast<double>(value));
            return std::string(text, made.ptr);
        } else {
            return std::string(value);
        }
    }

    std::vector<std::pair<std::string, std::string>> m_pairs;
};

} // namespace OV::SOUND
