#include "Engine/StoredForms/BT2PatchParser.h"

BT2PatchParser::~BT2PatchParser() = default;

int BT2PatchParser::ParseText()
{
    m_lineNumber = 1;
    m_abort = false;
    m_errorMessage.clear();
    m_errorLine = 0;
    m_context.assign(1, 0);
    OpenStringPool();
    RestartInput();
    const int result = T2Patchparse(this);
    SkipRestOfInput();
    ReleaseStringPool();
    m_context.clear();
    return result;
}

void BT2PatchParser::SetContext(std::int32_t context) { m_context.push_back(context); }

void BT2PatchParser::LeaveContext()
{
    if (!m_context.empty())
        m_context.pop_back();
}

std::int32_t BT2PatchParser::Context(std::size_t depth) const noexcept
{
    return depth < m_context.size() ? m_context[m_context.size() - 1 - depth] : -1;
}

void BT2PatchParser::CreateBank(const char*, const char*) {}
void BT2PatchParser::CloseBank() {}
void BT2PatchParser::CreateProgramContainer(const char*, const char*, const char*, const char*) {}
void BT2PatchParser::CloseProgramContainer() {}
void BT2PatchParser::CreateProgram(const char*, const char*, const char*) {}
void BT2PatchParser::CloseProgram() {}
void BT2PatchParser::CreateGroup(const char*, const char*, const char*) {}
void BT2PatchParser::CloseGroup() {}
void BT2PatchParser::CreateZone(const char*, const char*, const char*) {}
void BT2PatchParser::CloseZone() {}
void BT2PatchParser::CreatePreset(const char*) {}
void BT2PatchParser::SetOutputIdx(int) {}
void BT2PatchParser::CheckOutputConfiguration() {}

void BT2PatchParser::Set(int, BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagList* third,
                         BT2PrsVTagList* fourth, BT2PrsVTagListList* lists)
{
    delete first;
    delete second;
    delete third;
    delete fourth;
    T2PrsFreeVTagListList(lists);
}

void BT2PatchParser::NewLineNotify() {}

void BT2PatchParser::ParseError(const char* message)
{
    if (m_abort)
        return;
    m_abort = true;
    m_errorMessage = message != nullptr ? message : "";
    m_errorLine = m_lineNumber;
}
