#include "Core/MidiFile.h"

#include "gp/FileContainerStorage.h"
#include "gp/FileName.h"
#include "gp/FileStorage.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "gp/UtfConvert.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace OV::MEDIA {

namespace {

constexpr std::uint32_t kHeaderId = 0x4D546864; // "MThd"
constexpr std::uint32_t kTrackId = 0x4D54726B;  // "MTrk"
// Lengths and skipped data are read in pieces of this size, so that a length a damaged file
// declares sizes nothing before the bytes are really there.
constexpr std::size_t kPiece = 4096;

bool failed(const GP::Stream& stream) noexcept
{
    const GP::IStorage* storage = stream.getStorage();
    return storage == nullptr || !storage->isOpen() || storage->hasError();
}

// A variable-length number of at most four bytes; false when longer or cut off.
bool readVarLen(GP::Stream& stream, std::uint32_t& value, std::uint32_t& bytes)
{
    value = 0;
    for (bytes = 1; bytes <= 4; ++bytes) {
        const std::uint8_t b = stream.readU8();
        if (failed(stream))
            return false;
        value = (value << 7) | (b & 0x7Fu);
        if ((b & 0x80u) == 0)
            return true;
    }
    return false;
}

bool skipBytes(GP::Stream& stream, std::uint32_t count)
{
    std::uint8_t scratch[256];
    while (count > 0) {
        const std::uint32_t n = count < sizeof scratch ? count : static_cast<std::uint32_t>(sizeof scratch);
        GP::IStorage* storage = stream.getStorage();
        if (storage == nullptr || storage->read(scratch, n) != n)
            return false;
        count -= n;
    }
    return !failed(stream);
}

// Adds internal ticks to a time, carrying whole beats; false when the beats leave 32 bits.
bool advance(AB::BeatTickTime& time, std::int64_t ticks) noexcept
{
    const std::int64_t all = static_cast<std::int64_t>(time.tick) + ticks;
    const std::int64_t beats = static_cast<std::int64_t>(time.beat) + all / MidiFile::kTicksPerQuarter;
    if (beats > std::numeric_limits<std::int32_t>::max())
        return false;
    time.beat = static_cast<std::int32_t>(beats);
    time.tick = static_cast<std::int32_t>(all % MidiFile::kTicksPerQuarter);
    time.beats = time.beat + time.tick / static_cast<double>(MidiFile::kTicksPerQuarter);
    return true;
}

bool isThreeByte(std::uint8_t status) noexcept
{
    const std::uint8_t high = status & 0xF0u;
    return high == 0x80 || high == 0x90 || high == 0xA0 || high == 0xB0 || high == 0xE0;
}

// The exact length of a text meta event, with the bytes that cannot start a UTF-8 sequence
// replaced by "?"; false on a short read.
bool readTextMeta(GP::Stream& stream, std::string& text, std::uint32_t length)
{
    text.clear();
    GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        return false;
    char piece[kPiece];
    while (length > 0) {
        const std::uint32_t n = length < kPiece ? length : static_cast<std::uint32_t>(kPiece);
        if (storage->read(piece, n) != n || storage->hasError())
            return false;
        text.append(piece, n);
        length -= n;
    }
    if (!text.empty())
        GP::replace_non_utf8_char(text.data(), text.data() + text.size(), '?');
    return true;
}

} // namespace

MidiTrack::~MidiTrack() = default;

MidiFile::~MidiFile()
{
    reset();
}

void MidiFile::reset()
{
    m_format = 0;
    m_division = kTicksPerQuarter;
    m_tempoMap.clear();
    for (MidiTrack* track : m_tracks)
        delete track;
    m_tracks.clear();
    m_copyright.clear();
    m_lyrics.clear();
    m_markers.clear();
    m_cuePoints.clear();
    m_texts.clear();
    m_trackCount = 0;
    m_endOfTrackSeen = false;
}

bool MidiFile::read(const GP::FileName& name)
{
    if (name.getMode() != GP::FileName::kFile)
        return false;
    GP::Stream stream;
    if (!name.getSubpath().empty()) {
        GP::FileContainerItemStorage item;
        if (!item.open(name, GP::IStorage::eAccessRead))
            return false;
        stream.setStorage(&item);
        return read(stream);
    }
    GP::FileStorage file;
    if (!file.open(name, GP::IStorage::eAccessRead))
        return false;
    stream.setStorage(&file);
    return read(stream);
}

