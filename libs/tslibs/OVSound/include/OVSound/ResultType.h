#pragma once
// OV::SOUND::ResultType: the result of every read and write of the item container. Values below 2
// are success; everything else ends the operation and travels up unchanged.

#include <cstdint>

namespace OV::SOUND {

class ResultType {
public:
    enum Value : std::uint32_t {
        eOK = 0,
        // Read, but the child list was skipped at the depth limit.
        eOKChildrenSkipped = 1,
        eWrongMagic = 4,
        eWrongVersion = 6,
        // A nested read or write failed, a buffer could not be set up, data ran short or was
        // damaged (sizes and counts beyond the data, nesting beyond the bound), or not supported.
        eFailed = 8,
        eCannotOpen = 9,
        eUnknownKind = 11,
        eNotLoaded = 12,
        eSizeMismatch = 13,
        eNoDeferredReadInfo = 14,
    };

    constexpr ResultType(Value value = eOK) noexcept : m_value(value) {} // NOLINT: results convert
    constexpr explicit operator bool() const noexcept { return m_value < 2; }
    constexpr bool operator==(Value value) const noexcept { return m_value == value; }
    constexpr Value getValue() const noexcept { return m_value; }

private:
    Value m_value;
};

} // namespace OV::SOUND
