/*
 * Writes a tempo map and a list of tracks as a format 1 standard MIDI file: a header, a meta track
 * with texts, tempos and time signatures, then the tracks that are not null. The overload taking a
 * file name opens a container item or a plain file and passes it to the stream overload. Each
 * track chunk starts with a length of 0 that is patched when its end is known. A DeltaClock per
 * chunk turns absolute beats into the tick distances the format stores.
 */
#include "Core/BMidiFile.h"

#include "gp/FileContainerStorage.h"
#include "gp/FileName.h"
#include "gp/FileStorage.h"
#include "gp/FileTypeManager.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "gp/StringUtil.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr std::uint32_t kHeaderId = 0x4D546864; // "MThd"
constexpr std::uint32_t kTrackId = 0x4D54726B;  // "MTrk"
// The largest length that fits one byte of a variable-length quantity, which lets writeTextMeta
// write the length as a plain byte.
constexpr std::size_t kMaxMetaText = 127;

// Standard variable-length quantity; only the low 28 bits of larger values are representable.
void writeVarLen(OV::GP::Stream& stream, std::uint32_t value)
{
    // 28 bits make at most four groups of seven, as many as the array holds.
    value &= 0x0FFFFFFFu;
    std::uint8_t bytes[4];
    int n = 0;
    // Groups are collected lowest first and written in reverse, with the high bit set on all but
    // the last: 200 gives 0x48 and 0x01, written as 0x81 0x48. The loop runs at least once, so 0
    // still produces a byte.
    do {
        bytes[n++] = static_cast<std::uint8_t>(value & 0x7Fu);
        value >>= 7;
    } while (value != 0);
    while (n > 1)
        stream.writeU8(bytes[--n] | 0x80u);
    stream.writeU8(bytes[0]);
}

// Deltas in whole file ticks; the last written position moves by exactly what was written, so
// rounding never drifts along a track.
class DeltaClock {
public:
    // Only the low 28 bits of a delta reach the file (writeVarLen).
    std::uint32_t deltaTo(double position) noexcept
    {
        // A position behind the last written one gives a delta of 0, since the format has no
        // negative distances.
        const double quarters = std::max(0.0, position - m_last);
        // Rounds to the nearest tick. Events at 0.4, 0.8 and 1.2 ticks get deltas 0, 1 and 0,
        // because the second is measured from 0 and the third from 1.
        const auto delta = static_cast<std::uint64_t>(quarters * BMidiFile::kWriteTicksPerQuarter + 0.5);
        m_last += static_cast<double>(delta) / BMidiFile::kWriteTicksPerQuarter;
        return static_cast<std::uint32_t>(delta & 0xFFFFFFFFu);
    }

private:
    double m_last = 0.0;
};

void writeTextMeta(OV::GP::Stream& stream, std::uint8_t type, const std::string& utf8)
{
    // Converted before the cut, so the limit counts bytes as written and cannot split a multi-byte
    // character.
    std::string ascii = OV::GP::StringUtil::toAscii(utf8);
    if (ascii.size() > kMaxMetaText)
        ascii.resize(kMaxMetaText);
    stream.writeU8(0xFF);
    stream.writeU8(type);
    stream.writeU8(static_cast<std::uint8_t>(ascii.size()));
    stream.writeRaw(ascii.data(), ascii.size());
}

// True for the channel messages with two data bytes. Program change (0xC0) and channel pressure
// (0xD0) have one, so writeTrack leaves out their second.
bool isThreeByte(std::uint8_t status) noexcept
{
    const std::uint8_t high = status & 0xF0u;
    return high == 0x80 || high == 0x90 || high == 0xA0 || high == 0xB0 || high == 0xE0;
}

// Opens a chunk; the returned position is where its length goes.
std::int64_t beginChunk(OV::GP::Stream& stream)
{
    stream.writeU32(kTrackId);
    const std::int64_t at = stream.getStorage()->getPos64();
    stream.writeU32(0);
    return at;
}

