// The older text patch formats on a large instrument made here (thousands of zones with their
// groups, effects and modulators, a few megabytes of text).
//
// Version 2:
// - ReadAndInflate: the file's header and body read and the body inflated, nothing parsed: the
//   floor of any reader of the file.
// - GrammarPass: the same file read, inflated, scanned and parsed into tag lists (what the reader
//   does before it touches the engine). Target: within 5x of ReadAndInflate.
// - ScanParse / Expat: the inflated text from memory through our scanner and parser, and through
//   libexpat building the attribute lists of every element from the same text. Target: ScanParse
//   within 2x of Expat.
//
// Further formats get their own group of benchmarks below the version-2 one, over their own file.

#include "Core/BFileCompressed.h"
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV2.h"
#include "Engine/StoredForms/BT2PatchParser.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// ---- a large version-2 instrument --------------------------------------------------------------

std::string V(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + value + "\"/>";
}

// Values as a saved instrument holds them: every parameter its own number, every sample its own
// file and time stamp (a text of one value repeated would inflate unrealistically fast).
std::mt19937 g_values(12345);

std::string Real()
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::uniform_real_distribution<double>(0.0, 1.0)(g_values));
    return text;
}

std::string Whole(int low, int high) { return std::to_string(std::uniform_int_distribution<int>(low, high)(g_values)); }

std::string LargeV2Text()
{
    constexpr int kGroups = 64;
    constexpr int kZonesPerGroup = 64;
    std::string groups;
    for (int g = 0; g < kGroups; ++g) {
        std::string tags;
        for (int t = 0; t < 12; ++t)
            tags += V("groupParameter" + std::to_string(t), Real());
        groups += "<T2_Group index=\"" + std::to_string(g) + "\" name=\"Group " + std::to_string(g) +
                  "\" version=\"1.02\"><Parameters>" + tags + "</Parameters><PlayPosOffset version=\"1\"/>"
                  "<LoopOffset version=\"1\"/><GroupStart/><PlaybackMode version=\"1.04\">" + V("mode", "0") +
                  V("grainSize", "2048") + "</PlaybackMode><GroupInsertFX><T2_Effect index=\"0\" version=\"1.0\">" +
                  V("bypass", "0") + V("outLevel", "0.0") + "<Filter type=\"lp4\" version=\"2.0\">" + V("cutoff", Real()) +
                  V("resonance", Real()) + "</Filter></T2_Effect></GroupInsertFX><IntModulators><T2_IntMod index=\"0\" "
                  "version=\"1.0\"><Targets><Target index=\"0\">" + V("target", "volume") + V("intensity", Real()) +
                  "</Target></Targets>" + V("retrigger", "1") + "<Envelope type=\"ahdsr\" version=\"1.0\">" +
                  V("attack", Real()) + V("decay", Real()) + V("sustain", Real()) + V("release", Real()) +
                  "</Envelope></T2_IntMod></IntModulators><ExtModulators/></T2_Group>\n";
    }
    std::string zones;
    for (int g = 0; g < kGroups; ++g) {
        for (int z = 0; z < kZonesPerGroup; ++z) {
            const std::string key = std::to_string(z % 128);
            zones += "<T2_Zone index=\"" + std::to_string(g * kZonesPerGroup + z) + "\" groupIdx=\"" + std::to_string(g) +
                     "\" version=\"1.01\"><Parameters>" + V("lowKey", key) + V("highKey", key) + V("rootKey", key) +
                     V("lowVelocity", "1") + V("highVelocity", "127") + V("zoneVolume", Real()) + V("zonePan", Real()) +
                     V("sampleStart", Whole(0, 2000)) + V("sampleEnd", Whole(-2000, 0)) + "</Parameters><Loops><Loop index=\"0\" "
                     "version=\"1.0\">" + V("loopStart", Whole(1000, 90000)) + V("loopLength", Whole(2000, 300000)) + V("mode", "until_end") +
                     "</Loop></Loops><Sample>" + V("file_ex2", "@Samples/Group " + std::to_string(g) + "/Zone " +
                                                              std::to_string(z) + " " + Whole(0, 1 << 30) + ".wav") +
                     V("lastFileModified", Whole(1000000000, 2000000000)) + V("numFrames", Whole(10000, 2000000)) + V("sampleRate", "44100") +
                     "</Sample><Slices/></T2_Zone>\n";
        }
    }
    return "<?xml version=\"1.0\"?>\n<T2_Program index=\"0\" name=\"Large\" version=\"1.0\"><Parameters>" +
           V("volume", "0.5") + V("pan", "0") + "</Parameters><Scripts/><Polyphony/><ProgramInsertFX/><ProgramSendFX/>"
           "<Groups>" + groups + "</Groups><Zones>" + zones + "</Zones></T2_Program>\n";
}

std::string Deflate(const std::string& text)
{
    BFileCompressedMem out;
    out.OpenMem(nullptr, 0, true);
    out.Write(text.data(), static_cast<unsigned>(text.size()));
    out.Close();
    return std::string(static_cast<const char*>(out.GetInternalBuffer()), static_cast<std::size_t>(out.GetLenBytes()));
}

// The text and the file made from it, once per process.
struct V2Fixture {
    std::string text;
    std::filesystem::path path;
    BFileName name;
    std::size_t bodySize = 0;

