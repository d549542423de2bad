// Standard MIDI files across other tools: files that python3-mido writes (formats 0 to 2,
// running status, system exclusive, meta events, long deltas) read into the model mido itself
// lists for them, and the files our writer makes read back by libsmf with the same messages,
// times, tempo and time signatures.

#include "Core/BMidiFile.h"
#include "Core/MidiFile.h"
#include "TestSupport.h"

#include "gp/FileName.h"

#include <gtest/gtest.h>

#include <smf.h>

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes the files and, beside each, a listing of what a reader must find: the header, then per
// track with channel messages its name and messages at absolute file ticks, then the tempo map
// in reading order. The system's interpreter, where the Debian package puts mido.
constexpr const char* kMidoScript = R"PY(
import random, sys
import mido
from mido import Message, MetaMessage, MidiFile, MidiTrack

out = sys.argv[1]

def notes(track, channel, keys, step):
    for k in keys:
        track.append(Message('note_on', channel=channel, note=k, velocity=90, time=step))
        track.append(Message('note_on', channel=channel, note=k, velocity=0, time=step))

def format0():
    f = MidiFile(type=0, ticks_per_beat=480)
    t = MidiTrack(); f.tracks.append(t)
    t.append(MetaMessage('track_name', name='Solo'))
    t.append(MetaMessage('set_tempo', tempo=500000))
    t.append(MetaMessage('time_signature', numerator=3, denominator=4))
    notes(t, 0, [60, 62, 64], 240)
    t.append(Message('sysex', data=[0x7E, 0x7F, 0x09, 0x01], time=10))
    t.append(Message('control_change', channel=0, control=7, value=100, time=0))
    t.append(Message('control_change', channel=0, control=10, value=64, time=5))
    t.append(MetaMessage('set_tempo', tempo=750000, time=480))
    t.append(Message('pitchwheel', channel=0, pitch=-8192, time=0))
    t.append(Message('pitchwheel', channel=0, pitch=8191, time=1))
    return f

def format1():
    f = MidiFile(type=1, ticks_per_beat=96)
    c = MidiTrack(); f.tracks.append(c)
    c.append(MetaMessage('copyright', text='Orvane'))
    c.append(MetaMessage('set_tempo', tempo=400000))
    c.append(MetaMessage('marker', text='A', time=96))
    c.append(MetaMessage('time_signature', numerator=6, denominator=8, time=96))
    a = MidiTrack(); f.tracks.append(a)
    a.append(MetaMessage('track_name', name='Lead'))
    notes(a, 1, [72, 74], 48)
    a.append(Message('program_change', channel=1, program=5, time=0))
    a.append(Message('program_change', channel=1, program=6, time=20000))
    b = MidiTrack(); f.tracks.append(b)
    b.append(Message('aftertouch', channel=9, value=30, time=3))
    b.append(Message('polytouch', channel=9, note=36, value=40, time=2000000))
    notes(b, 9, [36, 38, 42], 12)
    return f

def format2():
    f = MidiFile(type=2, ticks_per_beat=960)
    for n in range(2):
        t = MidiTrack(); f.tracks.append(t)
        t.append(MetaMessage('set_tempo', tempo=600000 - n * 100000, time=10 * n))
        notes(t, n, [48 + n, 50 + n], 480 + n)
    return f

def long1():
    rnd = random.Random(7)
    f = MidiFile(type=1, ticks_per_beat=480)
    for n in range(3):
        t = MidiTrack(); f.tracks.append(t)
        for i in range(500):
            kind = rnd.randrange(4)
            ch = rnd.randrange(16)
            dt = rnd.choice([0, 1, 17, 480, 3000, 20000])
            if kind == 0:
                t.append(Message('note_on', channel=ch, note=rnd.randrange(128), velocity=rnd.randrange(128), time=dt))
            elif kind == 1:
                t.append(Message('note_off', channel=ch, note=rnd.randrange(128), velocity=rnd.randrange(128), time=dt))
            elif kind == 2:
                t.append(Message('control_change', channel=ch, control=rnd.randrange(120), value=rnd.randrange(128), time=dt))
            else:
                t.append(Message('pitchwheel', channel=ch, pitch=rnd.randrange(-8192, 8192), time=dt))
    return f

