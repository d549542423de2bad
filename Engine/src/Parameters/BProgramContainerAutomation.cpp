// The common host-automation offset of a slot's instruments after loading.

#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include <algorithm>
#include <cstdint>

void BProgramContainer::completeAutomationShifting(unsigned int offset, bool apply) {
    if (kind == kEmpty)
        return;
    if (apply) {
        bool any = false;
        std::uint32_t stored = 0;
        int lowest = 0;
        // One offset serves the whole slot, so both minima are taken over its programs before an
        // offset is changed.
        for (std::int16_t position : programList) {
            const BProgram* program = GetProgram(position);
            if (program == nullptr)
                continue;
            const auto programStored = static_cast<std::uint32_t>(program->storedAutomationOffset);
            const int programLowest = program->findAutomationOffsetLowerBound();
            stored = any ? std::min(stored, programStored) : programStored;
            lowest = any ? std::min(lowest, programLowest) : programLowest;
            any = true;
        }
        // A negative bound means script-made host automation, whose numbers must stay.
        if (any && lowest >= 0) {
            // Places the lowest number on offset. For one program with stored 100, lowest 105 and
            // offset 20 this gives 15, and shiftUserAutomation then moves 105 by 15 - 100 to 20.
            const long long wanted = static_cast<long long>(stored) + offset - lowest;
            const auto common = static_cast<std::int32_t>(std::clamp<long long>(wanted, 0, 511));
            for (std::int16_t position : programList)
                if (BProgram* program = GetProgram(position))
                    program->automationOffset = common;
        }
    }
    // Runs even when no common offset was set; each program is then shifted by the offset it
    // already holds.
    for (std::int16_t position : programList)
        if (BProgram* program = GetProgram(position))
            program->shiftUserAutomation();
}
