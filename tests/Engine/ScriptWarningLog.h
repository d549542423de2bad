#pragma once
// Collects the warnings a script sends over its debugging link: counted, the last one kept in a
// fixed buffer, so that the capture itself allocates nothing on a real-time path.

#include "Engine/Script/BScriptParser.h"

#include <cstring>

namespace tessora::test {

struct ScriptWarningLog {
    int count = 0;
    int lastLine = 0;
    char last[512] = {};

    static void Sink(void* context, const BScriptParser&, int type, int line, const char* text)
    {
        if (type != 2)
            return;
        auto* log = static_cast<ScriptWarningLog*>(context);
        ++log->count;
        log->lastLine = line;
        std::strncpy(log->last, text, sizeof log->last - 1);
    }
};

} // namespace tessora::test
