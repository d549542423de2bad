// Standard MIDI files: the reader's model of hand-made files (format 0 and 1, running status,
// meta events, the tempo map), its time conversion, its clean failures on damaged files, and
// the writer's exact bytes.

#include "Core/BMidiFile.h"
#include "Core/MidiFile.h"

#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes a braced list, so the elements must be constants that fit a byte or already be cast to
// one; a plain int variable would be a narrowing error.
void append(Bytes& out, std::initializer_list<std::uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Writes the highest byte first by shifting, as the file format demands, so the result doesn't
// depend on the host's byte order.
void appendU32(Bytes& out, std::uint32_t v)
{
    append(out, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// Builds the 14-byte header chunk: the magic in bytes 0 to 3, the length 6 in 4 to 7, the format
// in 8 and 9, the track count in 10 and 11 and the division in 12 and 13, all high byte first.
// Tests below patch and check bytes at these fixed offsets, and the first track chunk starts at
// 14.
Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division)
{
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    append(out, {static_cast<std::uint8_t>(format >> 8), static_cast<std::uint8_t>(format),
                 static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks),
                 static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
    return out;
}

// Derives the chunk length from the body and adds nothing of its own. A body that should close
// with an end-of-track event must bring kEnd itself, which lets a test leave it out.
void appendTrack(Bytes& out, const Bytes& body)
{
    append(out, {'M', 'T', 'r', 'k'});
    appendU32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// The track count in the header is taken from the list, so it agrees with the chunks that follow.
// Tests that need a false count call header() directly.
Bytes file(std::uint16_t format, std::uint16_t division, std::initializer_list<Bytes> tracks)
{
    Bytes out = header(format, static_cast<std::uint16_t>(tracks.size()), division);
    for (const Bytes& t : tracks)
        appendTrack(out, t);
    return out;
}

// The bytes are taken by value, so the storage works on a private copy that lives until the read
// has returned.
bool readBytes(OV::MEDIA::MidiFile& midi, Bytes bytes)
{
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
    OV::GP::Stream stream(&storage);
    return midi.read(stream);
}

// The stream position after the write is taken as the file's length, so this relies on the writer
// finishing at the end of its output. The check is an EXPECT because an ASSERT can't be used in a
// function that returns a value.
Bytes writeBytes(BMidiFile& midi)
{
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{256});
    OV::GP::Stream stream(&storage);
    EXPECT_TRUE(midi.write(stream));
    const auto size = static_cast<std::size_t>(storage.getPos64());
    return Bytes(storage.getData(), storage.getData() + size);
}

struct Seen {
    std::int32_t beat;
    std::int32_t tick;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// Flattens each event into plain numbers, so a failed check prints the beat, the tick or the raw
// message byte that differs.
std::vector<Seen> eventsOf(const OV::MEDIA::MidiTrack& track)
{
    std::vector<Seen> out;
    for (const auto& e : track.events)
        out.push_back({e.time.beat, e.time.tick, e.event.status(), e.event.data1(), e.event.data2()});
    return out;
}

// The end-of-track event: delta 0, then meta type 0x2F with length 0.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// The left operand is copied and then extended, so chains such as prefix + meta + note + kEnd
// leave the named constants untouched.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(MidiFileReader, FormatZeroWithRunningStatusMetaEventsAndTempoMap)
{
    // Division 960: note-on at 0 and running-status data at a quarter; a track name, a text, a
    // tempo and a time signature at 0 (one tempo-map node), a time signature alone later, and a
    // program change (two-byte message) under running status after a meta event.
    const Bytes track = Bytes{0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd',      // name
                              0x00, 0xFF, 0x01, 0x02, 'h', 'i',                // text
                              0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 120 bpm
                              0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,  // 3/4
                              0x00, 0x91, 0x3C, 0x64,                          // note-on ch 1
                              0x87, 0x40, 0x3C, 0x00,                          // running status, +960
                              0x00, 0xFF, 0x06, 0x01, 'M',                     // marker
                              0x00, 0x3E, 0x50,                                // still running status
                              0x00, 0xC2, 0x05,                                // program change
                              0x01, 0x07,                                      // running, 1 data byte
                              0x83, 0x60, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08} // 6/8 at +480
                        + kEnd;
    OV::MEDIA::MidiFile midi;
    ASSERT_TRUE(readBytes(midi, file(0, 960, {track})));
    EXPECT_EQ(midi.getFormat(), 0);
    EXPECT_EQ(midi.getDivision(), 960);
    ASSERT_EQ(midi.getTracks().size(), 1u);
    const OV::MEDIA::MidiTrack& t = *midi.getTracks()[0];
    EXPECT_EQ(t.name, "Lead");
    const std::vector<Seen> events = eventsOf(t);
    ASSERT_EQ(events.size(), 5u);
    // The model counts 240000 ticks to a quarter, so one file tick at division 960 is 250. The
    // delta 0x87 0x40 is 7 * 128 + 64 = 960 and leads to beat 1; the final delta of 1 leads to
    // tick 250. The third row has status 0x91 although a marker came just before it, so a meta
    // event must not clear the running status. A program change has one data byte, and data2 then
    // reads as 0.
    const Seen expected[] = {{0, 0, 0x91, 60, 100}, {1, 0, 0x91, 60, 0}, {1, 0, 0x91, 62, 80}, {1, 0, 0xC2, 5, 0},
                             {1, 250, 0xC2, 7, 0}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].beat, expected[i].beat);
        EXPECT_EQ(events[i].tick, expected[i].tick);
        EXPECT_EQ(events[i].status, expected[i].status);
        EXPECT_EQ(events[i].data1, expected[i].data1);
        EXPECT_EQ(events[i].data2, expected[i].data2);
    }
    // The end of track comes with the last time signature, half a quarter after the last message.
    EXPECT_EQ(t.endTime.beat, 1);
    // The delta 0x83 0x60 is 3 * 128 + 96 = 480 file ticks, which makes 120000. The sum of 120250
    // stays below 240000, so the beat is still 1.
    EXPECT_EQ(t.endTime.tick, 250 + 120000);

    const auto& tempo = midi.getTempoMap();
    ASSERT_EQ(tempo.size(), 2u);
    EXPECT_FLOAT_EQ(tempo.front().value.tempo, 120.0f);
    EXPECT_EQ(tempo.front().value.numerator, 3);
    EXPECT_EQ(tempo.front().value.denominator, 4);
    // A tempo of exactly 0 marks a node that carries only a time signature, hence the exact
    // comparison.
    EXPECT_EQ(tempo.back().value.tempo, 0.0f);
    EXPECT_EQ(tempo.back().value.numerator, 6);
    EXPECT_EQ(tempo.back().value.denominator, 8);
    ASSERT_EQ(midi.getTexts().size(), 1u);
    EXPECT_EQ(midi.getTexts().front().value, "hi");
    ASSERT_EQ(midi.getMarkers().size(), 1u);
    EXPECT_EQ(midi.getMarkers().front().time.beat, 1);
}

TEST(MidiFileReader, FormatOneDropsTracksWithoutChannelMessagesAndSetsEndTimes)
{
    const Bytes conductor = Bytes{0x00, 0xFF, 0x03, 0x03, 'S', 'e', 'q', 0x00, 0xFF, 0x02, 0x01, 'C'} + kEnd;
    // No end of track: the track ends after its last byte, one file tick after its last event.
    const Bytes notes = {0x00, 0x90, 0x40, 0x7F, 0x60, 0x80, 0x40, 0x00};
    OV::MEDIA::MidiFile midi;
    ASSERT_TRUE(readBytes(midi, file(1, 960, {conductor, notes})));
    // The count still includes the conductor track, while the list of tracks keeps just the one
    // that has channel messages.
    EXPECT_EQ(midi.getTrackCount(), 2);
    ASSERT_EQ(midi.getTracks().size(), 1u);
    EXPECT_EQ(midi.getCopyright(), "C");
    const OV::MEDIA::MidiTrack& t = *midi.getTracks()[0];
    // The dropped track's name "Seq" must not pass to the track that follows it.
    EXPECT_TRUE(t.name.empty());
    ASSERT_EQ(t.events.size(), 2u);
    // The delta 0x60 is 96 file ticks of 250 each, so the last event is at 24000 and the end at
    // 24250.
    EXPECT_EQ(t.events.back().time.tick, 96 * 250);
    EXPECT_EQ(t.endTime.tick, 97 * 250);

    // Reading again starts from nothing.
    ASSERT_TRUE(readBytes(midi, file(0, 960, {notes})));
    EXPECT_EQ(midi.getTracks().size(), 1u);
    EXPECT_TRUE(midi.getCopyright().empty());
}

// Each delta is scaled and rounded by itself before it is added. At division 7 one file tick is
// 34285.71, rounded to 34286, and seven of them make 240002, which is beat 1 and tick 2. Scaling
// the sum of the deltas would give tick 0 instead.
TEST(MidiFileReader, DeltasAreScaledToTheSystemsTicksOneByOne)
{
    struct Case {
        const char* name;
        std::uint16_t division;
        std::vector<std::uint8_t> deltas; // one-byte deltas, each before a note-on
        std::int32_t beat;
        std::int32_t tick;
    };
    // One-byte deltas end at 0x7F, so a quarter at 960 is made of seven times 127 (889) plus 0x47
    // (71). Division 0xFFFF is expected to count as 65535 ticks to a quarter, although its top bit
    // is set; 127 of those come to 465.
    const Case cases[] = {
        {"a quarter at 960", 960, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x47}, 1, 0},
        {"one tick at 960", 960, {0x01}, 0, 250},
        {"scaled at 65535", 0xFFFF, {0x7F}, 0, static_cast<std::int32_t>(127.0 * 240000 / 65535 + 0.5)},
        {"rounding adds up at 7", 7, {1, 1, 1, 1, 1, 1, 1}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body;
        for (std::uint8_t d : c.deltas)
            append(body, {d, 0x90, 0x40, 0x40});
        OV::MEDIA::MidiFile midi;
        ASSERT_TRUE(readBytes(midi, file(0, c.division, {body + kEnd})));
        ASSERT_EQ(midi.getTracks().size(), 1u);
        const auto& last = midi.getTracks()[0]->events.back().time;
        EXPECT_EQ(last.beat, c.beat);
        EXPECT_EQ(last.tick, c.tick);
        EXPECT_DOUBLE_EQ(last.beats, c.beat + c.tick / 240000.0);
    }
}

TEST(MidiFileReader, TextsReplaceBytesThatStartNoUtf8Sequence)
{
    // 0xE9 would open a three-byte sequence, but 'B' can't continue it, so that single byte
    // becomes '?' and the 'B' survives. 0xC3 0xA9 is a complete sequence and is kept.
    const Bytes track = Bytes{0x00, 0xFF, 0x03, 0x05, 'A', 0xE9, 'B', 0xC3, 0xA9, 0x00, 0x90, 0x40, 0x40} + kEnd;
    OV::MEDIA::MidiFile midi;
    ASSERT_TRUE(readBytes(midi, file(0, 960, {track})));
    ASSERT_EQ(midi.getTracks().size(), 1u);
    EXPECT_EQ(midi.getTracks()[0]->name, "A?B\xC3\xA9");
}

TEST(MidiFileReader, DamagedAndForeignFilesFailCleanly)
{
    const Bytes note = {0x00, 0x90, 0x40, 0x40};
    Bytes badMagic = file(0, 960, {note + kEnd});
    badMagic[0] = 'R';
    Bytes longHeader = file(0, 960, {note + kEnd});
    // Byte 7 is the low byte of the header length, which turns 6 into 7.
    longHeader[7] = 7;
    Bytes notTrack = file(0, 960, {note + kEnd});
    // Byte 14 is the first one behind the header, the 'M' of the track chunk's magic.
    notTrack[14] = 'X';
    Bytes lengthPastEnd = header(0, 1, 960);
    // Written by hand because appendTrack would store the true length; here the chunk claims
    // 0x7FFFFFFF bytes and four follow.
    append(lengthPastEnd, {'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF});
    lengthPastEnd = lengthPastEnd + note;
    Bytes absurdTracks = header(1, 0xFFFF, 960);
    appendTrack(absurdTracks, note + kEnd);
    const Bytes riff = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E'};

    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Most rows break one rule of an otherwise readable file. The five-byte delta exceeds the
    // format's limit of four bytes. In the system exclusive row the first note is good, and 0x41
    // 0x40 then has no status to run on, unlike after a meta event, which keeps it.
    const Case cases[] = {
        {"empty", {}},
        {"foreign (a wave file)", riff},
        {"not MThd", badMagic},
        {"header length 7", longHeader},
        {"format 3", file(3, 960, {note + kEnd})},
        {"no tracks", header(0, 0, 960)},
        {"division 0", file(0, 0, {note + kEnd})},
        {"chunk not MTrk", notTrack},
        {"cut in the header", [&] { Bytes b = file(0, 960, {note + kEnd}); b.resize(10); return b; }()},
        {"chunk length past the end", lengthPastEnd},
        {"more tracks than the file holds", absurdTracks},
        {"five-byte delta", file(0, 960, {Bytes{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x40, 0x40} + kEnd})},
        {"data byte without running status", file(0, 960, {Bytes{0x00, 0x40, 0x40} + kEnd})},
        {"system exclusive clears the running status",
         file(0, 960, {note + Bytes{0x00, 0xF0, 0x01, 0xF7, 0x00, 0x41, 0x40} + kEnd})},
        {"message longer than its chunk", file(0, 960, {Bytes{0x00, 0x90, 0x40}})},
        {"system exclusive past its chunk", file(0, 960, {Bytes{0x00, 0xF0, 0x7F, 0x00}})},
        {"text longer than its chunk", file(0, 960, {Bytes{0x00, 0xFF, 0x03, 0x8F, 0xFF, 0xFF, 0x7F, 'A'}})},
        {"huge text length in a huge chunk", [] {
             Bytes b = header(0, 1, 960);
             // The text length 0xFF 0xFF 0xFF 0x7F is 268435455, the largest four bytes can
             // express. It fits within the chunk's claimed 0xFFFFFFFF, so comparing it with the
             // chunk length alone would not reveal that a single byte of text follows.
             append(b, {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'x'});
             return b;
         }()},
        {"tempo cut off", [] {
             Bytes b = header(0, 1, 960);
             // The chunk claims 16 bytes but the data ends after five, one byte into the three of
             // the tempo.
             append(b, {'M', 'T', 'r', 'k', 0, 0, 0, 0x10, 0x00, 0xFF, 0x51, 0x03, 0x07});
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OV::MEDIA::MidiFile midi;
        EXPECT_FALSE(readBytes(midi, c.bytes));
    }
}

TEST(MidiFileReader, TempoAndTimeSignatureAreReadByTheirDeclaredLength)
{
    // Each meta event is followed by a note-on a quarter later: it must be read at that time with
    // its own bytes, whatever length the meta event declares.
    struct Case {
        const char* name;
        Bytes meta;
        float tempo;
        std::uint8_t numerator;
        std::uint8_t denominator;
        // False when the event is too short to use; the map must then stay empty, and the three
        // expected values above are not compared.
        bool node;
    };
    // The surplus bytes include 0x90 and 0x3C on purpose: a reader that stopped after the bytes it
    // needs would take them for a delta or a message and misplace the note. A tempo alone gives a
    // node with 4/4, a signature alone a node with tempo 0, and two bytes are enough for a
    // signature.
    const Case cases[] = {
        {"tempo of three", {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, 120.0f, 4, 4, true},
        {"tempo with two bytes more", {0xFF, 0x51, 0x05, 0x07, 0xA1, 0x20, 0x90, 0x3C}, 120.0f, 4, 4, true},
        {"tempo too short", {0xFF, 0x51, 0x02, 0x07, 0xA1}, 0.0f, 4, 4, false},
        {"empty tempo", {0xFF, 0x51, 0x00}, 0.0f, 4, 4, false},
        {"time signature of four", {0xFF, 0x58, 0x04, 6, 3, 24, 8}, 0.0f, 6, 8, true},
        {"time signature with one byte more", {0xFF, 0x58, 0x05, 6, 3, 24, 8, 0x90}, 0.0f, 6, 8, true},
        {"time signature of two", {0xFF, 0x58, 0x02, 3, 2}, 0.0f, 3, 4, true},
        {"time signature too short", {0xFF, 0x58, 0x01, 0x90}, 0.0f, 4, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The leading 0x00 is the meta event's delta, and 0x87 0x40 puts the note 960 file ticks
        // later, at beat 1.
        const Bytes track = Bytes{0x00} + c.meta + Bytes{0x87, 0x40, 0x91, 0x3C, 0x64} + kEnd;
        OV::MEDIA::MidiFile midi;
        ASSERT_TRUE(readBytes(midi, file(0, 960, {track})));
        ASSERT_EQ(midi.getTracks().size(), 1u);
        const std::vector<Seen> events = eventsOf(*midi.getTracks()[0]);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].beat, 1);
        EXPECT_EQ(events[0].status, 0x91);
        EXPECT_EQ(events[0].data1, 0x3C);
        EXPECT_EQ(events[0].data2, 0x64);
        ASSERT_EQ(midi.getTempoMap().size(), c.node ? 1u : 0u);
        if (c.node) {
            const OV::AB::TempoEvent& node = midi.getTempoMap().front().value;
            EXPECT_FLOAT_EQ(node.tempo, c.tempo);
            EXPECT_EQ(node.numerator, c.numerator);
            EXPECT_EQ(node.denominator, c.denominator);
        }
    }
}

TEST(MidiFileWriter, WritesTheMetaTrackTempoAndTimeSignatures)
{
    BMidiFile empty;
    const std::string name = BMidiFile::kDefaultName;
    Bytes expected = header(1, 1, 960);
    // One byte can hold the length only while the default name is shorter than 128 bytes.
    Bytes meta = {0x00, 0xFF, 0x03, static_cast<std::uint8_t>(name.size())};
    meta.insert(meta.end(), name.begin(), name.end());
    appendTrack(expected, meta + kEnd);
    EXPECT_EQ(writeBytes(empty), expected);

    // 120 bpm in 4/4 at 0, the same tempo at beat 1 in 6/8, a time signature alone at beat 2.
    BMidiFile midi;
    // The first text is expected as the meta track's name (type 0x03), in place of the default
    // name.
    midi.texts().push_back({{}, "Song"});
    auto at = [](std::int32_t beat) {
        OV::AB::BeatTickTime t;
        t.beat = beat;
        t.beats = beat;
        return t;
    };
    midi.tempoMap().push_back({at(0), {4, 4, 120.0f}});
    midi.tempoMap().push_back({at(1), {6, 8, 120.0f}});
    midi.tempoMap().push_back({at(2), {3, 4, 0.0f}});
    const Bytes bytes = writeBytes(midi);
    // The tempo comes before the signature at the same time. 120 bpm is 500000 microseconds a
    // quarter, or 0x07A120. Beat 1 has no tempo event since its tempo is unchanged, and beat 2 has
    // none since its tempo is 0. Denominators are stored as powers of two: 4 as 2, 8 as 3.
    const Bytes expectedMeta = Bytes{0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g',
                                     0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                                     0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8,
                                     0x87, 0x40, 0xFF, 0x58, 0x04, 6, 3, 24, 8,
                                     0x87, 0x40, 0xFF, 0x58, 0x04, 3, 2, 24, 8} + kEnd;
    Bytes whole = header(1, 1, 960);
    appendTrack(whole, expectedMeta);
    EXPECT_EQ(bytes, whole);
}

TEST(MidiFileWriter, ATimeSignatureWhoseDenominatorTheReaderCouldNotKeepIsWrittenWithExponentZero)
{
    // Exponent 255: the reader keeps a denominator of 0, whose logarithm is not finite.
    const Bytes track = Bytes{0x00, 0xFF, 0x58, 0x04, 7, 0xFF, 24, 8, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0} + kEnd;
    BMidiFile midi;
    ASSERT_TRUE(readBytes(midi, file(0, 96, {track})));
    ASSERT_FALSE(midi.tempoMap().empty());
    EXPECT_EQ(midi.tempoMap().front().value.denominator, 0);
    const Bytes bytes = writeBytes(midi);
    // The pattern leaves out the delta and is searched for, so the test doesn't depend on what
    // else the writer puts in the meta track.
    const Bytes signature = {0xFF, 0x58, 0x04, 7, 0, 24, 8};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), signature.begin(), signature.end()), bytes.end());
}

TEST(MidiFileWriter, TracksUseRunningStatusLongDeltasAndCutNames)
{
    BMidiFile midi;
    auto* track = new OV::MEDIA::MidiTrack();
    midi.tracks().push_back(track);
    // 200 characters exceed 127, the largest length that fits one byte, and the writer is expected
    // to cut the name there.
    track->name = std::string(200, 'n');
    auto at = [](double beats) {
        OV::AB::BeatTickTime t;
        t.beat = static_cast<std::int32_t>(beats);
        t.tick = static_cast<std::int32_t>((beats - t.beat) * 240000);
        t.beats = beats;
        return t;
    };
    // Four messages with the same status at the same time: the status byte should appear once,
    // before the first.
    for (int i = 0; i < 4; ++i)
        track->events.push_back({at(0), OV::AB::MidiEvent(OV::AB::Event::midi(0, 0x90, 60 + i, 100))});
    // 16384 file ticks is the smallest delta that needs three bytes (0x81 0x80 0x00), and the
    // 2097152 of the next event the smallest that needs four (0x81 0x80 0x80 0x00).
    track->events.push_back({at(16384.0 / 960), OV::AB::MidiEvent(OV::AB::Event::midi(0, 0x80, 60, 0))});
    track->events.push_back(
        {at((16384.0 + 2097152.0) / 960), OV::AB::MidiEvent(OV::AB::Event::midi(0, 0xC0, 3, 0))});
    const Bytes bytes = writeBytes(midi);

    Bytes body = {0x00, 0xFF, 0x03, 127};
    body.insert(body.end(), 127, 'n');
    body = body + Bytes{0x00, 0x90, 60, 100, 0x00, 61, 100, 0x00, 62, 100, 0x00, 63, 100,
                        0x81, 0x80, 0x00, 0x80, 60, 0,
                        0x81, 0x80, 0x80, 0x00, 0xC0, 3,
                        0x00, 0xFF, 0x2F, 0x00};
    ASSERT_GT(bytes.size(), 14u);
    // Skip the header and the meta track.
    const std::size_t metaLength = (bytes[18] << 24) | (bytes[19] << 16) | (bytes[20] << 8) | bytes[21];
    // The header takes 14 bytes and the meta chunk's own magic and length 8 more, so its body
    // starts at 22 and the next chunk right behind it.
    const std::size_t trackAt = 22 + metaLength;
    ASSERT_GE(bytes.size(), trackAt + 8);
    EXPECT_EQ(bytes[12], 0x03);
    EXPECT_EQ(bytes[13], 0xC0);
    // Skips the second chunk's magic and length and runs to the end of the file, so stray bytes
    // after the track would fail the comparison too.
    const Bytes written(bytes.begin() + static_cast<std::ptrdiff_t>(trackAt + 8), bytes.end());
    EXPECT_EQ(written, body);

    // And the reader takes it back: same messages at the same times.
    OV::MEDIA::MidiFile back;
    ASSERT_TRUE(readBytes(back, bytes));
    // Two tracks were written, but the meta track has no channel messages and the reader drops it.
    ASSERT_EQ(back.getTracks().size(), 1u);
    const std::vector<Seen> events = eventsOf(*back.getTracks()[0]);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[4].beat, 17);
    // 17 quarters are 16320 file ticks, which leaves 64 of the 16384, or 16000 ticks.
    EXPECT_EQ(events[4].tick, (16384 - 17 * 960) * 250);
    EXPECT_EQ(events[5].status, 0xC0);
    EXPECT_EQ(back.getTracks()[0]->name, std::string(127, 'n'));
}
