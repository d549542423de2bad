#pragma once
// OV::GP::DebugTrace: diagnostic lines for named trace groups, through a group filter. A group
// name may start with "+" (always printed) or "-" (optional: printed only when the filter names
// it); dots separate levels, and a filter entry names its group and every group below it.
// Lines go to the library's error output file s_fErr when it is open, else to standard error.
// Mode and filter are static and read without a lock: change them only at start-up and
// shut-down, when no other thread traces.

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "gp/CharSequence.h"

namespace OV::GP {

// The library's error output file; null when none is open.
extern std::FILE* s_fErr;

// Closes and forgets the error output file when one is open.
void fcloseall();

class DebugTrace {
public:
    enum eMode : std::int32_t {
        eModeForcedOnly = 0, // only "+" groups print
        eModeFilter = 1,     // only groups the filter names print
        eModeAllButOptional = 2, // everything except "-" groups the filter does not name
    };

    static std::int32_t s_theMode;
    static std::set<std::string> s_setDebugTraceGroups;

    // A null or empty name, or one starting with "+", is always enabled.
    static bool isGroupEnabled(const char* group);
    // "<group>: <text>\n" (the group without its marker), or "<text>\n" for an unnamed group.
    // The text ends at its count or at a zero byte, whichever comes first.
    static void printLine(const char* group, CharSequence<char> text);
    static void clearGroupFilter();
};

} // namespace OV::GP
