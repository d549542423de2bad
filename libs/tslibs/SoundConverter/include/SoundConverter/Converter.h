#pragma once
// OV::SOUNDCONVERTER::Converter: converts between the legacy sound-info record (OV::SND::SoundInfo)
// and the first-generation container record (OV::SOUND::SoundInfo). Texts, banks, attributes and
// user sets are copied as they stand; the device type travels as the attributes "Instrument" and
// "Effect" (read) and "Instrument", "Effect", "Oneshot", "Loop" (written). Stateless; any thread.

#include <cstdint>

namespace OV::SND {
class SoundInfo;
}
namespace OV::SOUND {
class SoundInfo;
}

namespace OV::SOUNDCONVERTER {

class ResultType {
public:
    enum Value : std::uint32_t {
        eOK = 0,
        // A number of inputs or outputs that is no decimal number of 32 bits.
        eInvalidNumber = 1,
    };

    constexpr ResultType(Value value = eOK) noexcept : m_value(value) {} // NOLINT: results convert
    constexpr explicit operator bool() const noexcept { return m_value == eOK; }
    constexpr bool operator==(Value value) const noexcept { return m_value == value; }
    constexpr Value getValue() const noexcept { return m_value; }

private:
    Value m_value;
};

class Converter {
public:
    // Resets `target` and fills it from `source`: banks become the bank entries 0 to 2 in set
    // order (further ones are dropped); the device type is 1 when the attributes hold
    // "Instrument", else 2 for "Effect", else 0, and those two attributes are dropped. A number
    // text that does not parse leaves that number unset and makes the result eInvalidNumber;
    // everything else is converted all the same.
    static ResultType convertSoundInfoV2ToV3(const OV::SND::SoundInfo& source, OV::SOUND::SoundInfo& target);
    // Replaces the whole content of `target` by `source`: the bank chain becomes the banks, the
    // numbers decimal texts (empty when unset), and device types 1 to 4 add their attribute.
    static ResultType convertSoundInfoV3ToV2(const OV::SOUND::SoundInfo& source, OV::SND::SoundInfo& target);
};

} // namespace OV::SOUNDCONVERTER
