// Morph groups and maps from the version-2 text tags: tags in any order, later ones of a name
// overriding earlier ones, unknown ones passed over.
#include "Engine/Dyx/BDyxMorphGroup.h"
#include "Engine/Dyx/BDyxMorphMap.h"

#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"

#include <array>
#include <cstdio>
#include <cstring>

int BDyxMorphGroup::PrsSetValues(const BT2PrsVTagList* tags)
{
    const char* nameText = nullptr;
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        if (const char* v = c.Take("id"))
            id = BPrsParse::Int(v);
        if (const char* v = c.Take("name"))
            nameText = v;
        if (const char* v = c.Take("smoothing"))
            smoothing = BPrsParse::Float(v);
        if (const char* v = c.Take("left"))
            left = BPrsParse::Float(v);
        if (const char* v = c.Take("right"))
            right = BPrsParse::Float(v);
        if (const char* v = c.Take("tonal"))
            tonal = BPrsParse::Flag(v);
        if (const char* v = c.Take("rootKeyShift"))
            rootKeyShift = static_cast<std::int16_t>(BPrsParse::Int(v));
    }
    name = nameText != nullptr ? nameText : "";
    return c.Consumed();
}

int BDyxMorphMap::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr BT2PrsVTagCursor::EnumName kTypes[] = {{"velocity", typeVelocity},
                                                            {"articulation", typeAutomation}};
    // The tag names of the group list, made once.
    static const auto kGroupTags = [] {
        std::array<std::array<char, 24>, kNumMorphGroups> names{};
        for (int i = 0; i < kNumMorphGroups; ++i)
            std::snprintf(names[i].data(), names[i].size(), "morph_group_id_%d", i);
        return names;
    }();

    const char* nameText = nullptr;
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        if (c.TakeEnum("type", kTypes, type))
            continue;
        if (const char* v = c.Take("id"))
            id = BPrsParse::Int(v);
        if (const char* v = c.Take("name"))
            nameText = v;
        // One ascending run of group ids a pass; the next pass starts again at 0.
        for (int i = 0; i < kNumMorphGroups; ++i) {
            const BT2PrsVTag* tag = c.Current();
            if (tag == nullptr || tag->name == nullptr || std::strcmp(tag->name, kGroupTags[i].data()) != 0)
                continue;
            morphGroups[i] = BPrsParse::Int(tag->value);
            c.Consume();
        }
    }
    name = nameText != nullptr ? nameText : "";
    return c.Consumed();
}
