// The script's messages: compile errors and warnings (control thread, while a script compiles)
// and the run-time warnings and information texts of statements (audio thread). The run-time ones
// are formatted in stack buffers and published through the status text's sequence lock: nothing
// here allocates or locks on the audio thread.

#include "Engine/Script/BScriptParser.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kCompileBufferSize = 512;
// Run-time warnings are cut to 255 characters.
constexpr int kWarningBufferSize = 256;

constexpr const char* kErrorFormat = "ERROR (line %d): %s";
constexpr const char* kWarningFormat = "WARNING (line %d): %s";

} // namespace

void BScriptParser::Error(const char* text)
{
    if (text == nullptr)
        text = "";
    char buffer[kCompileBufferSize];
    std::snprintf(buffer, sizeof buffer, kErrorFormat, m_compileLine, text);
    m_errorText = buffer;
    m_lastErrorLine = m_compileLine;
    if (m_numErrors == 0) {
        m_firstErrorText = buffer;
        m_firstErrorLine = m_compileLine;
    }
    ++m_numErrors;
    sendDebugMessage(3, m_compileLine, text);
}

void BScriptParser::Warning(const char* text)
{
    if (!IsLogSwitchOn(kLogWarning))
        return;
    if (text == nullptr)
        text = "";
    if (m_firstWarningLine < 0) {
        char buffer[kCompileBufferSize];
        std::snprintf(buffer, sizeof buffer, kWarningFormat, m_compileLine, text);
        m_firstWarningText = buffer;
        m_firstWarningLine = m_compileLine;
    }
    sendDebugMessage(3, m_compileLine, text);
}

void BScriptParser::ClearMessages() noexcept
{
    m_errorText.clear();
    m_firstErrorText.clear();
    m_firstWarningText.clear();
    m_lastErrorLine = -1;
    m_firstErrorLine = -1;
    m_firstWarningLine = -1;
    m_numErrors = 0;
}

void BScriptParser::SetLogSwitch(int logType, bool on) noexcept
{
    if (logType >= 0 && logType < 3)
        m_logSwitch[logType] = on;
}

bool BScriptParser::IsLogSwitchOn(int logType) const noexcept
{
    return logType >= 0 && logType < 3 && m_logSwitch[logType];
}

void BScriptParser::PrintScriptMessageWarning(const char* text, int line) noexcept
{
    if (!IsLogSwitchOn(kLogWarning))
        return;
    char buffer[kWarningBufferSize];
    std::snprintf(buffer, sizeof buffer, "SCRIPT WARNING (Line: %d, Script: %d):   %s", line, m_slot,
                  text != nullptr ? text : "");
    storeStatusText(buffer);
    sendDebugMessage(2, line, text != nullptr ? text : "");
}

void BScriptParser::RuntimeInfoMessage(const char* text, int line) noexcept
{
    if (!IsLogSwitchOn(kLogMessage))
        return;
    storeStatusText(text != nullptr ? text : "");
    sendDebugMessage(1, line, text != nullptr ? text : "");
}

void BScriptParser::arrayOutOfBoundsWarning(const char* name, int size, int index, bool reading) noexcept
{
    if (!IsLogSwitchOn(kLogWarning))
        return;
    char buffer[kWarningBufferSize];
    std::snprintf(buffer, sizeof buffer,
                  reading ? "SCRIPT WARNING (Line: %d, Script: %d): array index out of bounds (using default value 0)!"
                          : "SCRIPT WARNING (Line: %d, Script: %d): array index out of bounds (assignment has no effect)!",
                  m_runLine, m_slot);
    storeStatusText(buffer);
    if (m_debugSink == nullptr)
        return;
    char debugText[kWarningBufferSize];
    std::snprintf(debugText, sizeof debugText,
                  reading ? "Array  \"%s[%d]\"  is out of bounds: index [%d] is invalid. Default value 0 is used!"
                          : "Array  \"%s[%d]\"  is out of bounds: index [%d] is invalid. Assignment has no effect!",
                  name != nullptr ? name : "", size, index);
    sendDebugMessage(2, m_runLine, debugText);
}

void BScriptParser::storeStatusText(const char* text) noexcept
{
    // One writer (the thread that runs the script); readers retry while the count is odd or moved.
    // Each character is a release store, so a reader that sees one also sees the odd count before it
    // (no fences: ThreadSanitizer does not model them).
    const std::uint32_t seq = m_statusSeq.load(std::memory_order_relaxed);
    m_statusSeq.store(seq + 1, std::memory_order_relaxed);
    int i = 0;
    for (; i < kStatusTextSize - 1 && text[i] != '\0'; ++i)
        m_statusText[i].store(text[i], std::memory_order_release);
    m_statusText[i].store('\0', std::memory_order_release);
    m_statusSeq.store(seq + 2, std::memory_order_release);
    m_statusTextChanged.store(true, std::memory_order_release);
}

void BScriptParser::CopyStatusText(char* buffer, int size) const noexcept
{
    if (buffer == nullptr || size <= 0)
        return;
    for (;;) {
        const std::uint32_t before = m_statusSeq.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        int i = 0;
        for (; i < size - 1 && i < kStatusTextSize; ++i) {
            buffer[i] = m_statusText[i].load(std::memory_order_acquire);
            if (buffer[i] == '\0')
                break;
        }
        if (i == size - 1 || i == kStatusTextSize)
            buffer[i < size ? i : size - 1] = '\0';
        if (m_statusSeq.load(std::memory_order_relaxed) == before)
            return;
    }
}

void BScriptParser::sendDebugMessage(int type, int line, const char* text) const noexcept
{
    if (m_debugSink != nullptr)
        m_debugSink(m_debugSinkContext, *this, type, line, text);
}
