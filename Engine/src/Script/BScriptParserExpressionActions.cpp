// Grammar entry points: not yet built; each returns nothing and releases its strings.

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"

MPrsExpression* MPrsMakeFromIntVal(BScriptParser*, std::int32_t)
{
    return nullptr;
}

MPrsRealExpr* MPrsMakeFromRealVal(BScriptParser*, double)
{
    return nullptr;
}

MPrsExpression* MPrsMakeFromID(BScriptParser* parser, char* name, MPrsExpression*, int)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsRealExpr* MPrsMakeFromRealID(BScriptParser* parser, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStringExpr* MPrsMakeStringExprFromID(BScriptParser* parser, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsExpression* MPrsMakeBinary(BScriptParser*, int, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeUnary(BScriptParser*, int, MPrsExpression*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeTernary(BScriptParser*, int, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsRealExpr* MPrsMakeRealBinary(BScriptParser*, int, MPrsRealExpr*, MPrsRealExpr*)
{
    return nullptr;
}

MPrsRealExpr* MPrsMakeRealUnary(BScriptParser*, int, MPrsRealExpr*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeRealToIntBinary(BScriptParser*, int, MPrsRealExpr*, MPrsRealExpr*)
{
    return nullptr;
}

MPrsRealExpr* MPrsMakeIntToReal(BScriptParser*, int, MPrsExpression*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeRealToInt(BScriptParser*, int, MPrsRealExpr*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeSearch(BScriptParser* parser, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsExpression* MPrsMakeArraySize(BScriptParser* parser, char* name)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsExpression* MPrsMakeSliceInfo(BScriptParser*, int, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeTransform(BScriptParser*, int, MPrsExpression*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeZoneInfo(BScriptParser*, int, MPrsExpression*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeFindGroup(BScriptParser*, MPrsStringExpr*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeFindModOrTarget(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsStringExpr*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeFunctionCall(BScriptParser*, MPrsStatement*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeExpressionGetId(BScriptParser* parser, char* name)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsExpression* MPrsMakeArrayEqual(BScriptParser* parser, char* first, char* second)
{
    MPrsReleaseName(parser, first);
    MPrsReleaseName(parser, second);
    return nullptr;
}

MPrsStringExpr* MPrsMakeStringExpr(BScriptParser*, int, char* literal, MPrsExpression*, MPrsRealExpr*, MPrsStringExpr*, MPrsStringExpr*)
{
    MPrsFreeLiteral(literal);
    return nullptr;
}

MPrsStringExpr* MPrsMakeStringExprGEPD(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStringExpr* MPrsMakeStringExprGEPD_M(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStringExpr* MPrsMakeStatementGetStringExpr2(BScriptParser*, int, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStringExpr* MPrsMakeStatementGetStringExpr3(BScriptParser*, int, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}
