#include "gp/Assert.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "gp/DebugTrace.h"
#include "gp/Message.h"

namespace OV::GP {

bool Assertion::s_bSilent = true;
bool Assertion::s_bThrowException = false;
Assertion::Handler Assertion::s_PreAssertionHandler = nullptr;
Assertion::Handler Assertion::s_TerminationHandler = nullptr;

// Admits exactly one report at a time; never given back after a report, which ends the process.
std::atomic<std::int32_t> s_iAssertReenter{1};

namespace {

thread_local bool t_realtimeThread = false;

constexpr std::size_t kMaxText = 1024;

// Over-long or non-ASCII texts are dropped whole, never cut.
const char* vet(const char* text)
{
    if (!text)
        return nullptr;
    std::size_t n = 0;
    for (; text[n] != '\0'; ++n) {
        if (n + 1 >= kMaxText || static_cast<unsigned char>(text[n]) > 0x7F)
            return nullptr;
    }
    return text;
}

bool debuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    return false;
}

// Ends the process without running static destructors: other threads may still be using the
// objects they would destroy, and the report has already been made.
[[noreturn]] void endProcess()
{
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

Assertion::exception::~exception() = default;

const char* Assertion::exception::what() const noexcept
{
    static char s_buffer[kMaxText];
    const char* path = m_path ? m_path : "(null)";
    if (m_message)
        std::snprintf(s_buffer, sizeof s_buffer, "Assertion in %s:%d %s", path, m_line, m_message);
    else
        std::snprintf(s_buffer, sizeof s_buffer, "Assertion in %s:%d", path, m_line);
    return s_buffer;
}

void Assertion::DoFail(const char* path, std::int32_t line, const char* message)
{
    path = vet(path);
    message = vet(message);

    if (s_bThrowException)
        throw exception(path, line, message);

    if (s_iAssertReenter.fetch_sub(1) != 1) {
        // A report is already in progress (another thread, or a failure inside the box or a
        // handler): no second report.
        s_iAssertReenter.fetch_add(1);
        if (debuggerAttached())
            std::raise(SIGTRAP);
        endProcess();
    }

    if (s_PreAssertionHandler)
        s_PreAssertionHandler();

    char report[kMaxText];
    const char* shownPath = path ? path : "(null)";
    // snprintf cuts the report to its first 1023 characters.
    if (message)
        std::snprintf(report, sizeof report, "Error %s:%d\n\n%s", shownPath, line, message);
    else
        std::snprintf(report, sizeof report, "Error %s:%d", shownPath, line);

    Message::show(report, Message::eTypeOK, Message::eButtonNone, Message::eIconNone, nullptr);

    if (s_TerminationHandler)
        s_TerminationHandler();
    fcloseall();
    endProcess();
}

void Assertion::setThreadAsRealtimeThread() noexcept
{
    t_realtimeThread = true;
}

void Assertion::clearRealtimeThread() noexcept
{
    t_realtimeThread = false;
}

bool Assertion::isRealtimeThread() noexcept
{
    return t_realtimeThread;
}

} // namespace OV::GP
