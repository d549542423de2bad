// A stand-in for the foreign-format conversion library, loaded by the bridge tests. It answers
// every request through all three callbacks: a prepare report, two progress lines (the second
// with a null text), and two objects: the request echoed back, and a record of the options it
// received (application-data folder as path, picture folder as name, the constants as ids).

#include <cstdint>
#include <cstring>
#include <string>

#include "Core/TConvert/SamplerObject.h"

using namespace super_private_interface_to_sample_import_lib;

extern "C" __attribute__((visibility("default"))) int GetSamplerObject(std::uint64_t zero, CSamplerObject* request,
                                                                      CConvertOptions* options, PrepareFunc prepare,
                                                                      ProgressFunc progress, FinishFunc finish,
                                                                      void* user)
{
    static const char16_t* todo[] = {u"first step", nullptr};
    CPrepareInfo info{todo, 2, u"Converting"};
    prepare(&info, user);

    CProgressInfo lines[2]{};
    lines[0].value = 0.25f;
    lines[0].text = u"reading";
    lines[0].first = 1;
    lines[1].value = 1.0f;
    lines[1].second = 1;
    progress(lines, 2, static_cast<std::int32_t>(zero) + 9, user);

    if (request->type == 65536)
        return finish(nullptr, 0, user);

    CSamplerObject answer[2];
    answer[0] = *request;
    std::memset(&answer[1], 0, sizeof answer[1]);
    const bool same = options->appData != nullptr && options->appDataAgain != nullptr &&
                      std::u16string(options->appData) == options->appDataAgain;
    answer[1].path = same ? options->appData : u"differ";
    answer[1].name = options->pictureFolderCount == 1 ? options->pictureFolders[0] : nullptr;
    answer[1].idP = options->constant36;
    answer[1].idV = options->constant96;
    answer[1].idL = options->constant2000;
    answer[1].idS = options->firstFlag | (options->secondFlag << 1);
    answer[1].type = 272;
    return finish(answer, 2, user);
}
