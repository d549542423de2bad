// The MIDI byte-stream parser: running status, real-time bytes inside messages, system common
// messages, SysEx assembly with its manufacturer filter and size limit, and the audio time base.

#include "abFramework/MidiParser.h"

#include "gp/DebugTrace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace OV::AB;

namespace {

// Runs byte sequences through a MidiParser and compares what its callbacks report with literal
// expectations. Recorder owns the parser and turns each callback into a Message or SysEx value,
// whose defaulted equality lets whole lists be compared at once. Parser state lives as long as its
// Recorder, so a test takes a fresh one per case or feeds one several parse calls to check what
// carries over. The last test stands apart and checks AudioTime.
struct Message {
    std::uint8_t status, data1, data2;
    std::uint64_t time;
    bool operator==(const Message&) const = default;
};

// word is packed from the low byte up: 0xF0 first, then the id in order of arrival. The id 00 21
// 09 gives 0x092100F0 and the one-byte id 41 gives 0x41F0; neither the id nor the closing 0xF7
// appears in payload.
struct SysEx {
    std::uint32_t word; // 0xF0 and the id bytes
    std::vector<std::uint8_t> payload;
    std::uint64_t time;
    bool operator==(const SysEx&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Message& m)
{
    char text[48];
    std::snprintf(text, sizeof text, "(%02X %02X %02X @%llu)", m.status, m.data1, m.data2,
                  static_cast<unsigned long long>(m.time));
    return out << text;
}
std::ostream& operator<<(std::ostream& out, const SysEx& s)
{
    char text[32];
    std::snprintf(text, sizeof text, "(SysEx %08X, %zu bytes @%llu)", s.word, s.payload.size(),
                  static_cast<unsigned long long>(s.time));
    return out << text;
}

// A parser whose callbacks record everything they are given.
struct Recorder {
    explicit Recorder(std::uint32_t mask = 0xE070) : parser(mask)
    {
        // The callbacks capture this, so a Recorder has to stay where it was built: a copy would
        // still record into the original.
        parser.setMidiCallback([this](std::uint8_t s, std::uint8_t d1, std::uint8_t d2, std::uint64_t t) {
            messages.push_back({s, d1, d2, t});
        });
        parser.setSysExCallback([this](const std::shared_ptr<MidiSysExEvent>& e) {
            events.push_back(e);
            sysEx.push_back({e->word, std::vector<std::uint8_t>(e->bytes(), e->bytes() + e->used), e->hostTime});
        });
    }
    // The default time of 7 is the one the expected values in the case table carry.
    void parse(const std::vector<std::uint8_t>& bytes, std::uint64_t time = 7, bool deliver = true)
    {
        parser.parseData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), time, deliver);
    }

    MidiParser parser;
    std::vector<Message> messages;
    std::vector<SysEx> sysEx;
    std::vector<std::shared_ptr<MidiSysExEvent>> events;
};

// Frames a payload that counts up from first: id 00 21 09, two bytes and first 0x30 give F0 00 21
// 09 30 31 F7.
std::vector<std::uint8_t> sysExMessage(const std::vector<std::uint8_t>& id, std::size_t payload, std::uint8_t first = 0)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(id.size() + payload + 2);
    bytes.push_back(0xF0);
    for (std::uint8_t b : id)
        bytes.push_back(b);
    // The mask keeps payload bytes below 0x80; a higher one would be read as a status byte instead
    // of data. Long payloads therefore start again from 0 after 0x7F.
    for (std::size_t i = 0; i < payload; ++i)
        bytes.push_back(static_cast<std::uint8_t>((first + i) & 0x7F));
    bytes.push_back(0xF7);
    return bytes;
}

