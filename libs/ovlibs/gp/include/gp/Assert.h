#pragma once
// OV::GP::Assertion: the last line of defence. A failed internal check is reported once, with
// source path, line and message, through the platform message box, and the process ends with
// exit status 1. Static state only, process-wide; DoFail may be called on any thread, and an
// atomic counter admits one report at a time (a second failure during a report ends the
// process at once). The real-time mark is per thread.

#include <cstdint>
#include <exception>

namespace OV::GP {

class Assertion {
public:
    class exception : public std::exception {
    public:
        exception(const char* path, std::int32_t line, const char* message) noexcept
            : m_path(path), m_line(line), m_message(message)
        {
        }
        ~exception() override;
        // "Assertion in <path>:<line> <message>" (without the message when it is null), in one
        // buffer shared by every exception: each call overwrites the previous text. Not for
        // concurrent calls.
        const char* what() const noexcept override;

        const char* path() const noexcept { return m_path; }
        std::int32_t line() const noexcept { return m_line; }
        const char* message() const noexcept { return m_message; }

    private:
        const char* m_path;    // not owned
        std::int32_t m_line;
        const char* m_message; // not owned, may be null
    };

    using Handler = void (*)();

    // Switched by start-up and shut-down; the failure report is the same whatever its value.
    static bool s_bSilent;
    // When set, DoFail throws Assertion::exception instead of reporting.
    static bool s_bThrowException;
    // Called just before the report is composed.
    static Handler s_PreAssertionHandler;
    // Called after the report is dismissed, before the process ends.
    static Handler s_TerminationHandler;

    // path: the source path as the build recorded it. Texts of 1024 characters or more, or
    // with a byte above 0x7F, are treated as null. Does not return (unless it throws).
    [[noreturn]] static void DoFail(const char* path, std::int32_t line, const char* message);

    static void setSilent(bool silent) noexcept { s_bSilent = silent; }

    // [audio] Set on entry to an audio device callback and cleared before it returns.
    static void setThreadAsRealtimeThread() noexcept;
    static void clearRealtimeThread() noexcept;
    static bool isRealtimeThread() noexcept;
};

} // namespace OV::GP
