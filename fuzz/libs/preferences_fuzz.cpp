// Preference files from outside (XML or binary property lists read through libplist): a damaged
// file must read as unreadable, never stop the process; what reads writes back to a file that
// reads as the same domain.

#include "FuzzSupport.h"

#include "platform/Preferences.h"

namespace {

using platform::PrefDomain;
using platform::PrefValue;
namespace prefs = platform::preferences;

fuzz::Seeds seeds()
{
    const PrefDomain domain{
        {"text", PrefValue::string("Gr\xc3\xbc\xc3\x9f" "e <&>")},
        {"negative", PrefValue::integer(-7)},
        {"wide", PrefValue::integer(5'000'000'000LL)},
        {"real", PrefValue::real(0.25)},
        {"flag", PrefValue::boolean(true)},
        {"when", PrefValue::date(86400.5)},
        {"bytes", PrefValue::data({0, 1, 254, 255})},
        {"list", PrefValue::stringArray({"a", "", "c"})},
        {"nested", PrefValue::dictionary({{"inner", PrefValue::array({PrefValue::integer(1)})}})},
    };
    fuzz::Seeds out;
    out.emplace_back("xml", fuzz::bytesOf(prefs::serializeDomain(domain)));
    // Texts with control characters are written in the binary form.
    PrefDomain binary = domain;
    binary["control"] = PrefValue::string("\x01\x02");
    out.emplace_back("binary", fuzz::bytesOf(prefs::serializeDomain(binary)));
    out.emplace_back("empty", fuzz::bytesOf(prefs::serializeDomain({})));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto domain = prefs::parseDomain(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!domain)
        return 0;
    const std::string written = prefs::serializeDomain(*domain);
    // Empty: the values cannot be carried by either form, and the writer refuses.
    if (!written.empty() && prefs::parseDomain(written) != domain)
        __builtin_trap();
    return 0;
}
