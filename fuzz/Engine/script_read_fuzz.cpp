// Instrument and multi script texts from outside through the engine's script scanner and grammar,
// compiled and read for syntax only, on the one engine whose scanner every compile shares.
// Whatever the text, the compile must neither crash, leak nor read past the text's end; it must
// leave no identifier string behind; and the next compile must start clean: a known text then
// compiles without a message.
//
// Input: the script text (any bytes; cut at the first NUL), held in a buffer of its exact size.

#include "EngineFuzzSupport.h"

#include "../../Engine/src/Script/MIDIScanner.h"

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    auto add = [&](const std::string& name, const std::string& text) { out.emplace_back(name, fuzz::bytesOf(text)); };
    add("init", "on init\n\tdeclare $count := 10...\n\t\t+ 2\n\tdeclare %table[4] := (1, 2, 0FFh, 12h)\n"
                "\tdeclare ~ratio := 1.5e-3\n\tdeclare @name\n\t@name := \"say \\\"hi\\\"\"\n"
                "\tmessage(\"count\" & $count)\nend on\n");
    add("note", "on note\n\tif ($EVENT_VELOCITY > 100)\n\t\tchange_vol($EVENT_ID, -6000, 1)\n\tend if\n"
                "\twait(500000)\n\tplay_note($EVENT_NOTE + 12, 90, 0, -1)\nend on\n"
                "on release\n\tnote_off($EVENT_ID)\nend on\n");
    add("conditions", "SET_CONDITION(NO_SYS_SCRIPT_PEDAL)\non init\nUSE_CODE_IF(NO_SYS_SCRIPT_PEDAL)\n"
                      "\tdeclare $a\nEND_USE_CODE\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tdeclare $b\n"
                      "END_USE_CODE\nRESET_CONDITION(NO_SYS_SCRIPT_PEDAL)\nend on\n");
    add("function", "function double\n\t$x := $x * 2\nend function\non init\n\tdeclare $x := 1\nend on\n"
                    "on controller\n\tcall double\n\tselect ($CC_NUM)\n\t\tcase 1 to 7\n\t\t\tinc($x)\n"
                    "\tend select\nend on\n");
    add("comments", "{ a comment\nover lines }\non init { another }\n\"open literal\nend on\n");
    add("errors", "on init\n\tdeclare $a :=\n\t$a := (1 + \nend on\non note\n\t\"lit\" \"lit\"\nend");
    return out;
}

const char kKnownText[] = "on init\nend on\n";

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BEngine& engine = fuzz::engine();
    MIDIScanner& scanner = *engine.GetScriptScanner();
    const auto buffer = std::make_unique<char[]>(size + 1);
    std::memcpy(buffer.get(), data, size);
    buffer[size] = '\0';
    const std::string text(buffer.get(), ::strnlen(buffer.get(), size));

    // A script of the engine's instrument, compiled and read for syntax, then a multi script.
    for (const auto& [programIdx, syntaxOnly] : {std::pair{0, false}, std::pair{0, true}, std::pair{-1, false}}) {
        BScriptParser parser(&engine);
        parser.SetEnvironment(programIdx, 0);
        const int result = parser.ReadScript(text.c_str(), syntaxOnly, false);
        if (result != (text.empty() ? -1 : 0))
            std::abort();
        if (scanner.NumPendingStrings() != 0)
            std::abort();
        if (syntaxOnly && parser.GetFirstCallback(MPrsCallback::kInit) != nullptr)
            std::abort();
        parser.Reset();
        if (parser.ReadScript(kKnownText, false, false) != 0 || parser.GetFirstErrorLine() != -1
            || parser.GetFirstCallback(MPrsCallback::kInit) == nullptr)
            std::abort();
    }
    return 0;
}