void endChunk(OV::GP::Stream& stream, std::int64_t lengthAt)
{
    const std::int64_t end = stream.getStorage()->getPos64();
    // The length excludes its own four bytes: with the field at 18 and the end at 50, 28 is
    // stored.
    stream.patchU32(lengthAt, static_cast<std::uint32_t>(end - lengthAt - 4));
}

} // namespace

BMidiFile::~BMidiFile() = default;

bool BMidiFile::write(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->isOpen() || (storage->getAccessMode() & OV::GP::IStorage::eAccessWrite) == 0)
        return false;
    // The format stores its numbers with the high byte first, so this must precede the first
    // write.
    stream.setByteOrder(OV::GP::Endian::eBigEndian);
    stream.writeU32(kHeaderId);
    stream.writeU32(6);
    stream.writeU16(1);
    stream.writeU16(static_cast<std::uint16_t>(m_tracks.size() + 1));
    stream.writeU16(kWriteTicksPerQuarter);
    writeMetaTrack(stream, m_tempoMap);
    for (const OV::MEDIA::MidiTrack* track : m_tracks)
        if (track != nullptr)
            writeTrack(stream, *track);
    return true;
}

bool BMidiFile::write(const OV::GP::FileName& name)
{
    if (name.getMode() != OV::GP::FileName::kFile)
        return false;
    OV::GP::FileName typed(name);
    if (const OV::GP::FileTypeDescr* type = OV::GP::FileTypeManager::getStdType(OV::GP::eFileTypeMIDI))
        typed.setType(type);
    OV::GP::Stream stream;
    if (!typed.getSubpath().empty()) {
        OV::GP::FileContainerItemStorage item;
        if (!item.open(typed, OV::GP::IStorage::eAccessWrite))
            return false;
        stream.setStorage(&item);
        write(stream);
        item.close();
        return true;
    }
    OV::GP::FileStorage file;
    // Without a registered type the file is opened by its path alone.
    const bool opened = typed.getType() != nullptr ? file.open(typed, OV::GP::IStorage::eAccessWrite)
                                                   : file.open(typed.getFilesystemPath(), OV::GP::IStorage::eAccessWrite);
    if (!opened)
        return false;
    stream.setStorage(&file);
    write(stream);
    file.close();
    return true;
}

void BMidiFile::writeMetaTrack(OV::GP::Stream& stream, const OV::AB::BeatTickTimeEventList<OV::AB::TempoEvent>& tempoMap)
{
    const std::int64_t lengthAt = beginChunk(stream);
    if (!m_copyright.empty()) {
        writeVarLen(stream, 0);
        writeTextMeta(stream, 0x02, m_copyright);
    }
    for (const auto& entry : m_texts) {
        writeVarLen(stream, 0);
        writeTextMeta(stream, 0x03, entry.value);
    }
    if (m_texts.empty()) {
        writeVarLen(stream, 0);
        writeTextMeta(stream, 0x03, kDefaultName);
    }
    DeltaClock clock;
    // Written tempos are above 0, so the first one always differs from this start value; later
    // repeats are left out.
    float lastTempo = 0.0f;
    for (const auto& node : tempoMap) {
        // A node without a tempo (a time signature alone) writes none.
        if (node.value.tempo > 0.0f && node.value.tempo != lastTempo) {
            writeVarLen(stream, clock.deltaTo(node.time.beats));
            // Microseconds per quarter note in three bytes, high byte first: 120 beats per minute
            // gives 500000, written as 07 A1 20.
            const auto micros = static_cast<std::uint32_t>(60000000.0f / node.value.tempo + 0.5f);
            stream.writeU8(0xFF);
            stream.writeU8(0x51);
            stream.writeU8(0x03);
            stream.writeU8(static_cast<std::uint8_t>(micros >> 16));
            stream.writeU8(static_cast<std::uint8_t>(micros >> 8));
            stream.writeU8(static_cast<std::uint8_t>(micros));
            lastTempo = node.value.tempo;
        }
        // When a tempo was just written for this node, the clock already stands at its time and
        // this delta is 0, so both events share a tick.
        writeVarLen(stream, clock.deltaTo(node.time.beats));
        stream.writeU8(0xFF);
        stream.writeU8(0x58);
        stream.writeU8(0x04);
        // The numerator goes out as it is and the denominator as its power of two: 4/4 is written
        // as 4 and 2.
        stream.writeU8(node.value.numerator);
        // A denominator of 0 (a file's exponent past the byte the reader keeps) has no logarithm:
        // it is written as exponent 0.
        const float power =
            node.value.denominator > 0 ? std::log(static_cast<float>(node.value.denominator)) / 0.6931472f : 0.0f;
        stream.writeU8(static_cast<std::uint8_t>(static_cast<int>(power)));
        stream.writeU8(24);
        stream.writeU8(8);
    }
    writeVarLen(stream, 0);
    stream.writeU8(0xFF);
    stream.writeU8(0x2F);
    stream.writeU8(0x00);
    endChunk(stream, lengthAt);
}

