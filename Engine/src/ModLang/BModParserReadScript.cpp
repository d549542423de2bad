#include "Engine/BModParser.h"

// Compiling is not built yet: every text reads as absent.
int BModParser::ReadScript(const char* text)
{
    (void)text;
    return -1;
}