TEST(MidiParser, ByteStreamsGiveTheirMessages)
{
    constexpr std::uint32_t kDevice = 0xE070;
    struct Case {
        const char* name;
        std::uint32_t mask;
        std::vector<std::uint8_t> bytes;
        std::vector<Message> messages;
        std::vector<SysEx> sysEx;
    };
    // Messages with fewer data bytes are expected with zeros in the unused places, so C5 01
    // becomes {C5, 01, 0}. Running status shows as a repeated status: 90 3C 64 3C 00 yields two
    // notes from one 0x90.
    const Case cases[] = {
        {"running status", kDevice, {0x90, 0x3C, 0x64, 0x3C, 0x00}, {{0x90, 0x3C, 0x64, 7}, {0x90, 0x3C, 0x00, 7}}, {}},
        {"clock inside a note", kDevice, {0x90, 0x3C, 0xF8, 0x64}, {{0xF8, 0, 0, 7}, {0x90, 0x3C, 0x64, 7}}, {}},
        {"device mask", kDevice, {0xFE, 0xFF, 0xFA, 0xFB, 0xFC, 0xFD}, {{0xFA, 0, 0, 7}, {0xFB, 0, 0, 7}, {0xFC, 0, 0, 7}}, {}},
        {"no mask: 0xFD and 0xFE still dropped", 0, {0xFD, 0xFE, 0xFF, 0xF9}, {{0xFF, 0, 0, 7}, {0xF9, 0, 0, 7}}, {}},
        {"song position, no running status", kDevice, {0xF2, 0x10, 0x02, 0x05}, {{0xF2, 0x10, 0x02, 7}}, {}},
        {"one-byte system common", kDevice, {0xF1, 0x7F, 0xF3, 0x05, 0x06}, {{0xF1, 0x7F, 0, 7}, {0xF3, 0x05, 0, 7}}, {}},
        {"program change running status", kDevice, {0xC5, 0x01, 0x02}, {{0xC5, 0x01, 0, 7}, {0xC5, 0x02, 0, 7}}, {}},
        {"pitch bend after aftertouch", kDevice, {0xD0, 0x40, 0xE1, 0x00, 0x40}, {{0xD0, 0x40, 0, 7}, {0xE1, 0x00, 0x40, 7}}, {}},
        {"data without status", kDevice, {0x3C, 0x64, 0x90, 0x3C}, {}, {}},
        {"a new status abandons a half message", kDevice, {0x90, 0x3C, 0xB0, 0x07, 0x7F}, {{0xB0, 0x07, 0x7F, 7}}, {}},
        {"0xF7 outside SysEx ends running status", kDevice, {0x90, 0x3C, 0x64, 0xF7, 0x3C, 0x64}, {{0x90, 0x3C, 0x64, 7}}, {}},
        {"masked tune request ends running status", kDevice, {0x90, 0x3C, 0x64, 0xF6, 0x3C, 0x64}, {{0x90, 0x3C, 0x64, 7}}, {}},
        {"unmasked tune request delivers nothing", 0, {0xF6, 0x3C}, {}, {}},
        {"real-time keeps running status", kDevice, {0x90, 0x3C, 0x64, 0xFE, 0x3E, 0x64}, {{0x90, 0x3C, 0x64, 7}, {0x90, 0x3E, 0x64, 7}}, {}},
        {"one-byte id", kDevice, {0xF0, 0x41, 0x10, 0x20, 0xF7}, {}, {{0x41F0, {0x10, 0x20}, 7}}},
        {"three-byte id", kDevice, {0xF0, 0x00, 0x21, 0x09, 0x01, 0xF7}, {}, {{0x092100F0, {0x01}, 7}}},
        {"clock inside SysEx", kDevice, {0xF0, 0x41, 0x10, 0xF8, 0x20, 0xF7}, {{0xF8, 0, 0, 7}}, {{0x41F0, {0x10, 0x20}, 7}}},
        {"SysEx cancelled by a note", kDevice, {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64, 7}}, {}},
        // SysEx ends running status: the bytes after 0xF7 have no status to belong to.
        {"running status ends at SysEx", kDevice, {0x90, 0x3C, 0x64, 0xF0, 0x41, 0x01, 0xF7, 0x3E, 0x64},
         {{0x90, 0x3C, 0x64, 7}}, {{0x41F0, {0x01}, 7}}},
        {"SysEx without payload delivers nothing", kDevice, {0xF0, 0x41, 0xF7}, {}, {}},
        {"SysEx with an incomplete id delivers nothing", kDevice, {0xF0, 0x00, 0x21, 0xF7}, {}, {}},
        {"SysEx without id delivers nothing", kDevice, {0xF0, 0xF7, 0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64, 7}}, {}},
        {"SysEx restarted by 0xF0", kDevice, {0xF0, 0x41, 0x01, 0xF0, 0x42, 0x02, 0xF7}, {}, {{0x42F0, {0x02}, 7}}},
    };
    for (const Case& c : cases) {
        Recorder r(c.mask);
        r.parse(c.bytes);
        EXPECT_EQ(r.messages, c.messages) << c.name;
        EXPECT_EQ(r.sysEx, c.sysEx) << c.name;
    }
}