void BMidiFile::writeTrack(OV::GP::Stream& stream, const OV::MEDIA::MidiTrack& track)
{
    const std::int64_t lengthAt = beginChunk(stream);
    DeltaClock clock;
    // Only channel messages are written; the time of anything else carries over to the next
    // delta, so the first delta leads to the first channel message.
    auto isChannel = [](const OV::MEDIA::MidiTrackEvent& e) { return e.event.status() >= 0x80 && e.event.status() <= 0xEF; };
    const auto first = std::find_if(track.events.begin(), track.events.end(), isChannel);
    writeVarLen(stream, first == track.events.end() ? 0 : clock.deltaTo(first->time.beats));
    // A delta is already out and waiting for an event. Each optional meta event uses it up and
    // writes a 0 after itself, so whatever follows, even the end of the track, finds its delta in
    // place.
    if (track.sequenceNumber >= 0) {
        stream.writeU8(0xFF);
        stream.writeU8(0x00);
        stream.writeU8(0x02);
        stream.writeU16(static_cast<std::uint16_t>(track.sequenceNumber));
        writeVarLen(stream, 0);
    }
    if (!track.name.empty()) {
        writeTextMeta(stream, 0x03, track.name);
        writeVarLen(stream, 0);
    }
    if (!track.instrument.empty()) {
        writeTextMeta(stream, 0x04, track.instrument);
        writeVarLen(stream, 0);
    }
    bool deltaWritten = true;
    int lastStatus = -1;
    for (const OV::MEDIA::MidiTrackEvent& e : track.events) {
        if (!isChannel(e))
            continue;
        if (!deltaWritten)
            writeVarLen(stream, clock.deltaTo(e.time.beats));
        const std::uint8_t status = e.event.status();
        // Running status: a message with the same status as the one before leaves the byte out.
        // This works because no meta event comes between the messages of this loop; -1 matches no
        // status, so the first is written.
        if (status != lastStatus) {
            stream.writeU8(status);
            lastStatus = status;
        }
        // A data byte with its high bit set would be read as a status byte, hence the mask.
        stream.writeU8(e.event.data1() & 0x7Fu);
        if (isThreeByte(status))
            stream.writeU8(e.event.data2() & 0x7Fu);
        deltaWritten = false;
    }
    // The end of the track lies at the later of the last event and endTime. The flag is false only
    // after a message was written, so back() has an element; without messages the delta from above
    // serves the end event.
    if (!deltaWritten)
        writeVarLen(stream, clock.deltaTo(std::max(track.events.back().time.beats, track.endTime.beats)));
    stream.writeU8(0xFF);
    stream.writeU8(0x2F);
    stream.writeU8(0x00);
    endChunk(stream, lengthAt);
}
