#pragma once
// BusinessAnalytics::SessionInfo: what one run of the program records for usage analytics: for
// the usage clocks of content libraries, keyed "Content:" followed by the product id in decimal,
// and the figures the instrument reports (instances, sample rate, block length, output channels,
// the most instruments loaded at once). Nothing is sent anywhere. One process-wide object
// (instance()), which lives until the process has ended; every call may come from any thread and
// is serialised by the session's mutex.

#include "tallo/TimeTracker.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace ov::tallo::BusinessAnalytics {

inline constexpr const char* contentPrefix = "Content:";

// The host the program runs in; filled by the host glue once it reports anything.
struct HostInfo {
    HostInfo() = default;
    HostInfo(int type, std::string name, std::string version)
        : pluginType(type), hostName(std::move(name)), hostVersion(std::move(version))
    {
    }
    int pluginType = 0; // 0: the stand-alone program
    std::string hostName;
    std::string hostVersion;
};

class SessionInfo {
public:
    enum TimeTracking : int { Stop = 0, Start = 1 };

    static SessionInfo& instance();
    static TimeTracking fromBool(bool start) noexcept { return start ? Start : Stop; }
    static std::string contentClockName(std::uint32_t productId);

    // [any thread] Starts or stops one use of the product's clock; an instrument starts it when
    // its loading is done and stops it when it is destroyed.
    void trackLibraryUsageTime(std::uint32_t productId, TimeTracking mode);

    // [any thread] Accumulated seconds of a product's clock, and whether it is running.
    std::int64_t libraryUsageSeconds(std::uint32_t productId) const;
    bool libraryClockRunning(std::uint32_t productId) const;
    // [any thread] Closes every running clock into the totals (at the end of the session).
    void stopAllClocks();

    // ---- figures reported by the instrument ----
    // [any thread] One more sampler instance was created in this session.
    void addInstance();
    // [any thread] The rate and block length the instrument last ran at.
    void setSamplerate(double rate);
    void setBuffersize(std::int64_t frames);
    // [any thread] The output channel count an instance ended with; the session keeps the largest.
    void addNumOutputChannels(std::uint32_t count);
    // [any thread] The number of slots holding instruments right now; the session keeps the largest.
    void trackMaxInstruments(std::uint32_t count);
    // [any thread] One more editor (a user interface on an instance) was opened in this session.
    void addEditor();
    // [any thread] One more call of the foreign-format conversion library that named an object or
    // an output folder.
    void addConversionLibraryUse();

    struct Figures {
        std::uint32_t instances = 0;
        double sampleRate = 0.0;
        std::int64_t bufferSize = 0;
        std::uint32_t maxOutputChannels = 0;
        std::uint32_t maxInstruments = 0;
        std::uint32_t editors = 0;
        std::uint64_t conversionLibraryUses = 0;
    };
    Figures figures() const;

private:
    mutable std::mutex m_mutex;
    TimeTracker m_timeTracker;
    Figures m_figures;
};

inline HostInfo hostInfo;

} // namespace ov::tallo::BusinessAnalytics

// The name the rest of the program uses.
namespace BusinessAnalytics = ov::tallo::BusinessAnalytics;
