#pragma once
// BAO_DETAIL::ParTagToString: the key-name table of parameter tags: primary keys both ways
// (from the property table and the generated script-control keys "pts_script_knob_0_0"...) and
// alternative keys that only translate from text to tag. Built once by
// BAutomationObject::staticInit (which owns it through BAutomationObject::s_pPT2Str); never
// changed afterwards, so read without locks from any thread. Property-table keys are the
// program's static strings; the script-control keys live in the table's own storage.

#include "Engine/Parameters/BParTag.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace BAO_DETAIL {

class ParTagToString {
public:
    // Byte-wise order of the key texts.
    struct strcmpless {
        bool operator()(const char* a, const char* b) const noexcept;
    };
    static constexpr int kNumTags = 10958; // tags 0..10957

    ParTagToString();
    ParTagToString(const ParTagToString&) = delete;
    ParTagToString& operator=(const ParTagToString&) = delete;
    ~ParTagToString();

    // Exact, case-sensitive lookup among the primary keys, then the alternative keys; parTagNone
    // when the text is in neither (or null).
    BParTag getParTag(const char* key) const noexcept;
    // The primary key of a tag 0..10957; null when it has none and for any other tag.
    const char* getStr(std::int32_t tag) const noexcept;

    std::size_t NumPrimaryKeys() const noexcept { return m_primary.size(); }
    std::size_t NumAlternativeKeys() const noexcept { return m_alternative.size(); }

private:
    void addPrimary(const char* key, std::int32_t tag);

    std::map<const char*, BParTag, strcmpless> m_primary;
    std::array<const char*, kNumTags> m_keys{};
    std::map<const char*, BParTag, strcmpless> m_alternative;
    std::unique_ptr<char[]> m_scriptKeys; // "pts_script_..." texts, NUL-separated
};

} // namespace BAO_DETAIL
