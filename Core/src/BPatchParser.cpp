#include "Core/BPatchParser.h"

int BT2PatchParser::ReadPatch(const BFileName&, int, int, int, QGLProgressDialogFrontend*, bool, bool)
{
    return eTextPatchNotCompatible;
}

int BT2PatchParser::CheckForSamples(const BFileName&, BMissingSamples&, bool, QGLProgressDialogFrontend*)
{
    return eTextPatchNotCompatible;
}