for name, make in [('format0', format0), ('format1', format1), ('format2', format2), ('long1', long1)]:
    f = make()
    f.save(out + '/' + name + '.mid')
    lines = ['header %d %d %d' % (f.type, len(f.tracks), f.ticks_per_beat)]
    tempo = []
    for t in f.tracks:
        now = 0
        events = []
        trackName = ''
        for m in t:
            now += m.time
            if m.is_meta:
                if m.type == 'track_name':
                    trackName = m.name
                elif m.type == 'set_tempo':
                    tempo.append('tempo %d %d' % (now, m.tempo))
                elif m.type == 'time_signature':
                    tempo.append('signature %d %d %d' % (now, m.numerator, m.denominator))
            elif m.type != 'sysex':
                b = m.bytes() + [0, 0]
                events.append('event %d %d %d %d' % (now, b[0], b[1], b[2] if len(m.bytes()) == 3 else 0))
        if events:
            lines.append('track ' + (trackName or '-'))
            lines.extend(events)
    lines.extend(tempo)
    with open(out + '/' + name + '.txt', 'w') as listing:
        listing.write('\n'.join(lines) + '\n')
)PY";

// Imports mido with the same interpreter that later runs the script, so another Python on the path
// cannot give a wrong answer. A missing interpreter and a missing module both end in a non-zero
// status, and the output is discarded.
bool midoInstalled()
{
    return std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0;
}

// Goes through a string because the file name class takes a Boost path while the tests work with
// std::filesystem.
OV::GP::FileName nameOf(const std::filesystem::path& path)
{
    return OV::GP::FileName(boost::filesystem::path(path.string()));
}

// Splits at white space; a blank line gives an empty list. A track name must be a single word,
// because the reader takes just the second word of a track line.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Splits a time in quarters into whole beats and ticks, rounding the tick to the nearest. At
// 240000 ticks to the quarter, 3.25 becomes beat 3 and tick 60000. The time must not be negative,
// since both casts cut toward zero.
OV::AB::BeatTickTime at(double quarters)
{
    OV::AB::BeatTickTime t;
    t.beat = static_cast<std::int32_t>(quarters);
    t.tick = static_cast<std::int32_t>((quarters - t.beat) * OV::MEDIA::MidiFile::kTicksPerQuarter + 0.5);
    t.beats = quarters;
    return t;
}

// The status byte holds the kind of message and the channel together: 0x99 is a note on for
// channel 9, counted from 0. Messages with one data byte pass 0 as data2.
OV::AB::MidiEvent message(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return OV::AB::MidiEvent(OV::AB::Event::midi(0, status, data1, data2));
}

} // namespace

