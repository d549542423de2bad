#pragma once
// The parser's node list and callback lists, shared by the sources that build them and by the
// callback runs, which look up the first callback of a kind without a call.

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"

struct BScriptParser::SyntaxTree {
    MPrsNodeList nodes;
    MPrsCallbackList callbacks[MPrsCallback::kNumKinds];
    // The list the cached tail belongs to (its first element) and its last element.
    MPrsExpression* expressionListHead = nullptr;
    MPrsExpression* expressionListTail = nullptr;
    MPrsRealExpr* realListHead = nullptr;
    MPrsRealExpr* realListTail = nullptr;
};
