#pragma once
// A script of one slot of instrument 0, set up as the engine's script update would: a fresh
// parser in the slot, its warnings in a log, the text compiled without error and init run.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "ScriptWarningLog.h"

#include <gtest/gtest.h>

#include <string>

namespace tessora::test {

// The slot owns the parser.
inline BScriptParser* InstallScriptParser(BEngine& engine, BProgram& program, int slot, ScriptWarningLog* log)
{
    auto* parser = new BScriptParser(&engine);
    parser->SetEnvironment(0, slot);
    if (log != nullptr)
        parser->SetDebugMessageSink(&ScriptWarningLog::Sink, log);
    program.SetScriptParser(slot, parser);
    return parser;
}

inline void CompileAndRunInit(BScriptParser& parser, const std::string& text)
{
    ASSERT_EQ(parser.ReadScript(text.c_str(), false, false), 0);
    ASSERT_EQ(parser.GetNumErrors(), 0) << parser.GetFirstErrorText() << "\n" << text;
    parser.RunCallback(MPrsCallback::kInit, nullptr);
}

} // namespace tessora::test