// Runs the script, then checks each file against its listing line by line. Event lines are
// collected in expected and compared as a whole once a line shows that their track is complete.
TEST(MidiFileInterop, FilesWrittenByMidoReadAsMidoListsThem)
{
    // Skips instead of failing, as the package is an optional part of the system.
    if (!midoInstalled())
        GTEST_SKIP() << "python3-mido is not installed";
    tessora::test::TempDir dir;
    const auto script = dir.write("make.py", kMidoScript);
    // The quotes keep a path with spaces together as one argument.
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + dir.str() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // These must match the names in the script's final loop, which writes a .mid and a .txt for
    // each.
    for (const char* stem : {"format0", "format1", "format2", "long1"}) {
        SCOPED_TRACE(stem);
        OV::MEDIA::MidiFile midi;
        ASSERT_TRUE(midi.read(nameOf(dir / (std::string(stem) + ".mid"))));
        std::ifstream listing(dir / (std::string(stem) + ".txt"));
        // Set by the header line, which comes first in the listing; internal divides by it, so no
        // time may be converted earlier.
        std::int64_t division = 0;
        // Index into getTracks: -1 before the first track line and -2 once the tempo lines begin.
        // checkTrack does nothing for either.
        int track = -1;
        std::vector<OV::MEDIA::MidiTrackEvent> expected;
        auto tempo = midi.getTempoMap().begin();
        // Internal ticks of an absolute file time: every division here divides 240000, so the
        // per-delta rounding adds up to nothing.
        auto internal = [&](const std::string& ticks) { return std::stoll(ticks) * 240000 / division; };
        // Compares the collected events with the current track and empties the list for the next.
        // A fatal check in here leaves the lambda only, so the loop over the listing goes on.
        auto checkTrack = [&] {
            if (track < 0)
                return;
            // The index counts tracks with channel messages, as the listing does. In format1 the
            // first track has none, so Lead is track 0 although the file's track count is 3.
            ASSERT_LT(static_cast<std::size_t>(track), midi.getTracks().size());
            const auto& events = midi.getTracks()[static_cast<std::size_t>(track)]->events;
            // Has to be fatal: the loop below advances e alongside the events and would run past
            // the end of a shorter list.
            ASSERT_EQ(events.size(), expected.size());
            auto e = expected.begin();
            for (const auto& got : events) {
                EXPECT_EQ(std::int64_t{got.time.beat} * 240000 + got.time.tick,
                          std::int64_t{e->time.beat} * 240000 + e->time.tick);
                EXPECT_EQ(got.event.status(), e->event.status());
                EXPECT_EQ(got.event.data1(), e->event.data1());
                EXPECT_EQ(got.event.data2(), e->event.data2());
                ++e;
            }
            expected.clear();
        };
        for (std::string line; std::getline(listing, line);) {
            const std::vector<std::string> w = words(line);
            if (w.empty())
                continue;
            if (w[0] == "header") {
                EXPECT_EQ(midi.getFormat(), std::stoi(w[1]));
                EXPECT_EQ(midi.getTrackCount(), std::stoi(w[2]));
                division = std::stoll(w[3]);
                EXPECT_EQ(midi.getDivision(), division);
            } else if (w[0] == "track") {
                // A new track line means the track before it is complete.
                checkTrack();
                ++track;
                ASSERT_LT(static_cast<std::size_t>(track), midi.getTracks().size());
                // The listing writes a dash for a track without a name, so that the line still has
                // a second word.
                EXPECT_EQ(midi.getTracks()[static_cast<std::size_t>(track)]->name, w[1] == "-" ? "" : w[1]);
            } else if (w[0] == "event") {
                const std::int64_t t = internal(w[1]);
                OV::AB::BeatTickTime time;
                time.beat = static_cast<std::int32_t>(t / 240000);
                time.tick = static_cast<std::int32_t>(t % 240000);
                expected.push_back({time, message(static_cast<std::uint8_t>(std::stoi(w[2])),
                                                  static_cast<std::uint8_t>(std::stoi(w[3])),
                                                  static_cast<std::uint8_t>(std::stoi(w[4])))});
            } else {
                // The first tempo line closes the last track. Setting track to -2 makes this call
                // do nothing for the tempo lines after it.
                checkTrack();
                track = -2;
                // Tempo and time signature at the same time share one node.
                ASSERT_NE(tempo, midi.getTempoMap().end()) << line;
                const std::int64_t t = internal(w[1]);
                // Moves on at most one node, and only when the line has a different time. In
                // format0 the tempo and signature at 0 stay on the first node, and the tempo at
                // tick 1935, which is 967500 internally, moves to the second. A surplus node in
                // the map therefore shows up as a wrong time.
                if (std::int64_t{tempo->time.beat} * 240000 + tempo->time.tick != t)
                    ++tempo;
                // Checked again because the step above may have reached the end.
                ASSERT_NE(tempo, midi.getTempoMap().end()) << line;
                EXPECT_EQ(std::int64_t{tempo->time.beat} * 240000 + tempo->time.tick, t) << line;
                if (w[0] == "tempo") {
                    // The file stores microseconds per quarter, the model quarters per minute:
                    // 500000 is 120 and 750000 is 80.
                    EXPECT_FLOAT_EQ(tempo->value.tempo, static_cast<float>(60000000.0 / std::stod(w[2])));
                } else {
                    EXPECT_EQ(tempo->value.numerator, std::stoi(w[2]));
                    EXPECT_EQ(tempo->value.denominator, std::stoi(w[3]));
                }
            }
        }
        // Needed for a listing without tempo lines, such as long1, whose last track nothing else
        // would check.
        checkTrack();
        if (std::string(stem) == "format1") {
            EXPECT_EQ(midi.getCopyright(), "Orvane");
            ASSERT_EQ(midi.getMarkers().size(), 1u);
            EXPECT_EQ(midi.getMarkers().front().value, "A");
            // The marker lies at tick 96 with 96 ticks to the quarter, so at beat 1.
            EXPECT_EQ(midi.getMarkers().front().time.beat, 1);
        }
    }
}

