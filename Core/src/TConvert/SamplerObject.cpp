#include "Core/TConvert/SamplerObject.h"

// The conversion library is not available on this platform: report that without calling back.
bool getSamplerObject(const SamplerObject&, const ConvertOptions&, PrepareCallback, ProgressCallback, CompletionCallback,
                      void*)
{
    return false;
}
