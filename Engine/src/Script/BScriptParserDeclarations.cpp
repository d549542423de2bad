// Grammar entry points: not yet built; each returns nothing and releases its strings.

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"

MPrsStatement* MPrsMakeStatementDecl(BScriptParser* parser, int, char* name, MPrsExpression*, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementRealDecl(BScriptParser* parser, int, char* name, MPrsExpression*, MPrsRealExpr*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementUIControlDecl(BScriptParser* parser, int, char* name, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}
