#pragma once
// TSPAsyncStatement: one piece of work a running script hands from the audio thread to the main
// thread (a file request, an instrument edit, a zone refresh, a debounced effect parameter...).
// A fixed-size plain value, texts included, so the audio thread copies it into the statement ring
// without allocating; ScriptSyncFromRT carries it and BEngine::runAsyncTspStatements carries it
// out on the main thread. A job id other than -1 names the completion record that receives the
// outcome (BEngine::IO_CreateScriptAsyncOutEvent, BEngine::IO_CallScriptAsyncOut).

#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParTag.h"
#include "Engine/Parameters/BParVal.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

struct TSPAsyncStatement {
    // Tags 402..408 (convolution parameters) are debounced per key on the main thread; every
    // other tag runs at once.
    static constexpr std::int32_t kFirstBufferedTag = 402;
    static constexpr std::int32_t kLastBufferedTag = 408;
    // The tags the main thread knows besides engine parameters (BEngine::ExecuteAsyncTspStatement).
    static constexpr std::int32_t kTagVoiceLimit = 503;
    static constexpr std::int32_t kTagLoadPatch = 504;
    static constexpr std::int32_t kTagReset = 505;
    static constexpr std::int32_t kTagUnload = 506;
    static constexpr std::int32_t kTagPurge = 507;
    static constexpr std::int32_t kTagNothing = 508;
    static constexpr std::int32_t kTagSaveArray = 509;
    static constexpr std::int32_t kTagLoadArray = 510;
    static constexpr std::int32_t kTagMidiFileBuffer = 512;
    static constexpr std::int32_t kFirstDetectionTag = 513;
    static constexpr std::int32_t kLastDetectionTag = 519;
    // The zone refresh a callback sends after set_zone_par.
    static constexpr std::int32_t kTagZoneRefresh = 520;
    static constexpr std::int32_t kTagEffectType = 557;
    static constexpr std::int32_t kTagFilterType = 558;
    static constexpr std::int32_t kTagSendEffectType = 635;
    static constexpr std::int32_t kTagImpulseResponse = 657;
    static constexpr std::int32_t kTagLoadMidiFile = 658;
    static constexpr std::int32_t kTagSaveMidiFile = 659;
    static constexpr std::int32_t kTagZoneSample = 661;
    static constexpr std::int32_t kTagZonePar = 662;
    static constexpr std::int32_t kTagLoopPar = 664;
    static constexpr std::int32_t kTagEffectMode = 667;
    // Each text: 320 characters and the terminator.
    static constexpr std::size_t kTextSize = 321;

    // When the audio thread queued it (ScriptSyncFromRT::sendMessageFromRT): the age of a
    // debounced statement counts from here.
    std::chrono::steady_clock::time_point timeStamp{};
    // What to do; a tag the executor does not know is an engine parameter.
    BParTag tag = static_cast<BParTag>(0);
    // Program index (slot x 128 + instrument; negative for the multi).
    std::int32_t a = 0;
    // Operands; for engine parameters b = group, c = effect slot, d = generic index.
    std::int32_t b = 0;
    std::int32_t c = 0;
    std::int32_t d = 0;
    char text1[kTextSize] = {};
    char text2[kTextSize] = {};
    bool flag = false;
    bool fromScript = false;
    BParVal value{};
    BParProperties::rep_mode representation = static_cast<BParProperties::rep_mode>(0);
    // -1 when nobody waits for the outcome.
    std::int32_t jobId = -1;
    std::optional<std::int32_t> option{};
    // The script line of the statement.
    std::int32_t line = 0;

    // Copies a text into a text field, cut to fit; a null text leaves it empty.
    static void copyText(char (&field)[kTextSize], const char* text) noexcept
    {
        std::size_t n = 0;
        if (text != nullptr)
            for (; n + 1 < kTextSize && text[n] != '\0'; ++n)
                field[n] = text[n];
        field[n] = '\0';
    }

    bool isBuffered() const noexcept { return tag >= kFirstBufferedTag && tag <= kLastBufferedTag; }
    // What a debounced statement replaces: a newer statement of the same parameter of the same
    // effect (tag, program, group, slot, generic index) supersedes it.
    std::int64_t bufferKey() const noexcept
    {
        const auto field = [](std::int32_t v, unsigned bits) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)) & ((std::uint64_t{1} << bits) - 1);
        };
        const std::uint64_t key = field(tag - kFirstBufferedTag, 3) | field(a, 16) << 3 | field(b, 16) << 19
                                | field(c, 16) << 35 | field(d, 13) << 51;
        return static_cast<std::int64_t>(key);
    }
};

static_assert(std::is_trivially_copyable_v<TSPAsyncStatement>, "copied by value through the ring");
