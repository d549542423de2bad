// Program-global storage entries that scripts create while they compile. The storage itself is
// not part of the engine yet: the entries are recorded, so that compiled scripts and the tools
// that inspect them see what was asked for. [control]

#include "Engine/EngineCore/BEngine.h"

bool BEngine::ScriptCreatePGSEntry(int programIdx, const char* key, int size)
{
    if (key == nullptr || *key == '\0' || size < 1)
        return false;
    recordedPGSEntries.push_back(RecordedPGSEntry{programIdx, key, size});
    return true;
}

bool BEngine::ScriptCreatePGSStrEntry(int programIdx, const char* key)
{
    if (key == nullptr || *key == '\0')
        return false;
    recordedPGSEntries.push_back(RecordedPGSEntry{programIdx, key, -1});
    return true;
}