TEST(MidiParser, MessagesSpanCallsAndCarryTheTimeTheyCompleteIn)
{
    Recorder r;
    r.parse({0x90, 0x3C}, 100);
    // 0x64 completes the note begun at 100, so it is stamped 200; 0x3E then opens another under
    // running status, which the call at 300 completes.
    r.parse({0x64, 0x3E}, 200);
    r.parse({0x00}, 300);
    r.parse({0xF0, 0x41, 0x05}, 400);
    r.parse({0xF7}, 500);
    EXPECT_EQ(r.messages, (std::vector<Message>{{0x90, 0x3C, 0x64, 200}, {0x90, 0x3E, 0x00, 300}}));
    EXPECT_EQ(r.sysEx, (std::vector<SysEx>{{0x41F0, {0x05}, 500}}));
}

TEST(MidiParser, WithoutDeliveryOnlyTheStateMoves)
{
    Recorder r;
    // The note and the clock are swallowed, yet 0x90 stays the running status and the last 0x3C
    // waits as first data byte, so the lone 0x00 of the next call completes a deliverable message.
    r.parse({0x90, 0x3C, 0x64, 0xF8, 0x3C}, 1, false);
    r.parse({0x00}, 2, true);
    EXPECT_EQ(r.messages, (std::vector<Message>{{0x90, 0x3C, 0x00, 2}}));

    r.parse({0xF0, 0x41, 0x01, 0xF7}, 3, false);
    EXPECT_TRUE(r.sysEx.empty());
    // The status that ends a SysEx message is consumed there when nothing is delivered.
    r.parse({0xF0, 0x41, 0x01}, 4, false);
    // Here 0x90 only closes the SysEx and sets no running status. Had it done so, the 3C 64
    // delivered next would make a second message and the count would be 2.
    r.parse({0x90, 0x3C, 0x64}, 5, false);
    r.parse({0x3C, 0x64}, 6, true);
    EXPECT_EQ(r.messages.size(), 1u);

    r.parser.reset();
    r.parse({0x90, 0x3C});
    r.parser.reset();
    r.parse({0x64});
    EXPECT_EQ(r.messages.size(), 1u) << "reset forgets the half message";
}

TEST(MidiParser, ManufacturerFilter)
{
    struct Case {
        std::uint32_t filter;
        std::vector<std::uint8_t> id;
        bool delivered;
    };
    // A one-byte id sits in the filter's top byte, as 0x41 in 0x410000, and a three-byte id fills
    // all three. Hence 00 41 00 does not match 0x410000, 21 does not match 0x002109, and a filter
    // of 0 lets 7E pass.
    const Case cases[] = {
        {0x410000, {0x41}, true},           {0x410000, {0x43}, false},
        {0x410000, {0x00, 0x41, 0x00}, false}, {0x002109, {0x00, 0x21, 0x09}, true},
        {0x002109, {0x00, 0x21, 0x0A}, false}, {0x002109, {0x21}, false},
        {0, {0x7E}, true},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.parser.setManufacturerFilter(c.filter);
        r.parse(sysExMessage(c.id, 3));
        EXPECT_EQ(r.sysEx.size(), c.delivered ? 1u : 0u) << std::hex << c.filter << " id " << int(c.id[0]);
        // A rejected message leaves the parser ready for the next status.
        r.parse({0x90, 0x3C, 0x64});
        EXPECT_EQ(r.messages.size(), 1u);
    }
}

