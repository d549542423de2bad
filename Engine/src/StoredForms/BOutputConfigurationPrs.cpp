// The output configuration's version-2 text tags.
#include "Engine/Model/BOutputConfiguration.h"

#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"

#include <algorithm>
#include <array>
#include <string>
#include <cstdio>

int BOutputConfiguration::PrsSetValues(const BT2PrsVTagList* tags)
{
    static const auto keys = [] {
        std::array<std::string, kMaxChannels> k;
        char buf[32];
        for (int d = 0; d < kMaxChannels; ++d) {
            std::snprintf(buf, sizeof buf, "physOutMapping_%d", d);
            k[d] = buf;
        }
        return k;
    }();
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        for (int d = 0; d < kMaxChannels && !c.AtEnd(); ++d)
            if (const char* v = c.Take(keys[d].c_str()))
                physOutMapping[d] = BPrsParse::Int(v);
    }
    return c.Consumed();
}

int BOutputConfiguration::OutputPartition::PrsSetValues(const BT2PrsVTagList* tags)
{
    const char* newName = ""; // a partition list without a name leaves the partition unnamed
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        if (const char* v = c.Take("name"))
            newName = v;
        if (const char* v = c.Take("numChannels")) {
            // Channel counts beyond the engine's channels cannot be placed; keep them in range
            // so later channel sums stay meaningful.
            numChannels = static_cast<std::int16_t>(std::clamp(BPrsParse::Int(v), 0, kMaxChannels));
        }
        if (const char* v = c.Take("auxIdx"))
            auxIdx = static_cast<std::int16_t>(std::clamp(BPrsParse::Int(v), -32768, 32767));
        if (const char* v = c.Take("volume"))
            volume = BPrsParse::Float(v);
        c.TakeVersion(version);
    }
    SetName(newName);
    return c.Consumed();
}
