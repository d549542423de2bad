#include "Core/BPatchParser.h"

int BPatchParser::ReadPatch(const BFileName&, bool, int, int, QGLProgressDialogFrontend*, bool, bool, bool)
{
    return eTextPatchNotCompatible;
}

int BPatchParser::CheckForSamples(const BFileName&, BMissingSamples&, bool, QGLProgressDialogFrontend*)
{
    return eTextPatchNotCompatible;
}
