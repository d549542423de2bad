// Persistent variables: not yet built.

#include "Engine/Script/BScriptParser.h"

void BScriptParser::MakePersistent(const char*, int) {}
void BScriptParser::ExportPersistentVariables(std::vector<BString>&, bool) const {}
void BScriptParser::AssignPersistentVar(const BString&) {}
void BScriptParser::ReadPersistentVar(const char*) {}
void BScriptParser::SetPersistentVariables() { m_pendingPersistenceLines.clear(); }
