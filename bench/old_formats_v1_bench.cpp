// The version-1 grammar pass against reading and inflating the same file: a large instrument
// (groups of zones, each with its parameter, loop and sample lists whose values differ as a saved
// instrument's do) written once as a header and a
// zlib body in the temporary folder. ReadAndInflate opens the file and inflates the whole body in
// the scanner's 32 KiB pieces; GrammarPass does the same and scans and parses the text into tag
// lists, which a reader without an engine takes and frees. The target: GrammarPass within 5x of
// ReadAndInflate. Arguments: zones.
#include <benchmark/benchmark.h>

#include "Core/BFileCompressed.h"
#include "Core/BFileName.h"
#include "Engine/StoredForms/BPatchParser.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Nothing is escaped here, so name and value must be free of quotes, angle brackets and
// ampersands. The callers pass only plain words, numbers and file names that meet this.
std::string Tag(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

// Values as saved instruments hold them: decimals that differ from zone to zone (a fixed seed).
class Values {
public:
    // Steps the 64-bit state, whose product wraps modulo 2^64, and scales its top 24 bits to a
    // fraction below 1. A state whose top bits are 0x800000 prints as "0.500000". Rounding to six
    // places can still print "1.000000" for the very largest fractions.
    std::string Next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double v = static_cast<double>(m_state >> 40) / static_cast<double>(1ULL << 24);
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", v);
        return text;
    }
    // Gives 0 to n - 1, and n must be above zero. The shift by 33 leaves 31 bits, so the cast to
    // int can't turn negative and neither can the remainder. It moves the same state as Next, so
    // an added or removed draw changes the values that follow.
    int Below(int n) { return static_cast<int>((m_state = m_state * 6364136223846793005ULL + 1) >> 33) % n; }

private:
    std::uint64_t m_state = 0x9E3779B97F4A7C15ULL;
};

std::string Simple(const std::string& element)
{
    return "<" + element + " version=\"1.00\"/>\n";
}

std::string Text(int zones)
{
    static const char* const kWords[] = {"Piano", "Soft", "Hard", "Pedal", "Release", "Mute", "Open", "Close", "Bright",
                                         "Dark", "Warm", "Room", "Near", "Far", "Mid", "Layer"};
    // A new generator for each call, so the sequence starts from the same seed whatever was built
    // before.
    Values values;
    // Zones are dealt round the groups by z % kGroups: zone 33 goes to group 1. The loop below
    // writes exactly this many groups, so no groupIdx points past them.
    constexpr int kGroups = 32;
    std::string text = "<?xml version=\"1.0\"?>\n<OvSS_Program index=\"0\" name=\"Large\" version=\"1.00\">\n<Parameters>\n" +
                       Tag("masterVolume", "0.8") + "</Parameters>\n<Polyphony>\n<VoiceGroup index=\"0\" version=\"1.00\">\n" +
                       Tag("voices", "8") + "</VoiceGroup>\n</Polyphony>\n" + Simple("FXDelay") + Simple("FXChorus") +
                       Simple("FXFlanger") + Simple("FXPhaser") + Simple("FXReverb") + "<Groups>\n";
    for (int g = 0; g < kGroups; ++g) {
        text += "<OvSS_Group index=\"" + std::to_string(g) + "\" name=\"Group " + std::to_string(g) +
                "\" version=\"1.00\">\n<Parameters>\n";
        for (int t = 0; t < 12; ++t)
            text += Tag("param" + std::to_string(t), values.Next());
        text += "</Parameters>\n" + Simple("PlayPosOffset") + Simple("LoopOffset") + Simple("SendLevels") + Simple("Grain") +
                Simple("Filter") + Simple("FXCompressor") + Simple("FXLoFi") + Simple("FXShaper") + Simple("FXStereo") +
                Simple("FXDistortion") + "<IntModulators/>\n<ExtModulators/>\n</OvSS_Group>\n";
    }
    text += "</Groups>\n<Zones>\n";
    for (int z = 0; z < zones; ++z) {
        text += "<OvSS_Zone index=\"" + std::to_string(z) + "\" groupIdx=\"" + std::to_string(z % kGroups) +
                "\" version=\"1.00\">\n<Parameters>\n";
        // Drawn once and kept, because the low, high and root keys all build on it. The high key
        // adds 0 to 2, so it never falls below the low key. The velocities can't cross either: the
        // low one is 1 to 64, the high one 64 to 127.
        const int key = values.Below(128);
        text += Tag("lowKey", std::to_string(key)) + Tag("highKey", std::to_string(key + values.Below(3))) +
                Tag("lowVelo", std::to_string(1 + values.Below(64))) + Tag("highVelo", std::to_string(64 + values.Below(64))) +
                Tag("rootKey", std::to_string(key)) + Tag("volume", values.Next()) + Tag("pan", values.Next()) +
                Tag("tune", values.Next()) + Tag("sampleStart", std::to_string(values.Below(5000))) +
                Tag("sampleEnd", std::to_string(-values.Below(5000)));
        // The bound 16 is the number of entries in kWords, and the two must change together. The
        // first word is wrapped in a std::string because two char pointers can't be added.
        const std::string sample = std::string(kWords[values.Below(16)]) + " " + kWords[values.Below(16)] + " " +
                                   std::to_string(values.Below(100000));
        text += "</Parameters>\n<Loops>\n<Loop index=\"0\" version=\"0.40\">\n" +
                Tag("loopStart", std::to_string(values.Below(100000))) +
                Tag("loopLength", std::to_string(values.Below(100000))) + Tag("mode", "until_end") +
                "</Loop>\n</Loops>\n<Sample>\n" + Tag("file", ":Samples:" + sample + ".wav") + "</Sample>\n</OvSS_Zone>\n";
    }
    text += "</Zones>\n</OvSS_Program>\n";
    return text;
}

