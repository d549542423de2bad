#include "Engine/Parameters/BParScript.h"

namespace {

// Empty, with the buffer back where it came from (its pool, or the general heap).
void release(BString& text)
{
    text.Inject(nullptr);
}

} // namespace

void BParScript::ResetParameters()
{
    release(password);
    release(source);
    release(description);
    release(textFileName);
    std::vector<std::uint8_t>().swap(passwordHash);
    sourceEditorOpen = false;
    sourceEditorFlag = false;
    touchedButNotApplied = false;
    bypass = false;
    recompile = true;
    exportPersistentValues = true;
    samePassword = false;
    version = kStructVersion;
}
