// Stored virtual paths from outside: the "#" text form of a conversion-library object, parsed
// from any text; whatever parses is written again and must parse again to the same object.

#include "FuzzSupport.h"

#include "Core/BString.h"
#include "Core/TConvert/TConvertWrapper.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

fuzz::Seeds seeds()
{
    SamplerObject object;
    object.idP = 1;
    object.type = 202;
    object.idF = 16;
    object.hasSubObjects = true;
    object.inContainerPane = true;
    object.path = "/x/y.gig";
    object.name = "Piano";
    fuzz::Seeds out;
    // This seed is written by ToString itself, so it follows the text form whenever the writer
    // changes.
    out.emplace_back("full", fuzz::bytesOf(TConvertWrapperImpl(object).ToString().c_str()));
    out.emplace_back("short", fuzz::bytesOf("#t0000000Ah1"));
    out.emplace_back("cut", fuzz::bytesOf("#P0099@d"));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The parser gets a bare pointer without a length, so bytes after the first zero byte have no
    // effect. The unique_ptr frees the returned object on every way out.
    std::unique_ptr<TConvertWrapper> parsed(TConvertWrapper::factory(text.c_str()));
    // Null means the text was refused, which is an ordinary result for outside text.
    if (!parsed)
        return 0;
    const BString stored = parsed->ToString();
    std::unique_ptr<TConvertWrapper> again(TConvertWrapper::factory(stored.c_str()));
    // Here a refusal is a failure, because the text came from the project's own writer.
    if (!again)
        std::abort();
    const SamplerObject& a = parsed->GetCSO();
    const SamplerObject& b = again->GetCSO();
    // The numbers and the three flags must match exactly; path and name take no part in this
    // comparison.
    if (a.idP != b.idP || a.idV != b.idV || a.idL != b.idL || a.idS != b.idS || a.type != b.type || a.idF != b.idF ||
        a.hasSubObjects != b.hasSubObjects || a.inContainerPane != b.inContainerPane ||
        a.subContainersOnly != b.subContainersOnly)
        std::abort();
    return 0;
}
