// The library packer's JSON settings from outside: any text read as the settings of the
// library-creation view. A text that reads must write settings that read back to the same names.

#include "FuzzSupport.h"

#include "Engine/StoredForms/BLibraryPacker.h"

#include <cstdlib>
#include <string>

namespace {

fuzz::Seeds seeds()
{
    packaging::BLibraryPacker packer(nullptr);
    packer.setLibraryName("Piano");
    packer.setMonolithName("Keys");
    packer.setSrcFolder([] {
        BFileName tmp;
        tmp.FromOSPathUnicode("/tmp/", BFileName::kStylePosix);
        return tmp;
    }());
    fuzz::Seeds out;
    out.emplace_back("settings", fuzz::bytesOf(packer.settingsText()));
    out.emplace_back("empty-object", fuzz::bytesOf("{\"lib_creation_settings\": {}}"));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    packaging::BLibraryPacker packer(nullptr);
    if (!packer.loadSettingsText(text))
        return 0;
    packaging::BLibraryPacker again(nullptr);
    if (!again.loadSettingsText(packer.settingsText()) || again.getLibraryName() != packer.getLibraryName() ||
        again.getMonolithName() != packer.getMonolithName())
        std::abort();
    return 0;
}