// The file of `zones` zones in the temporary folder, written once per size.
const std::string& FileOf(int zones, std::int64_t& textBytes)
{
    // These three statics describe the one file that exists at a time. Its path holds the process
    // id but not the zone count, so asking for another size overwrites the previous file. Repeated
    // calls with the same count, as the benchmark library makes while it settles on an iteration
    // count, skip the work.
    static std::string path;
    static int made = -1;
    static std::int64_t bytes = 0;
    if (made != zones) {
        path = (std::filesystem::temp_directory_path() / ("tessora-v1-bench-" + std::to_string(::getpid()) + ".oti")).string();
        const std::string text = Text(zones);
        // The size before compression, which the benchmarks use for their throughput.
        bytes = static_cast<std::int64_t>(text.size());
        BFileCompressedMem out;
        out.OpenMem(nullptr, 0, true);
        unsigned char header[BPatchParser::kHeaderSize] = {};
        const std::uint32_t magic = BPatchParser::kInstrumentMagic;
        // Stores the magic lowest byte first whatever the machine's byte order: 0x11223344 would
        // become 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            header[i] = static_cast<unsigned char>(magic >> (8 * i));
        header[8] = 0x40;
        // The header goes out uncompressed and ahead of the body. The benchmarks mirror this with
        // Read_raw before their first Read.
        out.Write_raw(header, sizeof header);
        out.Write(text.data(), static_cast<unsigned>(text.size()));
        // Has to come before the buffer and its length are taken below, so that the compressor's
        // pending output is in them.
        out.FlushCompressionStream();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a benchmark opens the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(static_cast<const char*>(out.GetInternalBuffer()), out.GetLenBytes());
        // Set last, so that an exception on the way here leaves the size unrecorded and the next
        // call builds the file again.
        made = zones;
    }
    textBytes = bytes;
    return path;
}

BFileName NameOf(const std::string& path)
{
    BFileName name;
    name.FromOSPathUnicode(path.c_str(), BFileName::kStylePosix);
    return name;
}

// The grammar's receiver without an engine: every element pops what it pushed and every list
// is freed, as a reader that takes them does.
class TagListSink : public BPatchParser {
public:
    // Grows over all parses made with this sink and is never reset, so a per-file figure needs
    // dividing by the number of parses.
    std::int64_t lists = 0;

