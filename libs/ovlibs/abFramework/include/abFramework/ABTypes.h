#pragma once
// Small value types and enumerations that cross between a host interface and its instrument.
// Plain data: the thread that fills a record owns it.

#include <cstdint>
#include <string>

namespace OV::AB {

// The thread a call comes from, passed through to the host unchanged.
enum eThread : std::int32_t { eThreadMain = 1, eThreadAudio = 2, eThreadOther = 3 };

// How the host runs the instrument.
enum eProcessMode : std::int32_t { eProcessModeRealtime = 0, eProcessModePrefetch = 1, eProcessModeOffline = 2 };

// What changed about the host's parameters; -1 stands for everything.
enum eParameterInfoChange : std::int32_t { eParameterInfoAll = -1 };

// Number of channels a bus layout code stands for (codes above 9 count as 8).
std::uint32_t channelCountOfLayout(std::uint32_t layout) noexcept;
// Layout code for a channel count (more than 8 channels: 255).
std::uint32_t layoutOfChannelCount(std::uint32_t channels) noexcept;

// One bus as the instrument describes it. The caller sets maxNameLength before asking.
struct BusProperties {
    std::int32_t maxNameLength = 0;
    std::string name;
    std::uint32_t channelLayout = 0;
};

// One host automation parameter as the instrument describes it. maxNameLength is an input.
struct ParameterInfo {
    enum : std::uint32_t { kKindTwoState = 2 };
    enum : std::uint32_t { kFlagUnassigned = 0x1000 };

    std::uint32_t maxNameLength = 0;
    std::string name;
    std::string label;
    std::uint32_t kind = 0;
    bool automatable = false;
    std::uint8_t reserved0 = 0;
    std::uint8_t reserved1 = 0;
    bool secondFlag = false;
    std::uint16_t reserved2 = 0;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.5f;
    std::uint32_t stepCount = 0;
    std::uint32_t flags = 0;
    std::uint32_t afterFlags = 0;
    std::uint32_t stepped = 0;
    std::int32_t reserved3 = -1;
    std::uint32_t reserved4 = 0;
};

// The host's time information for the current block.
struct TimeInfo {
    enum : std::uint32_t {
        kTempoValid = 0x01,
        kMeterValid = 0x02,
        kPositionValid = 0x04,
        kPlaying = 0x08,
        kLoopActive = 0x10,
    };
    std::uint32_t flags = 0;
    double sampleRate = 44100.0;
    double samplePosition = 0.0;
    double tempo = 120.0;
    double positionInBeats = 0.0;
    double barStartInBeats = 0.0;
    double loopBeginInBeats = 0.0;
    double loopEndInBeats = 0.0;
    std::uint32_t meterNumerator = 4;
    std::uint32_t meterDenominator = 4;
};

} // namespace OV::AB