    V2Fixture()
    {
        text = LargeV2Text();
        const std::string body = Deflate(text);
        bodySize = body.size();
        BPatchHeaderV2 header;
        const std::uint32_t magic = 0x7FA89012, length = static_cast<std::uint32_t>(body.size());
        const std::uint32_t second = BT2PatchParser::kSecondMagic, writer = 0x03000000, required = 0x02000000;
        const std::uint16_t version = 0x0100, type = 1;
        std::memcpy(header.bytes + 0, &magic, 4);
        std::memcpy(header.bytes + 4, &length, 4);
        std::memcpy(header.bytes + 8, &version, 2);
        std::memcpy(header.bytes + 10, &second, 4);
        std::memcpy(header.bytes + 14, &type, 2);
        std::memcpy(header.bytes + 16, &writer, 4);
        std::memcpy(header.bytes + 46, &required, 4);
        const std::uint32_t hash = header.CalcCurHashSum();
        std::memcpy(header.bytes + BPatchHeaderV2::kHashOffset, &hash, 4);
        const char* tmp = std::getenv("TMPDIR");
        path = std::filesystem::path(tmp != nullptr && *tmp ? tmp : "/tmp") /
               ("tessora-old-formats-" + std::to_string(::getpid()) + ".oti");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header.bytes), BPatchHeaderV2::kSize);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        out.close();
        name.FromOSPathUnicode(path.string().c_str(), BFileName::kStylePosix);
    }
    ~V2Fixture() { std::filesystem::remove(path); }
};

V2Fixture& Fixture()
{
    static V2Fixture fixture;
    return fixture;
}

// A reader without an engine: the grammar runs and the tag lists are built and handed over,
// nothing else. Its input is the open compressed file or a text in memory.
class GrammarReader : public BT2PatchParser {
public:
    int ParseFile(BFileCompressed& file)
    {
        m_compressed = &file;
        m_text = nullptr;
        const int result = ParseText();
        m_compressed = nullptr;
        return result;
    }
    int ParseMemory(const std::string& text)
    {
        m_text = &text;
        m_at = 0;
        const int result = ParseText();
        m_text = nullptr;
        return result;
    }
    std::size_t lists = 0;

    void Set(int kind, BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagList* third, BT2PrsVTagList* fourth,
             BT2PrsVTagListList* targets) override
    {
        ++lists;
        BT2PatchParser::Set(kind, first, second, third, fourth, targets);
    }

protected:
    int LexerInput(char* buffer, int maxSize) override
    {
        if (m_compressed != nullptr) {
            const int got = m_compressed->Read(buffer, static_cast<unsigned>(maxSize));
            return got > 0 ? got : 0;
        }
        if (m_text == nullptr)
            return 0;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(maxSize), m_text->size() - m_at);
        std::memcpy(buffer, m_text->data() + m_at, n);
        m_at += n;
        return static_cast<int>(n);
    }

private:
    BFileCompressed* m_compressed = nullptr;
    const std::string* m_text = nullptr;
    std::size_t m_at = 0;
};

void BM_V2_ReadAndInflate(benchmark::State& state)
{
    V2Fixture& f = Fixture();
    std::vector<char> buffer(BFileCompressed::kBufferSize);
    for (auto _ : state) {
        BFileCompressed file;
        if (file.Open(f.name, false, false, 0) != 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        unsigned char header[BPatchHeaderV2::kSize];
        file.Read_raw(header, sizeof header);
        std::size_t total = 0;
        for (int got; (got = file.Read(buffer.data(), static_cast<unsigned>(buffer.size()))) > 0;)
            total += static_cast<std::size_t>(got);
        file.Close();
        if (total != f.text.size())
            state.SkipWithError("the body did not inflate whole");
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.text.size()));
    state.counters["text_MB"] = static_cast<double>(f.text.size()) / 1e6;
    state.counters["ratio"] = static_cast<double>(f.text.size()) / static_cast<double>(f.bodySize);
}

void BM_V2_GrammarPass(benchmark::State& state)
{
    V2Fixture& f = Fixture();
    GrammarReader reader;
    for (auto _ : state) {
        BFileCompressed file;
        if (file.Open(f.name, false, false, 0) != 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        unsigned char header[BPatchHeaderV2::kSize];
        file.Read_raw(header, sizeof header);
        reader.lists = 0;
        if (reader.ParseFile(file) != 0)
            state.SkipWithError("the text did not parse");
        file.Close();
        benchmark::DoNotOptimize(reader.lists);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.text.size()));
    state.counters["lists"] = static_cast<double>(reader.lists);
}

void BM_V2_ScanParse(benchmark::State& state)
{
    V2Fixture& f = Fixture();
    GrammarReader reader;
    for (auto _ : state) {
        reader.lists = 0;
        if (reader.ParseMemory(f.text) != 0)
            state.SkipWithError("the text did not parse");
        benchmark::DoNotOptimize(reader.lists);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.text.size()));
}

// libexpat over the same text: every element's attributes copied into a list of name/value
// pairs, kept until the document ends, as the tag lists are kept until their element ends.
struct ExpatLists {
    std::vector<std::vector<std::pair<std::string, std::string>>> lists;
};

void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char** attributes)
{
    auto& lists = static_cast<ExpatLists*>(data)->lists;
    auto& list = lists.emplace_back();
    for (const XML_Char** a = attributes; *a != nullptr; a += 2)
        list.emplace_back(a[0], a[1]);
}

void XMLCALL ExpatEnd(void*, const XML_Char*) {}

void BM_V2_Expat(benchmark::State& state)
{
    V2Fixture& f = Fixture();
    ExpatLists lists;
    for (auto _ : state) {
        lists.lists.clear();
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &lists);
        XML_SetElementHandler(parser, &ExpatStart, &ExpatEnd);
        if (XML_Parse(parser, f.text.data(), static_cast<int>(f.text.size()), XML_TRUE) != XML_STATUS_OK)
            state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(lists.lists.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.text.size()));
    state.counters["elements"] = static_cast<double>(lists.lists.size());
}

} // namespace

BENCHMARK(BM_V2_ReadAndInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V2_GrammarPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V2_ScanParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V2_Expat)->Unit(benchmark::kMillisecond);
