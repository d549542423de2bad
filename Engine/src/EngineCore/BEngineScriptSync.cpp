#include "Engine/EngineCore/BEngine.h"

#include "Engine/Script/ScriptStatement.h"

#include <utility>

void BEngine::runAsyncTspStatements(const ScriptStatement& statement)
{
    if (m_asyncTspStatementHandler)
        m_asyncTspStatementHandler(statement);
}

void BEngine::setAsyncTspStatementHandler(AsyncTspStatementHandler handler)
{
    m_asyncTspStatementHandler = std::move(handler);
}
