// The statement interpreter.

#include "Engine/Script/BScriptParser.h"

bool BScriptParser::RunStatementList(MPrsStatement* first, std::int32_t* result)
{
    (void)first;
    (void)result;
    return true;
}