bool MidiFile::read(GP::Stream& stream)
{
    reset();
    const GP::Endian::eByteOrder previous = stream.getByteOrder();
    stream.setByteOrder(GP::Endian::eBigEndian);

    if (stream.readU32() != kHeaderId || stream.readU32() != 6 || failed(stream))
        return false;
    const std::uint16_t format = stream.readU16();
    const std::uint16_t tracks = stream.readU16();
    const std::uint16_t division = stream.readU16();
    if (failed(stream) || format > 2 || tracks == 0)
        return false;
    // A division of 0 would make every time infinite: such a file is refused.
    if (division == 0)
        return false;
    m_format = format;
    m_trackCount = tracks;
    m_division = division;

    for (std::uint32_t t = 0; t < tracks; ++t) {
        MidiTrack* track = nullptr;
        const bool ok = readTrack(stream, track);
        if (track != nullptr && ok && !track->events.empty())
            m_tracks.push_back(track);
        else
            delete track;
        if (!ok)
            return false;
    }
    stream.setByteOrder(previous);
    return true;
}

AB::TempoEvent& MidiFile::tempoNodeAt(const AB::BeatTickTime& time)
{
    if (m_tempoMap.empty() || !m_tempoMap.back().time.samePlace(time))
        m_tempoMap.push_back({time, AB::TempoEvent{}});
    return m_tempoMap.back().value;
}

bool MidiFile::readTrack(GP::Stream& stream, MidiTrack*& track)
{
    m_endOfTrackSeen = false;
    if (stream.readU32() != kTrackId)
        return false;
    std::uint32_t remaining = stream.readU32();
    if (failed(stream))
        return false;
    if (remaining == 0)
        return true;

    const bool unscaled = m_division == kTicksPerQuarter;
    const float factor = unscaled ? 1.0f : static_cast<float>(kTicksPerQuarter) / static_cast<float>(m_division);
    std::uint8_t runningStatus = 0;
    AB::BeatTickTime now;

    for (;;) {
        std::uint32_t delta = 0;
        std::uint32_t deltaBytes = 0;
        if (!readVarLen(stream, delta, deltaBytes) || remaining < deltaBytes + 1)
            return false;
        remaining -= deltaBytes + 1;
        const std::uint8_t first = stream.readU8();
        if (failed(stream))
            return false;
        // Each delta is rounded on its own (ties to even), so the rounding errors add up.
        const std::int64_t ticks = unscaled ? static_cast<std::int64_t>(delta)
                                            : static_cast<std::int64_t>(std::nearbyint(
                                                  static_cast<double>(static_cast<float>(delta) * factor)));
        if (!advance(now, ticks))
            return false;

        std::uint32_t used = 0;
        if (first >= 0xF0 && first <= 0xF7) {
            std::uint32_t length = 0;
            std::uint32_t lengthBytes = 0;
            if (!readVarLen(stream, length, lengthBytes) || remaining < lengthBytes ||
                remaining - lengthBytes < length || !skipBytes(stream, length))
                return false;
            used = lengthBytes + length;
            runningStatus = 0;
        } else if (first == 0xFF) {
            bool endOfTrack = false;
            if (!readMetaEvent(stream, track, now, endOfTrack, used, remaining))
                return false;
            if (endOfTrack)
                break;
        } else if (first < 0xF0) {
            AB::MidiEvent event;
            if (!readMidiEvent(stream, event, first, runningStatus, used))
                return false;
            if (track == nullptr)
                track = new MidiTrack();
            track->events.push_back({now, event});
        } else {
            // Real-time bytes (0xF8 to 0xFE) do not belong in a file; they carry no data bytes,
            // so they are passed over alone rather than taking the following bytes as data.
            runningStatus = 0;
        }
        if (used > remaining)
            return false;
        remaining -= used;
        if (remaining == 0)
            break;
    }

    if (!m_endOfTrackSeen && track != nullptr && !track->events.empty()) {
        AB::BeatTickTime end = now;
        const std::int64_t oneTick = unscaled ? 1 : static_cast<std::int64_t>(std::nearbyint(factor));
        if (!advance(end, oneTick))
            return false;
        track->endTime = end;
    }
    return true;
}

