// The version-1 grammar pass against reading and inflating the same file: a large instrument
// (groups of zones, each with its parameter, loop and sample lists) written once as a header and a
// zlib body in the temporary folder. ReadAndInflate opens the file and inflates the whole body in
// the scanner's 32 KiB pieces; GrammarPass does the same and scans and parses the text into tag
// lists, which a reader without an engine takes and frees. The target: GrammarPass within 5x of
// ReadAndInflate. Arguments: zones.
#include <benchmark/benchmark.h>

#include "Core/BFileCompressed.h"
#include "Core/BFileName.h"
#include "Engine/StoredForms/BPatchParser.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string Tag(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

std::string Simple(const std::string& element)
{
    return "<" + element + " version=\"1.00\"/>\n";
}

std::string Text(int zones)
{
    constexpr int kGroups = 32;
    std::string text = "<?xml version=\"1.0\"?>\n<OvSS_Program index=\"0\" name=\"Large\" version=\"1.00\">\n<Parameters>\n" +
                       Tag("masterVolume", "0.8") + "</Parameters>\n<Polyphony>\n<VoiceGroup index=\"0\" version=\"1.00\">\n" +
                       Tag("voices", "8") + "</VoiceGroup>\n</Polyphony>\n" + Simple("FXDelay") + Simple("FXChorus") +
                       Simple("FXFlanger") + Simple("FXPhaser") + Simple("FXReverb") + "<Groups>\n";
    for (int g = 0; g < kGroups; ++g) {
        text += "<OvSS_Group index=\"" + std::to_string(g) + "\" name=\"Group " + std::to_string(g) +
                "\" version=\"1.00\">\n<Parameters>\n";
        for (int t = 0; t < 12; ++t)
            text += Tag("param" + std::to_string(t), std::to_string(t * 0.25));
        text += "</Parameters>\n" + Simple("PlayPosOffset") + Simple("LoopOffset") + Simple("SendLevels") + Simple("Grain") +
                Simple("Filter") + Simple("FXCompressor") + Simple("FXLoFi") + Simple("FXShaper") + Simple("FXStereo") +
                Simple("FXDistortion") + "<IntModulators/>\n<ExtModulators/>\n</OvSS_Group>\n";
    }
    text += "</Groups>\n<Zones>\n";
    for (int z = 0; z < zones; ++z) {
        text += "<OvSS_Zone index=\"" + std::to_string(z) + "\" groupIdx=\"" + std::to_string(z % kGroups) +
                "\" version=\"1.00\">\n<Parameters>\n";
        text += Tag("lowKey", std::to_string(z % 128)) + Tag("highKey", std::to_string(z % 128)) + Tag("lowVelo", "1") +
                Tag("highVelo", "127") + Tag("rootKey", "60") + Tag("volume", "1.0") + Tag("pan", "0.5") +
                Tag("tune", "1.0") + Tag("sampleStart", "0") + Tag("sampleEnd", "0");
        text += "</Parameters>\n<Loops>\n<Loop index=\"0\" version=\"0.40\">\n" + Tag("loopStart", "100") +
                Tag("loopLength", "2000") + Tag("mode", "until_end") + "</Loop>\n</Loops>\n<Sample>\n" +
                Tag("file", ":Samples:Piano &amp; Strings:note " + std::to_string(z) + ".wav") + "</Sample>\n</OvSS_Zone>\n";
    }
    text += "</Zones>\n</OvSS_Program>\n";
    return text;
}

// The file of `zones` zones in the temporary folder, written once per size.
const std::string& FileOf(int zones, std::int64_t& textBytes)
{
    static std::string path;
    static int made = -1;
    static std::int64_t bytes = 0;
    if (made != zones) {
        path = (std::filesystem::temp_directory_path() / ("tessora-v1-bench-" + std::to_string(::getpid()) + ".oti")).string();
        const std::string text = Text(zones);
        bytes = static_cast<std::int64_t>(text.size());
        BFileCompressedMem out;
        out.OpenMem(nullptr, 0, true);
        unsigned char header[BPatchParser::kHeaderSize] = {};
        const std::uint32_t magic = BPatchParser::kInstrumentMagic;
        for (int i = 0; i < 4; ++i)
            header[i] = static_cast<unsigned char>(magic >> (8 * i));
        header[8] = 0x40;
        out.Write_raw(header, sizeof header);
        out.Write(text.data(), static_cast<unsigned>(text.size()));
        out.FlushCompressionStream();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(static_cast<const char*>(out.GetInternalBuffer()), out.GetLenBytes());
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
    void SetVTagList(int, int, BPrsVTagList* list) override
    {
        lists += list != nullptr ? 1 : 0;
        delete list;
        Drain();
    }

private:
    void Drain()
    {
        while (ArgCount() > 0)
            PopArgString();
    }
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
        file.Read_raw(header, sizeof header);
        std::int64_t total = 0;
        for (int got; (got = file.Read(piece, sizeof piece)) > 0;)
            total += got;
        benchmark::DoNotOptimize(total);
        file.Close();
    }
    state.SetBytesProcessed(state.iterations() * textBytes);
}

void BM_GrammarPass(benchmark::State& state)
{
    std::int64_t textBytes = 0;
    const BFileName name = NameOf(FileOf(static_cast<int>(state.range(0)), textBytes));
    TagListSink sink;
    for (auto _ : state) {
        BFileCompressed file;
        if (file.Open(name, false, false, 0x58585858) != 0) {
            state.SkipWithError("cannot open");
            return;
        }
        unsigned char header[BPatchParser::kHeaderSize];
        file.Read_raw(header, sizeof header);
        if (sink.ParseInput(file) != 0 || sink.HadParseError()) {
            state.SkipWithError("the text did not parse");
            return;
        }
        file.Close();
    }
    state.counters["lists"] = static_cast<double>(sink.lists) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * textBytes);
}

BENCHMARK(BM_ReadAndInflate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrammarPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
