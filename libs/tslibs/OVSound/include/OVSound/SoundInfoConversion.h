#pragma once
// OV::SOUND::SoundInfoConversion: the fixed attribute vocabularies in which common category types,
// sub-types and modes of the flat record are stored as bare words. Set 1 is the instrument
// vocabulary, set 2 the effect vocabulary, set 0 stays empty; a flat record's device type selects
// them by bits (bit 0 set 1, bit 1 set 2). Built once on first use (safe against concurrent first
// uses), read-only afterwards.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace OV::SOUND {

class SoundInfoConversion {
public:
    // A sorted list without duplicates, searched by binary search.
    using SortedList = std::vector<std::string>;
    // Keys "Type", "SubType", "Mode" and one per type with its sub-type list.
    using AttributeSet = std::map<std::string, SortedList>;

    static std::array<AttributeSet, 3> s_aAttributeSetMap;
    static std::array<const SortedList*, 3> s_aTypeLists;
    static std::array<const SortedList*, 3> s_aSubTypeLists;
    static std::array<const SortedList*, 3> s_aModeLists;
    static std::atomic<bool> s_bMapInited;

    // Builds the tables once; later calls return at once.
    static void init();

    // The vocabulary of a flat device type value: 1, 2, or 0 for none.
    static std::uint32_t vocabularyFor(std::int32_t deviceType) noexcept;
    static bool contains(const SortedList* list, const std::string& text);

    // The first type, in the sets the value selects and in key order, whose sub-types hold `subType`.
    static bool getTypeForSubType(std::uint32_t deviceType, const std::string& subType, std::string& type);
    // 5 to 9 for an attribute that begins "Tessora" and names a kind (Multi, Bank, Instrument,
    // Group, Preset: the first of these words found after the product word decides).
    static bool getTessoraSpecificSoundTypeFromAttribute(const std::string& attribute, std::uint32_t& soundType);
    // The flat attribute of a sound type 5 to 9; null for any other.
    static const char* getTessoraSpecificAttributeForSoundType(std::int32_t soundType) noexcept;
};

} // namespace OV::SOUND
