// MIDI-file buffers of scripts: loading, inserting and exporting MIDI files.

#include "Engine/EngineCore/BEngine.h"

bool BEngine::ScriptInsertMidiFile(int, const char*, int, int, int, bool)
{
    return false;
}

bool BEngine::IO_ExportMidiFile(int, const BFileName&, unsigned int)
{
    return false;
}

bool BEngine::ScriptMidiFileReset(int, bool)
{
    return false;
}

bool BEngine::ScriptMidiFileSetBufferSize(int, int, bool)
{
    return false;
}
