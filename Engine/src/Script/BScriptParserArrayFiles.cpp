// Script array files: the array's name on the first line, then one value or element per line.

#include "Engine/Script/BScriptParser.h"

#include "Core/BFileName.h"

bool BScriptParser::loadArrayFromFile(const std::string&, std::vector<int>&, const BFileName&, bool)
{
    return false;
}

bool BScriptParser::loadStringArrayFromFile(const std::string&, std::vector<RT_MEM::String>&, const BFileName&, bool)
{
    return false;
}

bool BScriptParser::saveArrayToFile(const std::string&, const std::vector<int>&, const BFileName&)
{
    return false;
}

bool BScriptParser::saveStringArrayToFile(const std::string&, const std::vector<RT_MEM::String>&, const BFileName&)
{
    return false;
}
