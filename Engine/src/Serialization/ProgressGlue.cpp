#include "Engine/Serialization/ProgressGlue.h"

#include "Engine/Support/QGLProgressDialogFrontend.h"

namespace SER {

namespace {

std::string TextOf(const BString& name)
{
    const char* text = name.c_str();
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace

void ProgressGlue::bankStarted(const BString& name, int count)
{
    m_bank.total = count;
    m_bank.done = 0;
    m_bank.value = 0.0f;
    m_bank.text = TextOf(name);
    m_bankOn = true;
}

void ProgressGlue::programStarted(const BString& name, int count)
{
    m_program.total = count;
    m_program.done = 0;
    m_program.value = 0.0f;
    m_program.text = TextOf(name);
}

void ProgressGlue::Advance(Level& level) noexcept
{
    if (level.total <= 0)
        return;
    ++level.done;
    level.value = static_cast<float>(level.done) / static_cast<float>(level.total);
}

void ProgressGlue::programFinished()
{
    if (m_bankOn)
        Advance(m_bank);
    Publish();
}

void ProgressGlue::zoneFinished()
{
    Advance(m_program);
    Publish();
}

bool ProgressGlue::userWantsAbort() const
{
    return m_dialog != nullptr && m_dialog->WasCancelled(0);
}

void ProgressGlue::Publish()
{
    if (m_dialog == nullptr)
        return;
    // With a bank the instrument level is the second one; without, it is the only one.
    const Level& first = m_bankOn ? m_bank : m_program;
    const Level& second = m_bankOn ? m_program : m_bank;
    const float values[2] = {first.value, m_bankOn ? second.value : 0.0f};
    const char* texts[2] = {first.text.c_str(), m_bankOn ? second.text.c_str() : ""};
    m_dialog->SetState(values, texts, -1);
}

} // namespace SER
