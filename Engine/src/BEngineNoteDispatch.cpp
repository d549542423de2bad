// Voice dispatch: a due note event starts voices in the zones of its key.

#include "Engine/BEngine.h"

void BEngine::NoteOn(BNoteEvent* note)
{
    (void)note;
}
