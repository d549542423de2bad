#include "abFramework/MidiParser.h"

#include "gp/DebugTrace.h"

#include <new>

namespace OV::AB {

namespace {

constexpr std::uint8_t kSysEx = 0xF0;
constexpr std::uint8_t kEndOfSysEx = 0xF7;
constexpr std::uint32_t kFirstSysExCapacity = 128;
constexpr const char* kTraceGroup = "AB.MidiParser";

bool ignored(std::uint32_t mask, std::uint8_t status) noexcept
{
    return (mask >> (status - 0xF0u)) & 1u;
}

} // namespace

MidiParser::MidiParser(std::uint32_t ignoreMask) noexcept : m_ignoreMask(ignoreMask) {}

MidiParser::~MidiParser()
{
    MidiSysExEvent::destroy(m_sysEx);
}

void MidiParser::reset() noexcept
{
    m_runningStatus = 0;
    m_data[1] = m_data[2] = m_data[3] = 0;
    m_position = 0;
    m_remaining = 0;
    m_sysExCount = 0;
}

void MidiParser::parseData(const std::uint8_t* data, std::uint32_t count, std::uint64_t timeUs, bool deliver)
{
    if (data == nullptr)
        return;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];

        // Real-time bytes may sit anywhere, even inside another message, and change nothing.
        if (b >= 0xF8) {
            if (deliver && !ignored(m_ignoreMask, b) && b != 0xFD && b != 0xFE && m_midiCallback)
                m_midiCallback(b, 0, 0, timeUs);
            continue;
        }

        if (m_runningStatus == kSysEx) {
            if (b < 0x80) {
                addSysExByte(b);
                continue;
            }
            // Any status ends the message; only 0xF7 completes it.
            m_runningStatus = 0;
            if (!deliver)
                continue;
            if (b == kEndOfSysEx) {
                deliverSysEx(timeUs);
                continue;
            }
            OV::GP::DebugTrace::printLine(kTraceGroup, "Cancelled invalid SysEx message.");
        }

        if (b >= 0xF0) {
            if (ignored(m_ignoreMask, b)) {
                m_runningStatus = 0;
                m_data[1] = m_data[2] = m_data[3] = 0;
                continue;
            }
            m_runningStatus = b;
            m_position = 1;
            m_remaining = 0;
            switch (b) {
            case kSysEx:
                m_sysExCount = 0;
                break;
            case 0xF1:
            case 0xF3:
                m_remaining = 1;
                break;
            case 0xF2:
                m_remaining = 2;
                break;
            default:
                m_runningStatus = 0;
                break;
            }
            continue;
        }

        if (b >= 0x80) {
            m_runningStatus = b;
            m_position = 1;
            m_remaining = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 1 : 2;
            continue;
        }

        // A data byte of a channel or system common message.
        if (m_runningStatus == 0 || m_remaining == 0 || m_position > 2)
            continue;
        m_data[m_position] = b;
        if (--m_remaining > 0) {
            ++m_position;
            continue;
        }
        const std::uint32_t dataBytes = m_position;
        if (m_runningStatus < 0xF0) {
            // Running status: further data bytes form further messages of this status.
            m_remaining = dataBytes;
            m_position = 1;
        }
        // The second value of a one-byte message means nothing; it is passed as 0, not as
        // whatever an earlier message left in its slot.
        if (deliver && m_midiCallback)
            m_midiCallback(m_runningStatus, m_data[1], dataBytes == 2 ? m_data[2] : 0, timeUs);
    }
}

void MidiParser::addSysExByte(std::uint8_t b) noexcept
{
    if (m_position == 0) // rejected by the filter, out of memory or too long
        return;
    if (m_position == 1) {
        // A first id byte of 0 announces a three-byte id, checked when it is complete.
        if (m_filter == 0 || b == 0 || m_filter == std::uint32_t{b} << 16) {
            m_data[1] = b;
            m_position = 2;
            m_sysExCount = 0;
        } else {
            m_position = 0;
        }
        return;
    }
    if (m_data[1] == 0 && m_position <= 3) {
        m_data[m_position] = b;
        ++m_position;
        if (m_position == 4 && m_filter != 0) {
            const std::uint32_t id = std::uint32_t{m_data[1]} << 16 | std::uint32_t{m_data[2]} << 8 | m_data[3];
            if (id != m_filter)
                m_position = 0;
        }
        return;
    }

    ++m_position;
    if (m_sysExCount == 0) {
        if (m_sysEx == nullptr) {
            try {
                m_sysEx = MidiSysExEvent::create(kFirstSysExCapacity);
            } catch (const std::bad_alloc&) {
                m_sysEx = nullptr;
            }
        }
        if (m_sysEx == nullptr) {
            m_position = 0;
            return;
        }
        m_sysEx->used = 0;
        m_sysEx->word = m_data[1] != 0
                            ? 0xF0u | std::uint32_t{m_data[1]} << 8
                            : 0xF0u | std::uint32_t{m_data[2]} << 16 | std::uint32_t{m_data[3]} << 24;
    }
    if (m_sysExCount >= m_sysEx->capacity()) {
        if (m_sysEx->capacity() >= kMaxSysExPayload) {
            // A stream that never ends its message must not grow the event without bound.
            OV::GP::DebugTrace::printLine(kTraceGroup, "Dropped SysEx message longer than its limit.");
            MidiSysExEvent::destroy(m_sysEx);
            m_sysEx = nullptr;
            m_sysExCount = 0;
            m_position = 0;
            return;
        }
        MidiSysExEvent* grown = nullptr;
        try {
            grown = MidiSysExEvent::changeCapacity(m_sysEx, m_sysEx->capacity() * 2, true);
        } catch (const std::bad_alloc&) {
            grown = nullptr; // the old event is still held
        }
        if (grown == nullptr) {
            m_position = 0;
            return;
        }
        m_sysEx = grown;
    }
    m_sysEx->setSysExByte(m_sysExCount, b);
    ++m_sysExCount;
}

void MidiParser::deliverSysEx(std::uint64_t timeUs)
{
    // A message without payload delivers nothing: its event would only be made at the first
    // payload byte.
    const bool idComplete = m_position > 3 || m_data[1] != 0;
    if (m_position < 2 || !idComplete || m_sysExCount == 0 || !m_sysExCallback || m_sysEx == nullptr)
        return;
    MidiSysExEvent* event = m_sysEx;
    m_sysEx = nullptr;
    m_sysExCount = 0;
    event->hostTime = timeUs;
    std::shared_ptr<MidiSysExEvent> shared;
    try {
        shared = std::shared_ptr<MidiSysExEvent>(event, &MidiSysExEvent::destroy);
    } catch (const std::bad_alloc&) {
        return; // the deleter has run
    }
    m_sysExCallback(shared);
}

} // namespace OV::AB
