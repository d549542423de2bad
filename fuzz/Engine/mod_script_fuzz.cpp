// Modulation program texts from outside (scripts stored with a group) through the engine's
// scanner and parser, then every callback once. Whatever the text, the compile must neither
// crash, leak nor read past the text's end, and a text with a parse error must leave no callback.
//
// Input: the program text (any bytes; cut at the first NUL), held in a buffer of its exact size.

#include "EngineFuzzSupport.h"

#include "Engine/Modulation/BModParser.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    auto add = [&](const std::string& name, const std::string& text) { out.emplace_back(name, fuzz::bytesOf(text)); };
    add("add", "on modulate\n$out := $in + $signal * $intensity\nend on\n");
    add("smooth", "on init\n$a := 0\nend on\non modulate\n$a := $a + ($signal - $a) * 0.1\n"
                  "has_tail(fabs($signal - $a) * 1000)\n$out := $in + $a * $intensity\nend on\n");
    add("table", "on init\nmake_table($c)\n$c[0] := -1\n$c[128] := 1\nend on\n"
                 "on modulate\n$out := $in + ftable($c, frange_uni($signal)) * vinvert()\nend on\n");
    add("branches", "on note\nif (not $signal < 0.5 and $intensity # 0 or $a >= 1) $b := 1\n"
                    "else $b := fconv_u2n_env_a(fcubic(-2)) {two\nlines}\nend if\nend on\n"
                    "on release\n$d := fconv_n2u_env_d(...  \n 25000)\nend on\n");
    add("errors", "on modulate\nif ($a)\n$b 1\nend on\n");
    add("nested", "on init\n$a := ((((((-(1))))))) / 1e5 - .5e-3\nend on\n");
    return out;
}

// A parse message other than the builders' table-mode report.
bool isParseMessage(const OV::GP::CharSequence<char>& text)
{
    static const char tableMode[] = "Error: the used register is in table mode and cannot be accessed directly";
    return !(text.size() == sizeof tableMode - 1 && std::memcmp(text.data(), tableMode, text.size()) == 0);
}

int parseMessages = 0;

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BEngine& engine = fuzz::engine();
    OV::GP::Message::s_showMessageFunctor = [](OV::GP::CharSequence<char> text, OV::GP::Message::eType,
                                               OV::GP::Message::eButton def, OV::GP::Message::eIcon, const char*) {
        if (isParseMessage(text))
            ++parseMessages;
        return def;
    };

    const std::size_t length = ::strnlen(reinterpret_cast<const char*>(data), size);
    const auto text = std::make_unique<char[]>(length + 1);
    std::memcpy(text.get(), data, length);
    text[length] = '\0';

    BModParser parser;
    parser.engine = &engine;
    parseMessages = 0;
    parser.ReadScript(text.get());
    // "syntax error" and at most one recovery message, or "memory exhausted" alone.
    if (parseMessages > 2)
        std::abort();
    if (parseMessages > 0 && (parser.initStatements != nullptr || parser.modulateStatements != nullptr ||
                              parser.noteStatements != nullptr || parser.releaseStatements != nullptr))
        std::abort();

    parser.Reset();
    parser.Run(parser.initStatements);
    // As the callers do, but never over a register that the program turned into a table.
    const auto set = [&parser](int reg, float value) {
        if ((parser.tableModeBits & (1u << reg)) == 0)
            parser.registers[reg].value.f = value;
    };
    for (float signal : {0.0f, 0.5f, -1.0f}) {
        set(BModParser::kRegIn, 0.25f);
        set(BModParser::kRegSignal, signal);
        set(BModParser::kRegIntensity, 1.0f);
        parser.Run(parser.noteStatements);
        parser.Run(parser.modulateStatements);
        parser.Run(parser.releaseStatements);
    }
    return 0;
}
