// Grammar entry points: not yet built; each returns nothing and releases its strings.

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"

MPrsStatement* MPrsMakeStatement(BScriptParser* parser, int, char* name, MPrsExpression*, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementRealAssignment(BScriptParser* parser, char* name, MPrsExpression*, MPrsRealExpr*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementStrAssignment(BScriptParser* parser, char* name, MPrsExpression*, MPrsStringExpr*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementBinary(BScriptParser*, int, MPrsExpression*, MPrsStatement*, MPrsStatement*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementCaseBranch(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsStatement*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementMessage(BScriptParser*, MPrsStringExpr*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetScriptTitle(BScriptParser*, MPrsStringExpr*)
{
    return nullptr;
}

void MPrsDisableLogging(BScriptParser*, MPrsExpression*)
{
}
