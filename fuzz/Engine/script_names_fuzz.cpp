// Script names from outside (any identifier a script text may hold) through the engine's
// built-in name classifier, then looked up as a script parser looks up a variable. Whatever the
// bytes, the scan must end, stay within the name and give either -1 or the identifier of a
// built-in name that is the whole name, in the group its prefix character selects; the same name
// must classify the same way twice. The look-up must give the built-in variable index for a
// built-in variable, else a user id or -1; a user name, once declared, is found whatever its case.
//
// Input: the name (any bytes, NULs included), held in a buffer of its exact size; the look-up
// reads it up to its first NUL.

#include "EngineFuzzSupport.h"

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptBuiltinConstants.h"
#include "Engine/Script/ScriptSymbolIDScanner.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    auto add = [&](const std::string& name, const std::string& text) { out.emplace_back(name, fuzz::bytesOf(text)); };
    add("constant", "$SAMPLER_MODE");
    add("mark", "$MARK_10");
    add("longer", "$MARK_1X");
    add("lower", "$mark_1");
    add("variable", "%CC_TOUCHED");
    add("string_array", "!OV_DND_ITEMS_MIDI");
    add("real", "~OV_DETECT_RMS_INVALID");
    add("wrong_prefix", "$OV_MATH_PI");
    add("newlines", "\n\n");
    add("user", "$my_value");
    return out;
}

bool isUnnamed(int id)
{
    return id == 6 || id == 7 || id == 280 || id == 399 || id == 574 || id == 716 || id == 995;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BEngine& engine = fuzz::engine();
    ScriptSymbolIDScanner& scanner = engine.GetScriptSymbolIDScanner();
    const auto name = std::make_unique<char[]>(size > 0 ? size : 1);
    std::memcpy(name.get(), data, size);

    const int id = scanner.Classify(name.get(), size);
    if (id != -1) {
        // A built-in name covers the whole name: the token is the name itself.
        if (static_cast<std::size_t>(scanner.YYLeng()) != size || std::memcmp(scanner.YYText(), data, size) != 0)
            std::abort();
        const char prefix = name[0];
        if (prefix == '~') {
            if (id < 0 || id >= kScriptNumBuiltinRealConstants)
                std::abort();
        } else if (prefix == '$' || prefix == '%' || prefix == '!') {
            if (id < 0 || id >= kScriptFirstBuiltinVariableId + kScriptNumBuiltinVariables || isUnnamed(id))
                std::abort();
            // Only '$' names are constants.
            if (prefix != '$' && id < kScriptFirstBuiltinVariableId)
                std::abort();
        } else {
            std::abort();
        }
        for (std::size_t i = 1; i < size; ++i) {
            const char c = name[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                std::abort();
        }
    }
    if (scanner.Classify(name.get(), size) != id)
        std::abort();

    const std::size_t length = ::strnlen(name.get(), size);
    std::string text(name.get(), length);
    const int builtin = scanner.Classify(text.data(), text.size());
    BScriptParser parser(&engine);
    const int found = parser.LookupVariable(text.c_str());
    if (builtin >= kScriptFirstBuiltinVariableId) {
        if (found != builtin - kScriptFirstBuiltinVariableId)
            std::abort();
        return 0;
    }
    if (found != -1) // nothing is declared yet
        std::abort();
    if (length == 0 || length > BScriptParser::kMaxVariableNameLength)
        return 0;
    const int declared = parser.DeclareVar(text.c_str(), 0, 1, true);
    if (declared < BScriptParser::kFirstUserVariableId || parser.LookupVariable(text.c_str()) != declared)
        std::abort();
    for (char& c : text)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The other case is the same user name, unless it now spells a built-in variable.
    const int otherBuiltin = scanner.Classify(text.data(), text.size());
    const int otherFound = parser.LookupVariable(text.c_str());
    if (otherBuiltin >= kScriptFirstBuiltinVariableId ? otherFound != otherBuiltin - kScriptFirstBuiltinVariableId
                                                      : otherFound != declared)
        std::abort();
    return 0;
}