TEST(MidiFileInterop, LibsmfReadsOurFilesBackWithTheSameContent)
{
    // Three tracks (one empty), running status over several channels, long deltas, a tempo change
    // and time signatures, a copyright and texts.
    BMidiFile midi;
    midi.setCopyright("(c) Orvane");
    midi.texts().push_back({at(0), "Song"});
    midi.tempoMap().push_back({at(0), {4, 4, 120.0f}});
    midi.tempoMap().push_back({at(8), {6, 8, 90.0f}});
    // A tempo of 0 here stands for a change of signature alone: the expected values below still
    // have the 90 of the entry before it.
    midi.tempoMap().push_back({at(20), {2, 2, 0.0f}});
    struct Message {
        double quarters;
        std::uint8_t status, data1, data2;
        int track;
    };
    // Within a track the rows must be in time order, because they are compared by position with
    // what is read back. Track 1 has no rows and stays empty. The step from 3.25 to 40000 quarters
    // is 38396880 pulses at 960 per quarter, which takes a four-byte delta time.
    const Message messages[] = {
        {0, 0x90, 60, 100, 0},   {0, 0x90, 64, 100, 0},      {1, 0x80, 60, 0, 0},   {1, 0x80, 64, 0, 0},
        {1.5, 0xB0, 7, 90, 0},   {2, 0xC0, 12, 0, 0},        {2, 0xE0, 0, 64, 0},   {3.25, 0xD0, 33, 0, 0},
        {40000, 0xA0, 60, 5, 0}, {0.001, 0x99, 36, 127, 2},  {0.5, 0x89, 36, 64, 2}, {2000, 0x99, 38, 1, 2},
    };
    for (int t = 0; t < 3; ++t)
        midi.tracks().push_back(new OV::MEDIA::MidiTrack());
    midi.tracks()[0]->name = "Keys";
    midi.tracks()[2]->instrument = "Drums";
    for (const Message& m : messages)
        midi.tracks()[static_cast<std::size_t>(m.track)]->events.push_back(
            {at(m.quarters), message(m.status, m.data1, m.data2)});

    tessora::test::TempDir dir;
    const std::filesystem::path path = dir / "ours.mid";
    ASSERT_TRUE(midi.write(nameOf(path)));

    smf_t* smf = smf_load(path.c_str());
    ASSERT_NE(smf, nullptr);
    EXPECT_EQ(smf->format, 1);
    EXPECT_EQ(smf->ppqn, 960);
    // Our three tracks, the empty one included, plus a leading track for the tempo map and the
    // texts.
    ASSERT_EQ(smf->number_of_tracks, 4);

    std::vector<std::string> metaTexts;
    // libsmf counts tracks from 1 and the first is the leading one, so track t holds our index t -
    // 2. For t = 1 that is -1, which no message has, and so the leading track must be free of
    // channel messages.
    for (int t = 1; t <= smf->number_of_tracks; ++t) {
        SCOPED_TRACE(t);
        smf_track_t* track = smf_get_track_by_number(smf, t);
        ASSERT_NE(track, nullptr);
        std::vector<Message> got;
        // Each call moves a cursor kept inside the track and returns null after the last event.
        for (smf_event_t* e = smf_track_get_next_event(track); e != nullptr; e = smf_track_get_next_event(track)) {
            // The second byte of a meta event is its type, and 1 to 7 are the kinds that hold
            // text. Tempo, time signature and end of track lie outside that range.
            if (smf_event_is_metadata(e) && e->midi_buffer_length > 1 && e->midi_buffer[1] >= 1 && e->midi_buffer[1] <= 7) {
                char* text = smf_event_extract_text(e);
                metaTexts.push_back(text != nullptr ? text : "");
                // The text is allocated for the caller, who has to free it; freeing null does
                // nothing.
                free(text);
            }
            if (smf_event_is_metadata(e) || e->midi_buffer_length < 1)
                continue;
            // Pulses count from the start of the file, so dividing by 960 gives quarters directly.
            // Program change and channel pressure are two bytes long, and their missing data2
            // becomes 0 as in the table above.
            got.push_back({e->time_pulses / 960.0, e->midi_buffer[0], e->midi_buffer[1],
                           static_cast<std::uint8_t>(e->midi_buffer_length > 2 ? e->midi_buffer[2] : 0), t - 2});
        }
        std::vector<Message> wanted;
        for (const Message& m : messages)
            if (m.track == t - 2)
                wanted.push_back(m);
        // Fatal, as the loop below indexes both lists with one counter.
        ASSERT_EQ(got.size(), wanted.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Half a pulse is the most that rounding to the file's grid may shift a time: 0.001
            // quarters is 0.96 pulses and is stored as 1.
            EXPECT_NEAR(got[i].quarters, wanted[i].quarters, 0.5 / 960);
            EXPECT_EQ(got[i].status, wanted[i].status);
            EXPECT_EQ(got[i].data1, wanted[i].data1);
            EXPECT_EQ(got[i].data2, wanted[i].data2);
        }
    }
    EXPECT_EQ(metaTexts, (std::vector<std::string>{"(c) Orvane", "Song", "Keys", "Drums"}));

    struct Tempo {
        int pulses, micros, numerator, denominator;
    };
    // 60000000 / 90 is 666666.67, rounded to 666667. The third entry repeats it because that
    // change sets no tempo of its own.
    const Tempo tempos[] = {{0, 500000, 4, 4}, {8 * 960, 666667, 6, 8}, {20 * 960, 666667, 2, 2}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Unlike tracks, tempo entries are counted from 0.
        const smf_tempo_t* tempo = smf_get_tempo_by_number(smf, i);
        ASSERT_NE(tempo, nullptr);
        EXPECT_EQ(tempo->time_pulses, tempos[i].pulses);
        EXPECT_EQ(tempo->microseconds_per_quarter_note, tempos[i].micros);
        EXPECT_EQ(tempo->numerator, tempos[i].numerator);
        EXPECT_EQ(tempo->denominator, tempos[i].denominator);
    }
    // Exactly three entries: a tempo and a signature at the same pulse are read back as one.
    EXPECT_EQ(smf_get_tempo_by_number(smf, 3), nullptr);
    // Frees the tracks, events and tempo entries as well, so it has to come after the last use of
    // a pointer obtained from smf.
    smf_delete(smf);
}
