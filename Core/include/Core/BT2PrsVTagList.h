#pragma once
// Tag lists of the version-2 text patch format: one element's (name, value) pairs in file order.
// The texts belong to the patch reader's string storage and outlive every reader that walks the
// list; a list is read on the loading thread only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

struct BT2PrsVTag {
    const char* name = nullptr;
    const char* value = nullptr;
};

struct BT2PrsVTagList {
    std::int32_t scope = 0; // the element's index or kind code, 0 when the grammar sets none
    std::vector<BT2PrsVTag> tags;
};

// Pass-wise matcher of the version-2 readers. A reader tries its tags in a fixed order at the
// cursor, each optional; a pass that consumes nothing skips one tag, so every known tag is found
// wherever it stands and unknown ones are passed over:
//
//     BT2PrsVTagCursor c(list);
//     while (c.NextPass()) {
//         if (const char* v = c.Take("volume")) volume = BPrsParse::Float(v);
//         ...
//     }
//     return c.Consumed();
class BT2PrsVTagCursor {
public:
    // One name of an enumerated value and the code it stands for.
    struct EnumName {
        const char* name;
        std::int32_t code;
    };

    explicit BT2PrsVTagCursor(const BT2PrsVTagList* list) noexcept;

    // Starts the next pass; false once the list is exhausted.
    bool NextPass() noexcept;

    // The value of the tag under the cursor when its name is exactly `name`; the tag is consumed.
    // Null otherwise (also at the end of the list).
    const char* Take(const char* name) noexcept;

    // An enumerated check: when the tag under the cursor is `name` and its value is one of
    // `names` (exact, first match in order), `code` takes that name's code, the tag is consumed
    // and the rest of the pass finds nothing, so the next pass starts at the following tag. A
    // value outside `names` leaves the tag to the checks after this one. True when taken.
    bool TakeEnum(const char* name, std::span<const EnumName> names, std::int32_t& code) noexcept;
    // The same for a field of an enumeration or another integer type, which takes the code.
    template <class Field>
        requires(!std::is_same_v<Field, std::int32_t>)
    bool TakeEnum(const char* name, std::span<const EnumName> names, Field& field) noexcept
    {
        std::int32_t code = 0;
        if (!TakeEnum(name, names, code))
            return false;
        field = static_cast<Field>(code);
        return true;
    }

    // The "version" check: takes a "version" tag and, when the tag after it is "version" again,
    // that one too, whose value then replaces the first. `version` becomes the value's
    // (major << 8) | minor when BPrsParse::Version accepts it and stays otherwise; both tags
    // count either way. True when a tag was taken.
    bool TakeVersion(std::uint16_t& version) noexcept;

    // The tag under the cursor, null at the end (and after TakeEnum ended the pass); for readers
    // that match names by pattern.
    const BT2PrsVTag* Current() const noexcept;
    // Consumes the tag under the cursor (after a pattern match on Current()).
    void Consume() noexcept;

    bool AtEnd() const noexcept;
    int Consumed() const noexcept { return m_consumed; }

private:
    const BT2PrsVTagList* m_list;
    std::size_t m_pos = 0;
    int m_consumed = 0;
    int m_passStart = -1; // m_consumed when the current pass began; -1 before the first pass
    bool m_passEnded = false; // an enumerated check matched: nothing more in this pass
};
