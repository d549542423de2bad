/*
 * Forwards the usage clocks to the time tracker and gathers the reported figures, both guarded by
 * the session's mutex. The tracker has no lock, so it must be reached only with that mutex held.
 * Counters grow by one per call, rate and block length keep the last value, and the two maxima
 * only rise.
 */
#include "tallo/SessionInfo.h"

namespace ov::tallo::BusinessAnalytics {

SessionInfo& SessionInfo::instance()
{
    // Never destroyed: an instrument destroyed while the process exits, after the other statics
    // went, still stops its clock here.
    static SessionInfo* const session = new SessionInfo;
    return *session;
}

// Product id 42 gives "Content:42"; starting, stopping and querying must share this key to meet
// the same clock.
std::string SessionInfo::contentClockName(std::uint32_t productId)
{
    return contentPrefix + std::to_string(productId);
}

// Starts and stops are counted per product: two instruments of one library share a clock, which
// runs until both have stopped it.
void SessionInfo::trackLibraryUsageTime(std::uint32_t productId, TimeTracking mode)
{
    const std::string name = contentClockName(productId);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (mode == Start)
        m_timeTracker.clockOn(name);
    else
        m_timeTracker.clockOff(name);
}

// Covers closed intervals only; the time of a clock still running is missing until its last stop
// or stopAllClocks.
std::int64_t SessionInfo::libraryUsageSeconds(std::uint32_t productId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timeTracker.total(contentClockName(productId));
}

bool SessionInfo::libraryClockRunning(std::uint32_t productId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timeTracker.isRunning(contentClockName(productId));
}

// A Stop arriving after this finds no running clock and changes nothing; a later Start opens a new
// interval.
void SessionInfo::stopAllClocks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeTracker.stopAllClocks();
}

void SessionInfo::addInstance()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_figures.instances;
}

void SessionInfo::setSamplerate(double rate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_figures.sampleRate = rate;
}

void SessionInfo::setBuffersize(std::int64_t frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_figures.bufferSize = frames;
}

void SessionInfo::addNumOutputChannels(std::uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (count > m_figures.maxOutputChannels)
        m_figures.maxOutputChannels = count;
}

void SessionInfo::trackMaxInstruments(std::uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (count > m_figures.maxInstruments)
        m_figures.maxInstruments = count;
}

// Returns a copy made under the lock, so the figures belong to one moment.
SessionInfo::Figures SessionInfo::figures() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_figures;
}

void SessionInfo::addEditor()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_figures.editors;
}

void SessionInfo::addConversionLibraryUse()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_figures.conversionLibraryUses;
}

} // namespace ov::tallo::BusinessAnalytics
