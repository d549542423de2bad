#include "Engine/BModParser.h"

#include "Engine/BEngine.h"
#include "ModGrammar.hpp"
#include "ModLang/ModScanner.h"

// The parses of one engine share its scanner, so a parse never leaves it halfway through a text:
// whatever the parser did not read is scanned to its end here, and the next text starts afresh.
int BModParser::ReadScript(const char* text)
{
    if (text == nullptr || *text == '\0')
        return -1;
    // A parser not yet bound to its engine has no scanner: it compiles nothing, as for no text.
    ModScanner* scanner = engine != nullptr ? engine->GetModScanner() : nullptr;
    if (scanner == nullptr)
        return -1;

    std::vector<ModPObject*> nodes;
    parseNodes = &nodes;
    scanner->SetText(text);
    Modparse(this);
    ModTokenValue ignored;
    while (scanner->DoScan(&ignored) != 0) {
    }
    // The objects now belong to the callbacks (or were discarded by ParseError).
    parseNodes = nullptr;
    return 0;
}

int Modlex(MODSTYPE* value, BModParser* parser)
{
    ModTokenValue token{};
    const int code = parser->engine->GetModScanner()->DoScan(&token);
    if (code == MODTOK_REGISTER)
        value->reg = token.reg;
    else if (code == MODTOK_NUMBER)
        value->number = token.number;
    return code;
}

void ModParseError(BModParser* parser, const char* message)
{
    parser->ParseError(message);
}