    void CreateBank() override { Drain(); }
    void CloseBank() override {}
    void CreateProgram() override { Drain(); }
    void CloseProgram() override {}
    void CreateGroup() override { Drain(); }
    void CloseGroup() override {}
    void CreateZone() override { Drain(); }
    void CloseZone() override {}
    void CreatePreset() override { Drain(); }
    // The sink owns the list it is handed and deletes it at once. A null list is accepted but not
    // counted.
    void SetVTagList(int, int, BPrsVTagList* list) override
    {
        lists += list != nullptr ? 1 : 0;
        delete list;
        Drain();
    }

private:
    // Drops as many arguments as are held at this moment, so the callbacks needn't know how many
    // each element pushed.
    void Drain() { DropArgs(ArgCount()); }
};

void BM_ReadAndInflate(benchmark::State& state)
{
    std::int64_t textBytes = 0;
    const BFileName name = NameOf(FileOf(static_cast<int>(state.range(0)), textBytes));
    static char piece[BFileCompressed::kBufferSize];
    for (auto _ : state) {
        BFileCompressed file;
        if (file.Open(name, false, false, 0x58585858) != 0) {
            state.SkipWithError("cannot open");
            return;
        }
        unsigned char header[BPatchParser::kHeaderSize];
        // Moves past the raw header, so that inflating starts at the first byte of the body.
        file.Read_raw(header, sizeof header);
        std::int64_t total = 0;
        for (int got; (got = file.Read(piece, sizeof piece)) > 0;)
            total += got;
        benchmark::DoNotOptimize(total);
        file.Close();
    }
    // Counts inflated text rather than bytes on disk, as the other benchmarks do, so their rates
    // compare directly.
    state.SetBytesProcessed(state.iterations() * textBytes);
}

void BM_GrammarPass(benchmark::State& state)
{
    std::int64_t textBytes = 0;
    const BFileName name = NameOf(FileOf(static_cast<int>(state.range(0)), textBytes));
    // Lives outside the loop, so building the parser isn't timed and one parser serves every
    // iteration.
    TagListSink sink;
    for (auto _ : state) {
        BFileCompressed file;
        if (file.Open(name, false, false, 0x58585858) != 0) {
            state.SkipWithError("cannot open");
            return;
        }
        unsigned char header[BPatchParser::kHeaderSize];
        file.Read_raw(header, sizeof header);
        // Both the return value and the error flag are checked, since a parse that gave up early
        // would pass for a fast one.
        if (sink.ParseInput(file) != 0 || sink.HadParseError()) {
            state.SkipWithError("the text did not parse");
            return;
        }
        file.Close();
    }
    state.counters["lists"] = static_cast<double>(sink.lists) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * textBytes);
}

// The scanner alone over the same input (where the grammar pass's time goes).
class ScanOnly : public TagListSink {
public:
    std::int64_t Scan(BFile& input)
    {
        // Set before the restart and the first DoScan, because LexerInput reads through this
        // pointer. The restart is needed as the same scanner has already run to the end of the
        // previous iteration's file.
        m_file = &input;
        RestartInput();
        std::int64_t tokens = 0;
        PatchTokenValue value{};
        // Zero marks the end of the input and isn't counted. The token values are overwritten each
        // time and not used.
        while (DoScan(&value) != 0)
            ++tokens;
        return tokens;
    }

protected:
    int LexerInput(char* buffer, int maxSize) override { return m_file->Read(buffer, static_cast<unsigned>(maxSize)); }

private:
    // Borrowed, not owned. It dangles once the caller's file is gone, so each Scan sets it anew.
    BFile* m_file = nullptr;
};

void BM_ScanOnly(benchmark::State& state)
{
    std::int64_t textBytes = 0;
    const BFileName name = NameOf(FileOf(static_cast<int>(state.range(0)), textBytes));
    ScanOnly scanner;
    std::int64_t tokens = 0;
    for (auto _ : state) {
        BFileCompressed file;
        if (file.Open(name, false, false, 0x58585858) != 0) {
            state.SkipWithError("cannot open");
            return;
        }
        unsigned char header[BPatchParser::kHeaderSize];
        file.Read_raw(header, sizeof header);
        // Assigned rather than added up, so the counter below is already per file and needs no
        // division.
        tokens = scanner.Scan(file);
        file.Close();
    }
    state.counters["tokens"] = static_cast<double>(tokens);
    state.SetBytesProcessed(state.iterations() * textBytes);
}

BENCHMARK(BM_ReadAndInflate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrammarPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Runs only at the larger size, to be set beside the 10000-zone figure of the grammar pass.
BENCHMARK(BM_ScanOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