TEST(MidiParser, SysExCancellationIsTracedAndItsEventReused)
{
    using OV::GP::DebugTrace;
    // Trace mode, group filter and output stream are shared by the whole process and outlive this
    // test, so they are set here and changed again before the checks. The temporary file captures
    // what is traced.
    DebugTrace::s_theMode = DebugTrace::eModeFilter;
    DebugTrace::s_setDebugTraceGroups = {"AB.MidiParser"};
    OV::GP::s_fErr = std::tmpfile();
    ASSERT_NE(OV::GP::s_fErr, nullptr);

    Recorder r;
    r.parse(sysExMessage({0x41}, 200, 0x10));
    // The 0x90 cancels the SysEx after its payload byte 0x10. If that byte survived in the reused
    // event, the next payload would read 10 30 31 instead of 30 31.
    r.parse({0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64});
    r.parse(sysExMessage({0x00, 0x21, 0x09}, 2, 0x30));

    std::string traced;
    std::rewind(OV::GP::s_fErr);
    for (int ch; (ch = std::fgetc(OV::GP::s_fErr)) != EOF;)
        traced += static_cast<char>(ch);
    OV::GP::fcloseall();
    // Done ahead of the checks because ASSERT_EQ returns from the test on failure and would skip
    // it.
    DebugTrace::s_theMode = DebugTrace::eModeForcedOnly;
    DebugTrace::clearGroupFilter();

    EXPECT_EQ(traced, "AB.MidiParser: Cancelled invalid SysEx message.\n");
    EXPECT_EQ(r.messages, (std::vector<Message>{{0x90, 0x3C, 0x64, 7}}));
    ASSERT_EQ(r.sysEx.size(), 2u);
    EXPECT_EQ(r.sysEx[0].payload.size(), 200u);
    // The cancelled message's event is reused: only its new bytes count.
    EXPECT_EQ(r.sysEx[1], (SysEx{0x092100F0, {0x30, 0x31}, 7}));
}

TEST(MidiParser, SysExPayloadGrowsByDoubling)
{
    Recorder r;
    r.parse(sysExMessage({0x41}, 300));
    ASSERT_EQ(r.events.size(), 1u);
    // 300 bytes do not fit in 256, so doubling stops at 512.
    EXPECT_EQ(r.events[0]->capacity(), 512u);
    EXPECT_EQ(r.events[0]->kind, Event::kSysEx);
    ASSERT_EQ(r.sysEx[0].payload.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i)
        ASSERT_EQ(r.sysEx[0].payload[i], i & 0x7F) << i;
}

// A stream that never sends 0xF7 used to grow the SysEx event without bound; beyond the limit the
// message is dropped and the parser goes on with the next one.
TEST(MidiParser, SysExPayloadIsCapped)
{
    Recorder r;
    r.parse(sysExMessage({0x41}, MidiParser::kMaxSysExPayload));
    ASSERT_EQ(r.sysEx.size(), 1u) << "a payload of exactly the limit arrives";
    EXPECT_EQ(r.sysEx[0].payload.size(), MidiParser::kMaxSysExPayload);

    r.parse(sysExMessage({0x41}, MidiParser::kMaxSysExPayload + 1));
    EXPECT_EQ(r.sysEx.size(), 1u) << "one byte more is dropped";

    // A short message with another id follows the oversized one, so any bytes or length kept from
    // the dropped message would break the exact comparison.
    r.parse(sysExMessage({0x43}, 4));
    r.parse({0x90, 0x3C, 0x64});
    ASSERT_EQ(r.sysEx.size(), 2u);
    EXPECT_EQ(r.sysEx[1], (SysEx{0x43F0, {0, 1, 2, 3}, 7}));
    EXPECT_EQ(r.messages.size(), 1u);
}

TEST(AudioTime, MicrosecondsOfTheMonotonicClock)
{
    // Nanoseconds round to the nearest microsecond with halves going up, so 1499 gives 1 and 1500
    // gives 2.
    EXPECT_EQ(AudioTime::fromSystemTime(1499), 1u);
    EXPECT_EQ(AudioTime::fromSystemTime(1500), 2u);
    EXPECT_EQ(AudioTime::toSystemTime(3), 3000u);

    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t before = std::uint64_t(ts.tv_sec) * 1000000u + std::uint64_t(ts.tv_nsec) / 1000u;
    const std::uint64_t now = AudioTime::getCurrent();
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // before is truncated, and one extra microsecond here leaves room for rounding up: at 5700 ns
    // truncation gives 5 while rounding gives 6.
    const std::uint64_t after = std::uint64_t(ts.tv_sec) * 1000000u + std::uint64_t(ts.tv_nsec) / 1000u + 1;
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

} // namespace
