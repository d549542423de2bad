#pragma once
// OV::MEDIA::MidiFile: a standard MIDI file (format 0, 1 or 2) in memory: its tracks with their
// channel messages stamped in the system's musical time (OV::AB::BeatTickTime, 240000 ticks per
// quarter), one tempo and time-signature map, the copyright and the text, lyric, marker and
// cue-point lists. MIDI files come from outside: every read is checked against the chunk and
// the stream, and a damaged file fails the read without a message.
//
// Owned by its user; built and read on one thread at a time (the main thread, or the thread
// that runs a script's init callback). It allocates: never on the audio thread.

#include "abFramework/Event.h"
#include "abFramework/SyncedClock.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace OV::GP {
class FileName;
class Stream;
} // namespace OV::GP

namespace OV::AB {

// One entry of the tempo map; a tempo of 0 means that no tempo is given at this time.
struct TempoEvent {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    float tempo = 0.0f; // quarter notes per minute
};

template <class T>
struct BeatTickTimeEvent {
    BeatTickTime time;
    T value;
};

// In reading order.
template <class T>
using BeatTickTimeEventList = std::list<BeatTickTimeEvent<T>>;

} // namespace OV::AB

namespace OV::MEDIA {

struct MidiTrackEvent {
    AB::BeatTickTime time;
    AB::MidiEvent event;
};

class MidiTrack {
public:
    MidiTrack() = default;
    virtual ~MidiTrack();

    // In reading order, which is time order.
    std::list<MidiTrackEvent> events;
    std::string name;
    std::string instrument;
    std::int32_t sequenceNumber = -1; // never read; written when not negative
    AB::BeatTickTime endTime;
};

class MidiFile {
public:
    static constexpr std::int32_t kTicksPerQuarter = AB::BeatTickTime::kTicksPerBeat;

    MidiFile() = default;
    MidiFile(const MidiFile&) = delete;
    MidiFile& operator=(const MidiFile&) = delete;
    virtual ~MidiFile();

    // [control] Resets, then reads the whole file from the stream's position (big-endian; the
    // stream's byte order is restored after a successful read). After a failure what was read
    // so far stays until the next reset or read.
    bool read(GP::Stream& stream);
    // [control] The name must denote a file; a name into a container file is read from its item.
    bool read(const GP::FileName& name);
    void reset();

    std::int32_t getFormat() const noexcept { return m_format; }
    std::int32_t getDivision() const noexcept { return m_division; }
    std::int32_t getTrackCount() const noexcept { return m_trackCount; }
    const std::vector<MidiTrack*>& getTracks() const noexcept { return m_tracks; }
    const AB::BeatTickTimeEventList<AB::TempoEvent>& getTempoMap() const noexcept { return m_tempoMap; }
    const std::string& getCopyright() const noexcept { return m_copyright; }
    const AB::BeatTickTimeEventList<std::string>& getLyrics() const noexcept { return m_lyrics; }
    const AB::BeatTickTimeEventList<std::string>& getMarkers() const noexcept { return m_markers; }
    const AB::BeatTickTimeEventList<std::string>& getCuePoints() const noexcept { return m_cuePoints; }
    const AB::BeatTickTimeEventList<std::string>& getTexts() const noexcept { return m_texts; }

protected:
    std::int32_t m_format = 0;
    std::int32_t m_division = kTicksPerQuarter;
    AB::BeatTickTimeEventList<AB::TempoEvent> m_tempoMap;
    std::vector<MidiTrack*> m_tracks; // owned
    std::string m_copyright;
    AB::BeatTickTimeEventList<std::string> m_lyrics;
    AB::BeatTickTimeEventList<std::string> m_markers;
    AB::BeatTickTimeEventList<std::string> m_cuePoints;
    AB::BeatTickTimeEventList<std::string> m_texts;
    std::int32_t m_trackCount = 0;
    bool m_endOfTrackSeen = false;

private:
    // Each false on a damaged or cut file. `track` is created on demand and owned by the caller.
    bool readTrack(GP::Stream& stream, MidiTrack*& track);
    bool readMidiEvent(GP::Stream& stream, AB::MidiEvent& event, std::uint8_t first, std::uint8_t& runningStatus,
                       std::uint32_t& bytesRead);
    bool readMetaEvent(GP::Stream& stream, MidiTrack*& track, const AB::BeatTickTime& time, bool& endOfTrack,
                       std::uint32_t& bytesRead, std::uint32_t remaining);
    AB::TempoEvent& tempoNodeAt(const AB::BeatTickTime& time);
};

} // namespace OV::MEDIA
