#include "Engine/Modulation/BModParser.h"

#include "Engine/EngineCore/BEngine.h"
#include "ModGrammar.hpp"
#include "ModLang/ModScanner.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Evaluation recurses once per level of an expression. The parser's stack bounds nesting, but
// not a long chain such as a + a + a ..., which grows to the left without nesting: deeper trees
// are refused, so that no program can overflow the stack of the thread that renders a voice.
constexpr int kMaxExpressionDepth = 1000;

// Builders make operands before the expressions that hold them, so one pass in the order of
// `nodes` sees every operand's depth first.
bool TooDeep(const std::vector<ModPObject*>& nodes)
{
    std::unordered_map<const ModPExpression*, int> depth;
    depth.reserve(nodes.size());
    for (const ModPObject* node : nodes) {
        const auto* e = dynamic_cast<const ModPExpression*>(node);
        if (e == nullptr)
            continue;
        int d = 0;
        for (const ModPExpression* operand : {e->left, e->right})
            if (operand != nullptr)
                if (const auto it = depth.find(operand); it != depth.end())
                    d = std::max(d, it->second);
        if (d + 1 > kMaxExpressionDepth)
            return true;
        depth[e] = d + 1;
    }
    return false;
}

} // namespace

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
    if (TooDeep(nodes))
        ParseError("memory exhausted");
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