bool MidiFile::readMidiEvent(GP::Stream& stream, AB::MidiEvent& event, std::uint8_t first,
                             std::uint8_t& runningStatus, std::uint32_t& bytesRead)
{
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    bytesRead = 0;
    if (first >= 0x80) {
        status = first;
        runningStatus = first;
        data1 = stream.readU8() & 0x7Fu;
        ++bytesRead;
    } else {
        if (runningStatus == 0 || runningStatus >= 0xF0)
            return false;
        status = runningStatus;
        data1 = first & 0x7Fu;
    }
    if (isThreeByte(status)) {
        data2 = stream.readU8() & 0x7Fu;
        ++bytesRead;
    }
    if (failed(stream))
        return false;
    event = AB::MidiEvent(AB::Event::midi(0, status, data1, data2));
    return true;
}

bool MidiFile::readMetaEvent(GP::Stream& stream, MidiTrack*& track, const AB::BeatTickTime& time, bool& endOfTrack,
                             std::uint32_t& bytesRead, std::uint32_t remaining)
{
    const std::uint8_t type = stream.readU8();
    std::uint32_t length = 0;
    std::uint32_t lengthBytes = 0;
    if (failed(stream) || !readVarLen(stream, length, lengthBytes))
        return false;
    // A meta event that cannot fit its chunk fails before its data is read.
    if (remaining < 1 + lengthBytes || remaining - 1 - lengthBytes < length)
        return false;
    bytesRead = 1 + lengthBytes + length;

    std::string text;
    auto textInto = [&](AB::BeatTickTimeEventList<std::string>& list) {
        if (!readTextMeta(stream, text, length))
            return false;
        list.push_back({time, std::move(text)});
        return true;
    };
    switch (type) {
    case 0x01:
        return textInto(m_texts);
    case 0x02:
        return readTextMeta(stream, m_copyright, length);
    case 0x03:
    case 0x04:
        if (!readTextMeta(stream, text, length))
            return false;
        if (track == nullptr)
            track = new MidiTrack();
        (type == 0x03 ? track->name : track->instrument) = std::move(text);
        return true;
    case 0x05:
        return textInto(m_lyrics);
    case 0x06:
        return textInto(m_markers);
    case 0x07:
        return textInto(m_cuePoints);
    case 0x2F:
        if (track != nullptr) {
            track->endTime = time;
            m_endOfTrackSeen = true;
        }
        endOfTrack = true;
        // Its data (none in a well-formed file) is not read: the track ends here.
        return true;
    case 0x51: {
        // Read by its declared length: the bytes past the three of the count are skipped, and
        // an event too short for the count gives no tempo, so the stream stays in step with
        // the chunk either way.
        if (length < 3)
            return skipBytes(stream, length);
        const std::uint32_t b0 = stream.readU8();
        const std::uint32_t b1 = stream.readU8();
        const std::uint32_t b2 = stream.readU8();
        if (failed(stream) || !skipBytes(stream, length - 3))
            return false;
        const std::uint32_t micros = (b0 << 16) | (b1 << 8) | b2;
        // A count of 0 would be an infinite tempo; it gives no tempo.
        tempoNodeAt(time).tempo = micros != 0 ? static_cast<float>(60000000.0 / micros) : 0.0f;
        return true;
    }
    case 0x58: {
        // Numerator and denominator are what the map keeps; they need the first two bytes,
        // the rest of the declared length is skipped.
        if (length < 2)
            return skipBytes(stream, length);
        const std::uint8_t numerator = stream.readU8();
        const std::uint8_t power = stream.readU8();
        if (failed(stream) || !skipBytes(stream, length - 2))
            return false;
        AB::TempoEvent& node = tempoNodeAt(time);
        if (numerator != 0)
            node.numerator = numerator;
        node.denominator = static_cast<std::uint8_t>(1u << (power % 32u));
        return true;
    }
    default:
        return skipBytes(stream, length);
    }
}

} // namespace OV::MEDIA
