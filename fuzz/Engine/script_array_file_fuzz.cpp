// Script array files from outside (hand-edited, copied between systems) through both loaders.
// Whatever the bytes, a loader must end, keep the array's size, and when it takes the file the
// values it gives must be written and read back as the same values; a refused file may leave
// the cells it read, never cells beyond them changed to anything but file values.
//
// Input: the first byte picks the array's size (1..16); the rest is the file, loaded as an
// integer file and as a string file under the names "%a" and "!a".

#include "EngineFuzzSupport.h"

#include "Engine/Script/BScriptParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSentinel = -123456789;

void check(bool holds)
{
    if (!holds)
        std::abort();
}

fuzz::Seeds seeds()
{
    fuzz::ScratchFile scratch(".ota");
    fuzz::Seeds out;
    const auto saved = [&](const std::string& name, std::uint8_t size, bool written) {
        check(written);
        fuzz::Bytes bytes{size};
        const fuzz::Bytes file = fuzz::slurp(scratch.path());
        bytes.insert(bytes.end(), file.begin(), file.end());
        out.emplace_back(name, bytes);
    };
    saved("integers", 4, BScriptParser::saveArrayToFile("%a", {0, -1, 2147483647, -2147483647 - 1}, scratch.name()));
    std::vector<RT_MEM::String> texts;
    for (const char* text : {"one", "", "a text longer than the inline room of a string"})
        texts.emplace_back(text);
    saved("strings", 3, BScriptParser::saveStringArrayToFile("!a", texts, scratch.name()));
    const auto add = [&](const std::string& name, std::uint8_t size, const std::string& file) {
        fuzz::Bytes bytes{size};
        bytes.insert(bytes.end(), file.begin(), file.end());
        out.emplace_back(name, bytes);
    };
    add("one line", 4, "%a 1 2  3\r\n4 5 6");
    add("too big", 2, "%a\n3000000000\n");
    add("crlf", 4, "!a\r\nx\r\n\r\ny");
    add("name only", 4, "%a\n");
    return out;
}

void integers(const fuzz::ScratchFile& scratch, std::size_t size)
{
    std::vector<int> values(size, kSentinel);
    if (!BScriptParser::loadArrayFromFile("%a", values, scratch.name(), true)) {
        check(values.size() == size);
        return;
    }
    check(values.size() == size);
    fuzz::ScratchFile again(".again.ota");
    check(BScriptParser::saveArrayToFile("%a", values, again.name()));
    std::vector<int> read(size, 0);
    check(BScriptParser::loadArrayFromFile("%a", read, again.name(), false));
    check(read == values);
}

void strings(const fuzz::ScratchFile& scratch, std::size_t size)
{
    std::vector<RT_MEM::String> values(size, RT_MEM::String("-"));
    const bool taken = BScriptParser::loadStringArrayFromFile("!a", values, scratch.name(), true);
    check(values.size() == size);
    if (!taken)
        return;
    // An element holding a line end cannot stay one line; every other element reads back as
    // written, an empty one as a single space.
    for (const RT_MEM::String& value : values)
        check(value.view().find_first_of("\r\n") == std::string_view::npos);
    fuzz::ScratchFile again(".again.ota");
    check(BScriptParser::saveStringArrayToFile("!a", values, again.name()));
    std::vector<RT_MEM::String> read(size, RT_MEM::String("?"));
    check(BScriptParser::loadStringArrayFromFile("!a", read, again.name(), false));
    for (std::size_t i = 0; i < size; ++i) {
        const std::string_view written = values[i].view();
        check(read[i].view() == (written.empty() ? std::string_view(" ") : written));
    }
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        // Boxes answer at once: the loaders show their messages in this harness.
        OV::GP::Message::s_showMessageFunctor = [](OV::GP::CharSequence<char>, OV::GP::Message::eType,
                                                   OV::GP::Message::eButton button, OV::GP::Message::eIcon,
                                                   const char*) { return button; };
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    const std::size_t cells = static_cast<std::size_t>(data[0] % 16) + 1;
    static fuzz::ScratchFile scratch(".ota");
    scratch.write(data + 1, size - 1);
    integers(scratch, cells);
    strings(scratch, cells);
    return 0;
}
