#pragma once
// ScriptStatement: one asynchronous statement a running script issues on the audio thread for the
// main thread (a user-interface update, a message, a file request...). A plain value so the audio
// thread can copy it into the statement ring without allocating; ScriptSyncFromRT carries it and
// BEngine::runAsyncTspStatements executes it on the main thread.

#include <chrono>
#include <cstdint>

struct ScriptStatement {
    // Kinds 402..408 are debounced per key on the main thread; every other kind runs at once.
    static constexpr std::int32_t kFirstBufferedKind = 402;
    static constexpr std::int32_t kLastBufferedKind = 408;

    std::int32_t kind = 0;
    // What a debounced statement replaces: a newer statement with the same key supersedes it.
    std::int64_t key = 0;
    std::int32_t programIdx = -1;
    double value = 0.0;
    // When the audio thread queued it (ScriptSyncFromRT::sendMessageFromRT): the age of a
    // debounced statement counts from here.
    std::chrono::steady_clock::time_point stampedAt{};

    bool isBuffered() const noexcept { return kind >= kFirstBufferedKind && kind <= kLastBufferedKind; }
};
